// What "vxbackup" says and how it ends when something is wrong: a server that cannot be reached
// (nothing listening, the other protocol, an untrusted certificate, a trustedCertificates file
// that cannot be read), a refused login, a usage mistake, no display, and a device with a file
// and a folder that cannot be read. Each cause has one line of its own, naming what was typed,
// and its own exit code.
#include "HeadlessRun.h"
#include "OperatorSettingsFixture.h"
#include "RefServer.h"
#include "TestFiles.h"
#include "security/PasswordProtection.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {
using Run = HeadlessRun::Result;
// Handed to HeadlessRun::finish with each child run, in milliseconds: one minute for a run.
constexpr int WAIT_MS = 60000;

// The lines a person reads, without the indentation of a message's further lines.
QStringList linesOf(const Run &run)
{
    QStringList lines;
    // Both streams are searched together, standard output first. They are joined without a
    // separator, so an output that lacks its last newline would run into the first error line.
    const QString all = run.out + run.err;
    for (const QString &line : all.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Only the ends are trimmed: the tab inside "1\tPhone Backups" stays, so an expected line
        // must hold it too.
        lines.append(line.trimmed());
    }
    return lines;
}
} // namespace

// The two servers and the closed port are set up once; every row then gets a new home folder with
// its own settings. The rows are written with placeholders such as {https}, which the test slot
// replaces through filled() just before it starts the program and again when it looks for the
// expected line.
class tst_HeadlessMessages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void eachCauseHasItsLineAndExitCode_data();
    void eachCauseHasItsLineAndExitCode();
    void unreadableFileAndFolderAreToldOnce();

private:
    Run run(const QStringList &arguments, const QProcessEnvironment &environment,
            const QStringList &wrapper = {});
    // Puts this run's ports, paths and passwords in place of the placeholders. It is needed
    // because Qt Test builds all rows of a data function before it calls init() for the first of
    // them, so the home folder of a row is not yet known there.
    QString filled(QString text) const;
    QString home(const QString &relative) const { return m_home->filePath(relative); }

    // Declared before the servers, so it is destroyed after them and their settings file stays in
    // place for as long as they exist.
    QTemporaryDir m_serverConfig;
    RefServer m_https;
    RefServer m_http;
    // A port that had a listener for a moment and has none any more; the rows with {closed} count
    // on nothing else taking it during the run.
    quint16 m_closedPort = 0;
    QString m_fingerprint;
    // A pointer, so that init() can put a new folder in its place; the old one is deleted with its
    // content at that moment.
    std::unique_ptr<QTemporaryDir> m_home;
    // Lies inside m_home and so changes with it; set by init().
    QString m_configFolder;
};

