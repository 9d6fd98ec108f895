// refserver's command line as an operator meets it: a folder never initialised, a port already
// taken, files that exist or cannot be loaded, the modes of what it writes, a data folder of an
// older version, names stored before they were checked, and losing a stored file on purpose.
#include "ServerProcess.h"

#include <QtTest>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <sqlite3.h>

#include <sys/stat.h>

namespace {

// The code starts at -1, a value none of the tests expects, so a run that reports no exit code
// cannot pass as a success or as a refusal.
struct Ran {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Goes through the static ServerProcess::run, so it needs no started server. The two output
// streams are kept apart, because the tests check that refusals go to standard error and leave
// standard output empty.
Ran refserver(const QStringList &arguments)
{
    Ran r;
    r.out = ServerProcess::run(arguments, &r.code, &r.err);
    return r;
}

int modeOf(const QString &path)
{
    // lstat looks at a link itself and not at its target. The mask drops the file type bits, so a
    // regular file with st_mode 0100600 gives 0600. A path that cannot be examined gives -1, which
    // equals no wanted mode.
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// DIR and everything below it that is not the owner's alone (folders 0700, files 0600).
QStringList notPrivate(const QString &dir)
{
    QStringList out;
    // isDir() follows links while modeOf does not, so a link below DIR is judged by the link's own
    // mode. Callers remove links they made before they use this check.
    auto check = [&](const QString &path) {
        const int wanted = QFileInfo(path).isDir() ? 0700 : 0600;
        // The mode is written in octal, so a loose file appears as its path followed by 644, and a
        // failed comparison with the empty list shows it in the form chmod uses.
        if (modeOf(path) != wanted) out << path + " " + QString::number(modeOf(path), 8);
    };
    check(dir);
    // The iterator gives only what lies below DIR, which is why DIR itself is checked first.
    // Hidden brings in dot files, and System brings in broken links and special files that Qt
    // leaves out otherwise.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) check(it.next());
    return out;
}

// Runs SQL on the database of the data folder DIR, as an older version or another tool would.
bool sql(const QString &dir, const std::string &statements)
{
    sqlite3 *db = nullptr;
    // The statements run only when the open succeeded. sqlite3_exec takes several statements
    // separated by semicolons and stops at the first that fails, so a false result can leave the
    // earlier ones done.
    bool ok = sqlite3_open(QFile::encodeName(dir + "/refserver.sqlite").constData(), &db) == SQLITE_OK
              && sqlite3_exec(db, statements.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    // The message belongs to the connection, so it has to be read before the close. The close runs
    // on failure too, because sqlite3_open usually hands back a handle even when it fails.
    if (!ok) qWarning("sqlite: %s", sqlite3_errmsg(db));
    sqlite3_close(db);
    return ok;
}

// Every byte the data folder DIR holds in its database files.
QByteArray databaseBytes(const QString &dir)
{
    QByteArray all;
    // The wildcard also takes the side files SQLite keeps next to the database, such as a journal
    // or a write-ahead log, where old content can remain after it has left the main file.
    for (const QString &name : QDir(dir).entryList({"refserver.sqlite*"}, QDir::Files)) {
        QFile f(dir + "/" + name);
        if (f.open(QIODevice::ReadOnly)) all += f.readAll();
    }
    return all;
}

// toHex gives lower-case digits. Code that searches stored bytes for a digest has to look for the
// upper-case form separately.
QByteArray md5Hex(const QByteArray &text) { return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex(); }

// The values go in one after another in key order, so a value must not itself contain a
// placeholder that comes later. The paths and the port number in places contain none.
QString replaced(QString text, const QMap<QString, QString> &values)
{
    for (auto it = values.begin(); it != values.end(); ++it) text.replace(it.key(), it.value());
    return text;
}

} // namespace

class tst_RefServerCommands : public QObject {
    Q_OBJECT
    QTemporaryDir scratch;
    ServerProcess busy; // holds a port for the whole suite
    // Maps the placeholders in the rows of servingRefusesWhatCannotWork to this run's values.
    // initTestCase fills it, since the port and the temporary paths are not known earlier.
    QMap<QString, QString> places;

    // Returns an empty string when the command fails. QVERIFY cannot be used here, because it
    // returns without a value, so the caller has to check the result.
    QString certDir(const QString &name)
    {
        const QString dir = scratch.filePath(name);
        int code = -1;
        ServerProcess::run({"cert", "--out", dir}, &code);
        return code == 0 ? dir : QString();
    }

private slots:
    // When a check fails here, Qt Test runs none of the test functions, so they can rely on places
    // being complete.
    void initTestCase()
    {
        // The server has to be listening before places is filled, because its port is chosen at
        // start.
        QVERIFY(busy.start());
        // Two separate certificates are needed so that otherKey is a sound key that simply belongs
        // to another certificate.
        const QString cert = certDir("cert"), other = certDir("other");
        QVERIFY(!cert.isEmpty() && !other.isEmpty());
        QFile garbage(scratch.filePath("garbage.pem"));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("not a certificate\n");
        // Closing writes out the buffered text, so the refserver process started later sees the
        // whole file.
        garbage.close();
        // The path behind {missing} is never created. The tests depend on that for their "does not
        // exist" rows.
        places = {{"{data}", busy.dataDir()}, {"{busy}", QString::number(busy.port())}, {"{cert}", cert + "/refserver.crt"},
                  {"{key}", cert + "/refserver.key"}, {"{otherKey}", other + "/refserver.key"},
                  {"{garbage}", garbage.fileName()}, {"{missing}", scratch.filePath("missing.file")}};
    }

    void commandsRefuseAFolderNeverInitialised_data()
    {
        QTest::addColumn<QStringList>("arguments"); // DIR stands for the folder
        QTest::newRow("list") << QStringList{"list", "--data", "DIR"};
        QTest::newRow("list --json") << QStringList{"list", "--data", "DIR", "--json"};
        QTest::newRow("set") << QStringList{"set", "--data", "DIR", "loginTest", "false"};
        QTest::newRow("user") << QStringList{"user", "--data", "DIR", "--login", "x", "--password", "x"};
        QTest::newRow("lose") << QStringList{"lose", "--data", "DIR", "--file", "1"};
        QTest::newRow("serve") << QStringList{"--port", "0", "--data", "DIR"};
    }

    void commandsRefuseAFolderNeverInitialised()
    {
        QFETCH(QStringList, arguments);
        const QString dir = scratch.filePath("typo");
        // The match is case-sensitive, so DIR is replaced wherever it stands while the --data
        // option before it stays as it is.
        arguments.replaceInStrings("DIR", dir);
        Ran r = refserver(arguments);
        QCOMPARE(r.code, 2);
        QCOMPARE(QString::fromUtf8(r.err), "refserver: " + dir + " is not a refserver data folder (run refserver init --data " + dir + ")\n");
        QVERIFY(r.out.isEmpty());
        // A mistyped path must not be created by the refusal. The rows also share this one path,
        // so a folder left behind by one row would spoil the next.
        QVERIFY(!QFileInfo::exists(dir));
    }

    // Exit code 1 stands for a port that is taken, and 2 for options or files that cannot be used.
    // Each row has one thing wrong and keeps the rest valid, so that the message can only be about
    // that one thing.
    void servingRefusesWhatCannotWork_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message"); // how standard error begins
        const QStringList data{"--data", "{data}"};
        QTest::newRow("a port in use") << QStringList{"--port", "{busy}"} + data << 1 << "refserver: port {busy} is in use\n";
        // The text begins with a valid number, so this row fails if only the leading digits are
        // read.
        QTest::newRow("a port that is not a number") << QStringList{"--port", "80a"} + data << 2
                                                     << "refserver: --port takes a number from 0 to 65535, not 80a\n";
        QTest::newRow("a settings file that does not exist") << QStringList{"--port", "0", "--config", "{missing}"} + data << 2
                                                             << "refserver: the settings file {missing} does not exist\n";
        const auto tls = [&](const QString &cert, const QString &key) {
            return QStringList{"--port", "0", "--tls-cert", cert, "--tls-key", key} + data;
        };
        QTest::newRow("a certificate that does not exist") << tls("{missing}", "{key}") << 2
            << "refserver: the certificate {missing} could not be loaded: No such file or directory\n";
        // The expected text ends at the colon, because the reason after it is not fixed here. This
        // is why the test compares only the beginning of standard error.
        QTest::newRow("a certificate that is not PEM") << tls("{garbage}", "{key}") << 2
            << "refserver: the certificate {garbage} could not be loaded: ";
        QTest::newRow("a key that does not exist") << tls("{cert}", "{missing}") << 2
            << "refserver: the key {missing} could not be loaded: No such file or directory\n";
        // Both files load on their own; only the comparison of the key with the certificate can
        // find the mistake.
        QTest::newRow("the key of another certificate") << tls("{cert}", "{otherKey}") << 2
            << "refserver: the key {otherKey} does not belong to the certificate {cert}\n";
        QTest::newRow("a certificate without its key") << QStringList{"--port", "0", "--tls-cert", "{cert}"} + data << 2
                                                       << "refserver: --tls-cert and --tls-key go together\n";
    }

    void servingRefusesWhatCannotWork()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, message);
        // The arguments and the expected message go through the same map, so a row can name {busy}
        // in both and they agree on the port.
        for (QString &a : arguments) a = replaced(a, places);
        Ran r = refserver(arguments);
        QCOMPARE(r.code, code);
        QVERIFY2(QString::fromUtf8(r.err).startsWith(replaced(message, places)), r.err.constData());
        // The refusal must come before the server announces that it is listening, since a script
        // could be waiting for that word.
        QVERIFY(!r.out.contains("listening"));
        // The server that holds the port still answers alone.
        QCOMPARE(callRemote(*busy.client(), "loginTest").value_or(""), std::string("true"));
    }

    void certRefusesToReplaceWithoutForce_data()
    {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("named"); // what the refusal names, after DIR/
        QTest::newRow("certificate and key") << "both" << "refserver.crt and DIR/refserver.key exist";
        QTest::newRow("only a key") << "key" << "refserver.key exists";
        QTest::newRow("a link to nowhere as the key") << "dangling link" << "refserver.key exists";
        QTest::newRow("a link to another file as the key") << "link" << "refserver.key exists";
    }

    // Prepares the folder as the row says, checks that a plain run changes nothing, and then that
    // --force replaces the pair. Both runs use the same folder, so the forced one meets exactly
    // what the refused one left.
    void certRefusesToReplaceWithoutForce()
    {
        QFETCH(QString, existing);
        QFETCH(QString, named);
        QTemporaryDir dir;
        const QString key = dir.filePath("refserver.key"), cert = dir.filePath("refserver.crt"), victim = dir.filePath("victim");
        // A first run of the command itself makes the existing pair.
        if (existing == "both") QCOMPARE(refserver({"cert", "--out", dir.path()}).code, 0);
        if (existing == "key") {
            QFile f(key);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old key");
        }
        if (existing == "link") {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("someone else's file");
        }
        // Both link rows match here. For "dangling link" the victim was never written, so the link
        // points at nothing.
        if (existing.contains("link")) QVERIFY(QFile::link(victim, key));
        // Opening follows links. What cannot be opened reads as "(none)", so a file absent both
        // before and after compares as unchanged.
        auto contents = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
        };
        const QByteArray keyBefore = contents(key), certBefore = contents(cert), victimBefore = contents(victim);