void tst_HeadlessMessages::initTestCase()
{
    const QString config = OperatorSettingsFixture::install(m_serverConfig.path());
    QVERIFY(m_https.start({.tls = true, .configPath = config}));
    QVERIFY(m_http.start({.configPath = config}));
    // Listening without a port number lets the system choose a free port. The probe lives until
    // the end of this function, so the port stays taken until the setup is done.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    m_closedPort = probe.serverPort(); // closed again when the probe goes
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(m_https.certificateFile());
    // fromPath() gives an empty list for a file it cannot read, and first() below needs an entry.
    // Exactly one is asked for, so that the fingerprint is surely that of the certificate the
    // server shows.
    QCOMPARE(certificates.size(), 1);
    // The form the program is expected to print: 32 bytes as upper-case pairs with colons between
    // them, 95 characters in all. The bytes 0a ff would give "0A:FF".
    m_fingerprint = QString::fromLatin1(
        certificates.first().digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

void tst_HeadlessMessages::init()
{
    // Nothing that one row leaves behind, such as a saved login or a copied certificate, may reach
    // the next: "no login given" depends on a profile without earlier values.
    m_home = std::make_unique<QTemporaryDir>();
    HeadlessRun::makeRuntimeFolder(m_home->path());
    m_configFolder = home(QStringLiteral("settings"));
    QVERIFY(QDir().mkpath(m_configFolder));
}

QString tst_HeadlessMessages::filled(QString text) const
{
    return text.replace(QStringLiteral("{https}"), QStringLiteral("127.0.0.1:%1").arg(m_https.port()))
        .replace(QStringLiteral("{http}"), QStringLiteral("127.0.0.1:%1").arg(m_http.port()))
        .replace(QStringLiteral("{closed}"), QStringLiteral("127.0.0.1:%1").arg(m_closedPort))
        .replace(QStringLiteral("{fingerprint}"), m_fingerprint)
        .replace(QStringLiteral("{home}"), m_home->path())
        .replace(QStringLiteral("{settings}"), m_configFolder)
        .replace(QStringLiteral("{demo}"), PasswordProtection::protectPassword(QStringLiteral("demo")))
        .replace(QStringLiteral("{wrong}"), PasswordProtection::protectPassword(QStringLiteral("wrong")));
}

Run tst_HeadlessMessages::run(const QStringList &arguments, const QProcessEnvironment &environment,
                              const QStringList &wrapper)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    // The working folder is the home folder, not the settings folder. A relative path resolved
    // against the wrong one of the two therefore shows up in the message.
    process.setWorkingDirectory(m_home->path());
    if (wrapper.isEmpty()) {
        process.start(QStringLiteral(VXBACKUP_BINARY), arguments);
    } else {
        // The wrapper's first entry is the program to start; its other entries come before the
        // binary, and the binary's own arguments stay last: setpriv --bounding-set=... vxbackup
        // --headless ...
        process.start(wrapper.first(), wrapper.mid(1) + QStringList{QStringLiteral(VXBACKUP_BINARY)} + arguments);
    }
    // A child that reads its standard input then meets the end of it at once instead of waiting
    // for a person until the time runs out.
    process.closeWriteChannel();
    return HeadlessRun::finish(process, WAIT_MS);
}

void tst_HeadlessMessages::eachCauseHasItsLineAndExitCode_data()
{
    // The arguments and the line may hold placeholders; the two certificate columns are used as
    // they are, so paths there are written as "~/..." or relative.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("trustedCertificates"); // as the settings file writes it
    QTest::addColumn<QString>("certificateCopy");     // where the server's certificate is put
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("line");

    // Kept apart from the password, so that the row with the refused login can add a different
    // one.
    const QStringList listQueues{"--headless", "--job", "list-queues", "-loginId:demo"};
    const QStringList demo = listQueues + QStringList{"-password:{demo}"};
    // arg() puts the placeholder itself in for %1, and filled() later turns it into host and port.
    const QString notAccessed = "The environments could not be accessed for '%1'.  Please verify the "
                                "supplied server/port.  If the problem persists, contact the system "
                                "administrator.";

    QTest::newRow("nothing listening, with an environment")
        << demo + QStringList{"-server:{closed}", "-secure:true", "-environment:Production"} << ""
        << "" << 4 << "nothing answers on {closed} (connection refused)";
    // The same run as in the row above. A row checks a single line, so the two lines that this
    // cause produces take two rows.
    QTest::newRow("nothing listening, the message names the port typed")
        << demo + QStringList{"-server:{closed}", "-secure:true", "-environment:Production"} << ""
        << "" << 4 << "dialog: " + notAccessed.arg("{closed}");
    // Without an environment, and without TLS, the cause has to be told in the same words and with
    // the same exit code.
    QTest::newRow("nothing listening, no environment")
        << demo + QStringList{"-server:{closed}", "-secure:false", "-environment:"} << "" << "" << 4
        << "nothing answers on {closed} (connection refused)";
    QTest::newRow("plain HTTP to an HTTPS server")
        << demo + QStringList{"-server:{https}", "-secure:false", "-environment:Production"} << ""
        << "" << 4 << "{https} speaks HTTPS: use -secure:true";
    QTest::newRow("HTTPS to a plain-HTTP server")
        << demo + QStringList{"-server:{http}", "-secure:true", "-environment:"} << "" << "" << 4
        << "{http} speaks plain HTTP: use -secure:false";
    QTest::newRow("untrusted certificate")
        << demo + QStringList{"-server:{https}", "-secure:true", "-environment:Production"} << ""
        << "" << 4
        << "the certificate of {https} is not trusted (self-signed, SHA-256 {fingerprint}): see "
           "trustedCertificates in the README";
    // No certificate is copied here, so the file is missing. The message has to show both the path
    // as typed and the path it was resolved to.
    QTest::newRow("trustedCertificates under ~ that does not exist")
        << demo + QStringList{"-server:{https}", "-secure:true", "-environment:"} << "~/ca.pem" << ""
        << 4 << "the trustedCertificates file ~/ca.pem ({home}/ca.pem) cannot be read: no such file";
    // A relative path counts from the folder of the settings file, here {settings}, although the
    // program is started in {home}.
    QTest::newRow("relative trustedCertificates that does not exist")
        << demo + QStringList{"-server:{https}", "-secure:true", "-environment:Production"}
        << "ca.pem" << "" << 4
        << "the trustedCertificates file ca.pem ({settings}/ca.pem) cannot be read: no such file";
    // The counterpart of the missing file: the server's own certificate is put at {home}/ca.pem,
    // the connection is then trusted and the job gets as far as its list.
    QTest::newRow("trustedCertificates under ~ is read from the home folder")
        << demo + QStringList{"-server:{https}", "-secure:true", "-environment:Production"}
        << "~/ca.pem" << "ca.pem" << 0 << "1\tPhone Backups";
    // The password is wrong but properly protected, so it passes the check of the arguments and it
    // is the server that refuses it. That is exit code 3, not the 2 of a usage mistake.
    QTest::newRow("refused login: the server's reason without its class name")
        << listQueues + QStringList{"-password:{wrong}", "-server:{http}", "-secure:false", "-environment:"}
        << "" << "" << 3 << "dialog: Invalid login id or password.";
    QTest::newRow("no login given")
        << QStringList{"--headless", "--job", "list-queues"} << "" << "" << 2
        << "vxbackup: this job needs a login: -server:HOST[:PORT], -loginId:ID and "
           "-password:PROTECTED (or the values of an earlier login in the profile)";
    QTest::newRow("backup without a backup folder")
        << QStringList{"--headless", "--job", "backup", "-loginId:demo", "-password:{demo}",
                       "-server:{http}", "-secure:false", "-environment:"}
        << "" << "" << 2
        << "vxbackup: --capture-queue NAME is required for a backup; --job list-queues lists them";
    // The new home folder holds no documents. Having nothing to do is no failure, so the exit code
    // is 0 although a dialog is shown.
    QTest::newRow("nothing to back up")
        << QStringList{"--headless", "--job", "backup", "--capture-queue", "Phone Backups",
                       "-loginId:demo", "-password:{demo}", "-server:{http}", "-secure:false",
                       "-environment:"}
        << "" << "" << 0 << "dialog: There are no files to upload.";
    // The empty argument list is also the sign by which the test slot takes the display variables
    // out of the environment.
    QTest::newRow("no display for the window")
        << QStringList() << "" << "" << 2
        << "vxbackup: no display to open the window on; for a backup without a window use "
           "--headless (see --help)";
}

void tst_HeadlessMessages::eachCauseHasItsLineAndExitCode()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, trustedCertificates);
    QFETCH(QString, certificateCopy);
    QFETCH(int, exitCode);
    QFETCH(QString, line);

    // Written to the folder that {settings} stands for, which the row with a relative path relies
    // on.
    const QString config = OperatorSettingsFixture::install(m_configFolder, {{"trustedCertificates", trustedCertificates}});
    if (!certificateCopy.isEmpty()) {
        QVERIFY(QFile::copy(m_https.certificateFile(), home(certificateCopy)));
    }
    QProcessEnvironment environment = HeadlessRun::environment(m_home->path(), config);
    // QT_QPA_PLATFORM has to go as well: with a value such as "offscreen" Qt would start without
    // any display and the message would not come.
    if (arguments.isEmpty()) {
        for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
            environment.remove(QLatin1String(name));
        }
    }
    for (QString &argument : arguments) {
        argument = filled(argument);
    }

    const Run result = run(arguments, environment);
    const QString all = result.out + result.err;
    // The whole output is printed on a failure, since a wrong exit code alone does not tell which
    // message came instead.
    QVERIFY2(result.exitCode == exitCode, qPrintable(all));
    const QStringList lines = linesOf(result);
    // The entire trimmed line has to match, and exactly once: a missing message counts 0, a
    // repeated one 2.
    QVERIFY2(lines.count(filled(line)) == 1, qPrintable(filled(line) + "\n---\n" + all));
    // Each message once: what a dialog said is not said again.
    for (const QString &shown : lines) {
        if (shown.startsWith(QLatin1String("dialog: "))) {
            // "dialog: " is 8 characters long. For "dialog: There are no files to upload." neither
            // "vxbackup: There are no files to upload." nor the bare sentence may be a line as
            // well. Further lines of a dialog carry no prefix and are not looked up here.
            QVERIFY2(!lines.contains("vxbackup: " + shown.mid(8)) && !lines.contains(shown.mid(8)),
                     qPrintable(all));
        }
    }
    // A backslash followed by the letter n, not a line break: a message of several lines must not
    // be printed in its escaped form.
    QVERIFY2(!all.contains(QLatin1String("\\n")), qPrintable(all));
    QVERIFY2(!all.contains(QLatin1String("java.lang.")), qPrintable(all));
}