        Ran refused = refserver({"cert", "--out", dir.path()});
        QCOMPARE(refused.code, 2);
        // With the folder /tmp/x, the first row expects "refserver: /tmp/x/refserver.crt and
        // /tmp/x/refserver.key exist (add --force to replace)".
        QCOMPARE(QString::fromUtf8(refused.err),
                 "refserver: " + dir.path() + "/" + QString(named).replace("DIR", dir.path()) + " (add --force to replace)\n");
        QCOMPARE(contents(key), keyBefore);
        QCOMPARE(contents(cert), certBefore);
        // The contents alone would not show that a link had been swapped for a file, so the kind
        // of entry is checked too.
        QCOMPARE(QFileInfo(key).isSymLink(), existing.contains("link"));

        Ran forced = refserver({"cert", "--out", dir.path(), "--force"});
        QCOMPARE(forced.code, 0);
        QVERIFY(!QFileInfo(key).isSymLink());
        // The key is for its owner only, while the certificate may be read by everyone.
        QCOMPARE(modeOf(key), 0600);
        QCOMPARE(modeOf(cert), 0644);
        QVERIFY(contents(key).contains("PRIVATE KEY"));
        // In the row with an existing pair this shows that a new certificate was made; in the
        // others certBefore is "(none)", so it shows that one appeared.
        QVERIFY(contents(cert) != certBefore);
        QCOMPARE(contents(victim), victimBefore); // a link is replaced, never written through
        // Exactly the certificate and the key remain, plus the victim where the row made one.
        // Hidden files count too, so a temporary file left behind would show.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), existing == "link" ? 3 : 2);
    }

    void whatItWritesIsTheOwnersAlone()
    {
        ServerProcess server;
        const QString record = server.tempPath("record");
        QVERIFY(server.start({"--record", record}));
        // A successful upload answers with the new file's id, digits only; an error text has other
        // characters in it.
        QVERIFY(upload(*server.client(), "1", "private.txt", "private content").find_first_not_of("0123456789") == std::string::npos);
        // Checked while the server still runs, so files that exist only while the database is open
        // are covered as well.
        QCOMPARE(notPrivate(server.dataDir()), QStringList());
        QCOMPARE(notPrivate(record), QStringList());
        // An empty record folder would satisfy the mode check without showing anything about
        // recorded requests.
        QVERIFY(!QDir(record).entryList(QDir::Files).isEmpty());

        // A folder made loose by hand (or by an older version) is narrowed by init, links aside.
        QCOMPARE(server.stop(), 0);
        QFile outside(server.tempPath("outside.txt"));
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.close();
        // Sets 0644 explicitly, because the mode of a newly created file depends on the umask and
        // the last check compares with this exact value.
        QVERIFY(outside.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(QFile::link(outside.fileName(), server.dataDir() + "/link"));
        QDirIterator it(server.dataDir(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        // Starts at 1 for the data folder itself, which is loosened separately because the
        // iterator does not return it.
        int loosened = 1;
        QVERIFY(::chmod(QFile::encodeName(server.dataDir()).constData(), 0755) == 0);
        while (it.hasNext()) {
            const QString path = it.next();
            // chmod follows links, so without this the test itself would change the file outside.
            if (QFileInfo(path).isSymLink()) continue;
            QVERIFY(::chmod(QFile::encodeName(path).constData(), QFileInfo(path).isDir() ? 0755 : 0644) == 0);
            ++loosened;
        }
        Ran init = refserver({"init", "--data", server.dataDir()});
        QCOMPARE(init.code, 0);
        auto narrowed = QRegularExpression("modes: (\\d+) entries narrowed").match(QString::fromUtf8(init.out));
        // The count init reports may be larger than the number loosened here, but it must not be
        // smaller.
        QVERIFY2(narrowed.hasMatch() && narrowed.captured(1).toInt() >= loosened, init.out.constData());
        // The link has to go before the mode check, which would otherwise judge it by its own
        // mode.
        QVERIFY(QFile::remove(server.dataDir() + "/link"));
        QCOMPARE(notPrivate(server.dataDir()), QStringList());
        // The file behind the link keeps its mode, which shows that init did not narrow through
        // the link.
        QCOMPARE(modeOf(outside.fileName()), 0644);
    }

    void anOlderDataFolderKeepsWorkingWithoutItsDigests()
    {
        ServerProcess server;
        const QByteArray demo = md5Hex("demo"), boss = md5Hex("boss");
        // Puts back an accounts table that holds bare digests. This has to happen before start, so
        // that the server meets the old layout when it opens the database.
        QVERIFY(sql(server.dataDir(), "DROP TABLE accounts; CREATE TABLE accounts(login_id TEXT PRIMARY KEY COLLATE NOCASE, "
                                      "digest TEXT NOT NULL, administrator INTEGER NOT NULL DEFAULT 0); INSERT INTO accounts "
                                      "VALUES('demo', '" + demo.toStdString() + "', 0), ('boss', '" + boss.toStdString() + "', 1);"));
        // Shows that databaseBytes does find a digest stored this way. Without it, the search at
        // the end could succeed merely by looking in the wrong place.
        QVERIFY(databaseBytes(server.dataDir()).contains(demo));
        QVERIFY(server.start());
        auto client = server.client();
        QCOMPARE(callRemote(*client, "loginTest").value_or(""), std::string("true"));
        // The account was stored as boss and signs in as BOSS, so this checks both that case is
        // ignored and that the administrator mark survived.
        auto res = postSoap(*client, callRemoteEnvelope("isSystemAdministrator", {}, boss.toStdString(), "BOSS"));
        QVERIFY(res);
        QCOMPARE(elementText(res->body, "callRemoteReturn").value_or(""), std::string("true"));
        // A wrong digest must still be refused for an old account. The refusal comes back as the
        // return text, not as a SOAP fault.
        res = postSoap(*client, callRemoteEnvelope("loginTest", {}, md5Hex("guess").toStdString(), "boss"));
        QVERIFY(res);
        QCOMPARE(elementText(res->body, "callRemoteReturn").value_or(""), std::string("java.lang.Exception: Invalid login id or password."));
        // Adds an account from a second process while the server runs, so that a newly written
        // account is covered by the digest search too.
        QCOMPARE(refserver({"user", "--data", server.dataDir(), "--login", "newbie", "--password", "newbie"}).code, 0);
        // The server is stopped before the files are read, so that what it writes while closing is
        // included.
        QCOMPARE(server.stop(), 0);
        const QByteArray bytes = databaseBytes(server.dataDir());
        for (const QByteArray &digest : {demo, boss, md5Hex("newbie")})
            QVERIFY2(!bytes.contains(digest) && !bytes.contains(digest.toUpper()), digest.constData());
    }

    // Names stored before they were checked (by an older version) reach the operator's terminal
    // escaped, and the answers that list them stay well-formed.
    void namesStoredBeforeTheCheckAreShownEscaped()
    {
        ServerProcess server;
        // The name holds an escape sequence that clears a terminal, U+202E, which displays the
        // following text right to left so that gpj.exe looks like exe.jpg, a line break followed
        // by a forged row, a carriage return, and a byte that is not valid UTF-8.
        const std::string name = "evil\x1b[2J\xe2\x80\xae" "gpj.exe\nforged  0  0  [id 1]\r\xff";
        // Writing the name as a hex blob cast to TEXT gets any byte into the database without
        // quoting, and without passing through the server.
        QVERIFY(sql(server.dataDir(), "INSERT INTO objects(kind, name, parent_id, created_ms) VALUES('File', CAST(x'"
                                          + QByteArray::fromStdString(name).toHex().toStdString() + "' AS TEXT), 1, 0);"));
        Ran list = refserver({"list", "--data", server.dataDir()});
        QCOMPARE(list.code, 0);
        QVERIFY2(list.out.contains("evil\\x1b[2J\\u{202e}gpj.exe\\x0aforged  0  0  [id 1]\\x0d\\xff  0  "), list.out.constData());
        for (const char *raw : {"\x1b", "\r", "\xe2\x80\xae", "\xff"}) QVERIFY(!list.out.contains(raw));
        QCOMPARE(list.out.count('\n'), 3); // the two backup folders and the file: one line each
        // fromJson returns a null document for input it cannot parse, so this fails if the odd
        // bytes break the JSON form.
        QVERIFY(!QJsonDocument::fromJson(refserver({"list", "--data", server.dataDir(), "--json"}).out).isNull());
        QVERIFY(server.start());
        // A strict reader, as the client's: XML 1.0 has no place for most control characters.
        QXmlStreamReader tree(QByteArray::fromStdString(
            callRemote(*server.client(), "getObjectChildrenWithTypeAsTreeXML", {"1", "File"}).value_or("")));
        QStringList names;
        // The loop ends at the end of the document or at the first error, and hasError tells the
        // two apart afterwards. Only elements with a size attribute are collected.
        while (tree.readNext() != QXmlStreamReader::Invalid && !tree.atEnd())
            if (tree.isStartElement() && tree.attributes().hasAttribute("size")) names << tree.attributes().value("name").toString();
        QVERIFY2(!tree.hasError(), qPrintable(tree.errorString()));
        QCOMPARE(names.size(), 1);
        // Only the beginning is compared, so the test does not depend on how the answer represents
        // the characters XML cannot carry.
        QVERIFY(names.front().startsWith("evil"));
    }

    void loseForgetsStoredFiles_data()
    {
        QTest::addColumn<QStringList>("how");  // the options after lose --data DIR; ID stands for the first file's id
        QTest::addColumn<int>("lost");         // how many of the two uploads named twin.jpg go
        QTest::addColumn<QString>("refusal");  // standard error when nothing matched
        QTest::newRow("by id") << QStringList{"--file", "ID"} << 1 << "";
        QTest::newRow("by name, wherever it lies") << QStringList{"--name", "twin.jpg"} << 2 << "";
        QTest::newRow("an id nothing has") << QStringList{"--file", "999999"} << 0 << "refserver: no stored file has the id 999999\n";
        QTest::newRow("a name nothing has") << QStringList{"--name", "none.jpg"} << 0 << "refserver: no stored file is named none.jpg\n";
        // Id 1 is a folder that exists, so this shows that lose looks at files only.
        QTest::newRow("a folder's id") << QStringList{"--file", "1"} << 0 << "refserver: no stored file has the id 1\n";
    }

    void loseForgetsStoredFiles()
    {
        QFETCH(QStringList, how);
        QFETCH(int, lost);
        QFETCH(QString, refusal);
        ServerProcess server;
        QVERIFY(server.start());
        auto client = server.client();
        // The two files share a name but differ in folder and content. Different contents matter
        // for the later count, which expects one blob less for each file lost.
        const std::string first = upload(*client, "1", "twin.jpg", "first twin"), second = upload(*client, "2", "twin.jpg", "second twin");
        const QDir blobs(server.dataDir() + "/blobs");
        const int blobsBefore = int(blobs.entryList(QDir::Files).size());
        how.replaceInStrings("ID", QString::fromStdString(first));
        Ran r = refserver(QStringList{"lose", "--data", server.dataDir()} + how);
        // Losing at least one file gives 0; finding none gives 1, unlike the 2 used for a folder
        // that is not initialised.
        QCOMPARE(r.code, lost ? 0 : 1);
        QCOMPARE(QString::fromUtf8(r.err), refusal);
        QCOMPARE(int(r.out.count("lost: twin.jpg (id ")), lost);
        // With "by id" one of the two names remains in the listing, with "by name" none, and after
        // a refusal both.
        QCOMPARE(int(server.listing().count("twin.jpg")), 2 - lost);
        QCOMPARE(int(blobs.entryList(QDir::Files).size()), blobsBefore - lost);
        // The running server answers for a lost file as for one that never was.
        auto res = client->Post("/axis/StorageServlet", httplib::Params{{"loginId", "demo"}, {"password", kDemoDigest},
                                                                         {"operation", "getFile"}, {"id", first}});
        QVERIFY(res);
        // The first upload is gone in both rows that lose something, so the servlet must report it
        // missing there and must still find it after a refusal.
        QCOMPARE(res->body.find("could not be found") != std::string::npos, lost > 0);
    }

    void versionAndOneWordForOneThing()
    {
        Ran version = refserver({"--version"});
        QCOMPARE(version.code, 0);
        QVERIFY2(QRegularExpression("^refserver \\d+\\.\\d+\\.\\d+\n$").match(QString::fromUtf8(version.out)).hasMatch(), version.out.constData());
        QTemporaryDir fresh;
        // The data folder does not exist yet, so init has to create it and prints the lines for a
        // new one.
        Ran init = refserver({"init", "--data", fresh.filePath("data")});
        QCOMPARE(init.code, 0);
        QVERIFY(init.out.contains("document type: Photos (id 1)\n"));
        QVERIFY(!init.out.toLower().contains("folder type"));
        QVERIFY(!refserver({"--help"}).out.toLower().contains("folder type"));
    }
};

// Runs with QCoreApplication, so the tests need no display. The moc file included below is needed
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_RefServerCommands)
#include "tst_RefServerCommands.moc"