// A file and a folder the user may not read, on a server that is up: the file is named with
// its reason and counted once, as failed; the folder is logged and counted as skipped; nothing
// says the server could not be reached. Piped, every upload line names its file.
void tst_HeadlessMessages::unreadableFileAndFolderAreToldOnce()
{
    // Root reads whatever the modes say: the child then runs without the capabilities that let
    // it.
    QStringList wrapper;
    if (geteuid() == 0) {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty()) {
            QSKIP("running as root without setpriv(1): modes do not keep root out");
        }
        // Root's capabilities are limited to the bounding set when a program is executed, so the
        // client still runs as root but is held to the modes of files and folders.
        wrapper = {setpriv, QStringLiteral("--bounding-set=-dac_override,-dac_read_search")};
    }
    // The text is 13 bytes long with its newline, which is the "(13 B)" expected in the "Sending"
    // line.
    const QString readable = TestFiles::make(home(QStringLiteral("Documents/letter.txt")), "Dear reader,\n");
    const QString secret = TestFiles::make(home(QStringLiteral("Documents/secret.txt")), "hidden\n");
    const QString locked = home(QStringLiteral("Pictures/locked"));
    // Made before the folder loses its permissions; afterwards an ordinary user could not create
    // anything in it.
    TestFiles::make(locked + QStringLiteral("/inside.jpg"), TestFiles::patterned(100, 'i'));
    QVERIFY(QFile::setPermissions(secret, {}));
    QVERIFY(QFile::setPermissions(locked, {}));
    const QString config = OperatorSettingsFixture::install(m_configFolder);
    QStringList arguments = HeadlessRun::backupArguments(m_http.port());
    arguments.append(QStringLiteral("--verbose"));

    const Run result = run(arguments, HeadlessRun::environment(m_home->path(), config), wrapper);
    // Given back before the first check, because a failed check leaves the function at once and
    // the temporary home could not be removed with a locked folder in it.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(secret, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    const QString all = result.out + result.err;
    QVERIFY2(result.exitCode == 1, qPrintable(all));
    const QStringList out = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString notSaved = "Not saved: " + secret + ": The file '" + secret + "' cannot be read: Permission denied";
    const qsizetype sending = out.indexOf("Sending " + readable + " (13 B)");
    // A line that is missing has index -1, so the second comparison also fails when "Saved" never
    // came, not only when it came too early.
    QVERIFY2(sending >= 0 && out.indexOf("Saved " + readable) > sending, qPrintable(result.out));
    QVERIFY2(out.contains(notSaved), qPrintable(result.out));
    // The end agrees with the lines above it: the file counts once, as failed.
    QStringList end = out.mid(out.size() - 6);
    // The size is checked first, because end[1] must not be read from a shorter list.
    QVERIFY(end.size() == 6 && end[1].startsWith(QLatin1String("Last backup: ")));
    // What follows the prefix is not fixed by the test, so it is cut off to let the six lines be
    // compared exactly.
    end[1] = QStringLiteral("Last backup: ");
    // The 2 files are letter.txt and secret.txt. The picture in the locked folder is in no count,
    // because the folder cannot be listed; the folder itself is only mentioned behind "Skipped:
    // 0".
    QCOMPARE(end, (QStringList{"1 of 2 files was not saved; it is tried again by the next Backup.",
                               "Last backup: ", "Saved: 1", "Failed: 1",
                               "Skipped: 0 (1 folder cannot be read)", "Pending: 0"}));
    QVERIFY2(!all.contains(QLatin1String("could not be reached")), qPrintable(all));
    QVERIFY2(!result.out.contains(QLatin1String("Uploaded ")), qPrintable(result.out));
    QVERIFY2(result.err.contains("log: Skipped the folder '" + locked + "': it cannot be read (no permission)."),
             qPrintable(result.err));
    // The dialog's lines are lines, not escapes in one.
    QVERIFY2(result.err.contains("dialog: 1 file could not be saved. It is tried again by the next Save or Backup.\n"
                                 "        The file '" + secret + "' cannot be read: Permission denied. (1 file: 'secret.txt')\n"),
             qPrintable(result.err));
    QVERIFY2(!all.contains(QLatin1String("\\n")), qPrintable(all));
}

// Without a GUI application the test itself needs no display; only the program it starts is
// concerned with one.
QTEST_GUILESS_MAIN(tst_HeadlessMessages)
#include "tst_HeadlessMessages.moc"
