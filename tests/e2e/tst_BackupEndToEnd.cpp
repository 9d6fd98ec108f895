// "vxbackup --headless --job backup" against refserver on a generated device: what arrives on
// the server, what the cache records, and how a second run, a killed server, an error answer
// and a file changed during its upload end.
#include "BackupChecks.h"
#include "HeadlessRun.h"
#include "OperatorSettingsFixture.h"
#include "RefServer.h"
#include "TestFiles.h"
#include "backup/BatchUpload.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr int WAIT_MS = 120000;
constexpr qint64 BIG_SIZE = 3 * 1024 * 1024;
constexpr int OUTAGE_GIVE_UP_S = 3;

using Run = HeadlessRun::Result;
using TestFiles::patterned;
} // namespace

class tst_BackupEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void backsUpEachDeviceFolderAndThenNothing();
    void wrongPasswordEndsWithLoginFailure();
    void unreadableAnswersEndTheJob_data();
    void unreadableAnswersEndTheJob();
    void serverKilledDuringUploads();
    void uploadAnsweredWithAnErrorText();
    void fileChangedDuringItsUpload();
    void listQueuesPrintsWhatTheOptionsAccept_data();
    void listQueuesPrintsWhatTheOptionsAccept();
    void rememberedChoicesOfTheWindowAreNotFollowed_data();
    void rememberedChoicesOfTheWindowAreNotFollowed();

private:
    QProcessEnvironment environment() const;
    QStringList loginArguments(const QString &password = QStringLiteral("demo")) const;
    QStringList arguments(const QString &password = QStringLiteral("demo")) const;
    Run runBackup(const QString &password = QStringLiteral("demo"));
    Run run(const QStringList &arguments);
    void startBackup();
    // Waits until the client shows progress of the big file's upload.
    void waitForTheBigUpload();
    QString home(const QString &relative) const { return m_home->filePath(relative); }
    // The native paths recorded in the client's backed-up file cache, sorted.
    QStringList cached() const;
    QMap<QString, BackupChecks::Folder> serverFolders() const
    {
        return BackupChecks::foldersUnder(m_server.listing(), QStringLiteral("Phone Backups"));
    }
    // Whether the server holds the local file, byte for byte, in the folder named with the
    // path of the file's device folder.
    bool onServer(const QString &path) const;

    QTemporaryDir m_config;
    QString m_configFile;
    RefServer::Options m_options;
    RefServer m_server;
    std::unique_ptr<QTemporaryDir> m_home;
    QStringList m_files;   // the eligible files of the device
    QStringList m_skipped; // files in a thumbnail and a cache folder
    QProcess m_client;
};

void tst_BackupEndToEnd::initTestCase()
{
    // An outage gives up soon: a run against a server that does not answer ends in seconds.
    m_configFile = OperatorSettingsFixture::install(
        m_config.path(), {{QStringLiteral("outageGiveUp"), QString::number(OUTAGE_GIVE_UP_S)}});
    m_options.faults = true;
    m_options.record = true;
    m_options.configPath = m_configFile;
}

void tst_BackupEndToEnd::init()
{
    OperatorSettingsFixture::install(m_config.path());
    // A fresh server and device for each test.
    QVERIFY(m_server.start(m_options));
    m_home = std::make_unique<QTemporaryDir>();
    HeadlessRun::makeRuntimeFolder(m_home->path());
    m_files = {
        TestFiles::make(home(QStringLiteral("Documents/letters/letter.txt")), "Dear reader,\n"),
        TestFiles::make(home(QStringLiteral("Documents/letters/note.txt")), patterned(700, 'n')),
        TestFiles::make(home(QStringLiteral("Documents/report.pdf")), patterned(5000, 'r')),
        TestFiles::make(home(QStringLiteral("Pictures/holiday/beach.jpg")), patterned(20000, 'b')),
        TestFiles::make(home(QStringLiteral("Pictures/holiday/sunset.png")), patterned(30000, 's')),
    };
    m_skipped = {
        TestFiles::make(home(QStringLiteral("Pictures/.thumbnails/beach.jpg")), patterned(100, 't')),
        TestFiles::make(home(QStringLiteral("Pictures/cache/old.jpg")), patterned(100, 'c')),
    };
}

void tst_BackupEndToEnd::cleanup()
{
    if (m_client.state() != QProcess::NotRunning) {
        m_client.kill();
        m_client.waitForFinished(5000);
    }
    m_home.reset();
}

QProcessEnvironment tst_BackupEndToEnd::environment() const
{
    return HeadlessRun::environment(m_home->path(), m_configFile);
}

QStringList tst_BackupEndToEnd::loginArguments(const QString &password) const
{
    return HeadlessRun::loginArguments(m_server.port(), password);
}

QStringList tst_BackupEndToEnd::arguments(const QString &password) const
{
    return HeadlessRun::backupArguments(m_server.port(), password);
}

void tst_BackupEndToEnd::startBackup()
{
    m_client.setProcessEnvironment(environment());
    m_client.setWorkingDirectory(m_home->path());
    m_client.start(QStringLiteral(VXBACKUP_BINARY), arguments());
    m_client.closeWriteChannel();
    QVERIFY(m_client.waitForStarted(10000));
}

void tst_BackupEndToEnd::waitForTheBigUpload()
{
    const QByteArray progress =
        QStringLiteral("Sending %1 (").arg(home(QStringLiteral("Pictures/holiday/video.mp4"))).toUtf8();
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += m_client.readAllStandardOutput()).contains(progress), WAIT_MS);
}

Run tst_BackupEndToEnd::runBackup(const QString &password)
{
    return run(arguments(password));
}

Run tst_BackupEndToEnd::run(const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(m_home->path());
    process.start(QStringLiteral(VXBACKUP_BINARY), arguments);
    process.closeWriteChannel();
    return HeadlessRun::finish(process, WAIT_MS);
}

QStringList tst_BackupEndToEnd::cached() const
{
    QStringList paths =
        BackupChecks::cachedPaths(home(QStringLiteral(".local/share/vxbackup/backedupfiles.xml")));
    paths.sort();
    return paths;
}

bool tst_BackupEndToEnd::onServer(const QString &path) const
{
    return BackupChecks::holdsFile(m_server.listing(), QStringLiteral("Phone Backups"), path);
}

void tst_BackupEndToEnd::backsUpEachDeviceFolderAndThenNothing()
{
    const Run first = runBackup();
    QVERIFY2(first.exitCode == 0, qPrintable(first.out + first.err));
    QVERIFY2(first.err.contains(QStringLiteral("dialog: Backup complete. 5 files saved.")), qPrintable(first.err));
    // The summary ends the output; the thumbnail and cache folders' files are skipped.
    QVERIFY2(first.out.endsWith(QStringLiteral("Saved: 5\nFailed: 0\nSkipped: 2 (2 in ignored folders)\n"
                                               "Pending: 0\n")),
             qPrintable(first.out));
    QVERIFY(first.out.contains(QStringLiteral("\nLast backup: ")));

    // One server folder per device folder, named with its path, each file byte for byte.
    const auto folders = serverFolders();
    QCOMPARE(QStringList(folders.keys()),
             QStringList({home(QStringLiteral("Documents")), home(QStringLiteral("Documents/letters")),
                          home(QStringLiteral("Pictures/holiday"))}));
    QCOMPARE(BackupChecks::fileCount(folders), m_files.size());
    for (const QString &file : std::as_const(m_files)) {
        QVERIFY2(onServer(file), qPrintable(file));
    }
    QStringList expected = m_files;
    expected.sort();
    QCOMPARE(cached(), expected);

    // The server's broadcast messages are printed once per installation.
    const QString welcome = QStringLiteral("message: Welcome to the reference document-imaging server.");
    QVERIFY2(first.err.contains(welcome), qPrintable(first.err));
    const Run second = runBackup();
    QVERIFY2(second.exitCode == 0, qPrintable(second.out + second.err));
    QVERIFY(second.err.contains(QStringLiteral("dialog: There are no files to upload.")));
    QVERIFY2(second.out.endsWith(QStringLiteral("Saved: 0\nFailed: 0\nSkipped: 7 (5 already backed up, "
                                                "2 in ignored folders)\nPending: 0\n")),
             qPrintable(second.out));
    QVERIFY2(!second.err.contains(QStringLiteral("message: ")), qPrintable(second.err));
    QCOMPARE(BackupChecks::fileCount(serverFolders()), m_files.size());
    QCOMPARE(BackupChecks::uploadCount(m_server.recordedRequests()), m_files.size());
}

void tst_BackupEndToEnd::wrongPasswordEndsWithLoginFailure()
{
    const Run run = runBackup(QStringLiteral("not the password"));
    QCOMPARE(run.exitCode, 3);
    // The server's reason, once, without the server's class name.
    QCOMPARE(run.err.count(QStringLiteral("Invalid login id or password.")), 1);
    QVERIFY2(run.err.contains(QStringLiteral("dialog: Invalid login id or password.\n")), qPrintable(run.err));
    QVERIFY(!run.err.contains(QStringLiteral("java.lang")));
    QCOMPARE(BackupChecks::uploadCount(m_server.recordedRequests()), 0);
    QVERIFY(cached().isEmpty());
}

void tst_BackupEndToEnd::unreadableAnswersEndTheJob_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    const QString empty = QStringLiteral("The server's answer could not be read: it is empty.");
    const QString html = QStringLiteral(
        "The server's answer could not be read: it is an HTML page, not a SOAP response.");
    QTest::newRow("empty answer at login") << "loginTest" << "" << "" << 3 << "dialog: " + empty;
    QTest::newRow("empty answer at folder creation")
        << "saveObjectAsDisplayXML" << "" << "" << 1 << empty;
    QTest::newRow("HTML page at folder creation")
        << "saveObjectAsDisplayXML" << "<html><body>Maintenance</body></html>" << "text/html" << 1
        << html;
}

// A scheduled job always ends: an answer that is no answer is a failure with its own message.
void tst_BackupEndToEnd::unreadableAnswersEndTheJob()
{
    QFETCH(QString, method);
    QFETCH(QString, answer);
    QFETCH(QString, contentType);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QJsonObject rule{{"target", method}, {"action", "raw"}, {"text", answer}};
    if (!contentType.isEmpty())
        rule.insert(QStringLiteral("contentType"), contentType);
    QVERIFY(m_server.fault(rule));

    const Run run = runBackup();

    const QString output = run.out + run.err;
    QVERIFY2(run.exitCode == exitCode, qPrintable(output));
    QVERIFY2(output.contains(message), qPrintable(output));
    QCOMPARE(BackupChecks::uploadCount(m_server.recordedRequests()), 0);
    QVERIFY(cached().isEmpty());
}

void tst_BackupEndToEnd::serverKilledDuringUploads()
{
    // Each answered upload is recorded at once by the answer rule: the kill finds none waiting
    // for its folder's listing.
    OperatorSettingsFixture::install(m_config.path(), {{QStringLiteral("uploadConfirmation"), QStringLiteral("answer")}});
    // The big file's upload stops being read part of the way through; the server dies then, and
    // the client with it.
    const QString big = TestFiles::make(home(QStringLiteral("Pictures/holiday/video.mp4")),
                                  patterned(BIG_SIZE, 'v'));
    m_files.append(big);
    QVERIFY(m_server.fault({{"target", "upload"}, {"action", "stall"}, {"afterBytes", 1000000},
                            {"seconds", 60}}));
    startBackup();
    waitForTheBigUpload();
    m_server.kill();
    m_client.kill();
    QVERIFY(m_client.waitForFinished(10000));

    // Every file the cache holds is on the server, and the big file is not recorded. Each
    // confirmed upload was recorded (in the cache's journal) before the next one started, so
    // nothing is on the server without a record.
    QVERIFY(m_server.restart());
    const QStringList recorded = cached();
    QVERIFY(!recorded.contains(big));
    int unrecordedOnServer = 0;
    for (const QString &file : std::as_const(m_files)) {
        if (recorded.contains(file)) {
            QVERIFY2(onServer(file), qPrintable(file));
        } else if (onServer(file)) {
            ++unrecordedOnServer;
        }
    }

    QCOMPARE(unrecordedOnServer, 0);

    // The next run sends exactly the files not recorded.
    m_server.clearRecordedRequests();
    const Run next = runBackup();
    QVERIFY2(next.exitCode == 0, qPrintable(next.out + next.err));
    const qsizetype missing = m_files.size() - recorded.size();
    QVERIFY2(next.err.contains("dialog: " + BatchUpload::completeText(int(missing))),
             qPrintable(next.out));
    QCOMPARE(BackupChecks::uploadCount(m_server.recordedRequests()), missing);
    QCOMPARE(BackupChecks::fileCount(serverFolders()), m_files.size() + unrecordedOnServer);
    for (const QString &file : std::as_const(m_files)) {
        QVERIFY2(onServer(file), qPrintable(file));
    }
    QStringList all = m_files;
    all.sort();
    QCOMPARE(cached(), all);
}

void tst_BackupEndToEnd::uploadAnsweredWithAnErrorText()
{
    const QString error = QStringLiteral("An error occurred on the server: The volume is full.");
    QVERIFY(m_server.fault({{"target", "uploadFile"}, {"action", "error"}, {"text", error}, {"count", 1}}));
    const Run first = runBackup();
    QCOMPARE(first.exitCode, 1);
    QVERIFY2(first.err.contains(QStringLiteral("The volume is full.")), qPrintable(first.err));
    QVERIFY(!first.out.contains(QStringLiteral("Backup complete.")));
    QVERIFY2(first.out.contains(QStringLiteral("\nSaved: 4\nFailed: 1\n")), qPrintable(first.out));
    // The refused file counts once, as failed.
    QVERIFY(first.out.endsWith(QStringLiteral("\nPending: 0\n")));
    // Four files recorded; the refused one is not, and the next run sends it.
    QCOMPARE(cached().size(), m_files.size() - 1);
    const Run second = runBackup();
    QVERIFY2(second.exitCode == 0, qPrintable(second.out + second.err));
    QVERIFY(second.err.contains(QStringLiteral("dialog: Backup complete. 1 file saved.")));
    QStringList all = m_files;
    all.sort();
    QCOMPARE(cached(), all);
    for (const QString &file : std::as_const(m_files)) {
        QVERIFY2(onServer(file), qPrintable(file));
    }
}

void tst_BackupEndToEnd::fileChangedDuringItsUpload()
{
    const QString big = TestFiles::make(home(QStringLiteral("Pictures/holiday/video.mp4")),
                                  patterned(BIG_SIZE, 'v'));
    m_files.append(big);
    // The stall leaves ample time, even on a busy machine, to change the file mid-transfer.
    QVERIFY(m_server.fault({{"target", "upload"}, {"action", "stall"}, {"afterBytes", 1000000},
                            {"seconds", 5}, {"count", 1}}));
    startBackup();
    waitForTheBigUpload();
    // New content of the same size, and a new modification time, while the server holds the
    // transfer.
    {
        QFile file(big);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.write(patterned(BIG_SIZE, 'w')) == BIG_SIZE);
        file.close();
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
    }
    // It may have ended already: waitForFinished() is false for a process that has.
    QVERIFY(m_client.state() == QProcess::NotRunning || m_client.waitForFinished(WAIT_MS));
    QCOMPARE(m_client.exitCode(), 1);
    QVERIFY(!cached().contains(big));
    QCOMPARE(cached().size(), m_files.size() - 1);

    // The next run sends the file as it is now.
    const Run next = runBackup();
    QVERIFY2(next.exitCode == 0, qPrintable(next.out + next.err));
    QVERIFY(next.err.contains(QStringLiteral("dialog: Backup complete. 1 file saved.")));
    QVERIFY(cached().contains(big));
    QVERIFY(onServer(big));
}

void tst_BackupEndToEnd::listQueuesPrintsWhatTheOptionsAccept_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("withLogin");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("logged in") << QStringLiteral("demo") << true << 0;
    QTest::newRow("wrong password") << QStringLiteral("not the password") << true << 3;
    QTest::newRow("no login given") << QString() << false << 2;
}

void tst_BackupEndToEnd::listQueuesPrintsWhatTheOptionsAccept()
{
    QFETCH(QString, password);
    QFETCH(bool, withLogin);
    QFETCH(int, exitCode);
    const QStringList job = {QStringLiteral("--headless"), QStringLiteral("--job"),
                             QStringLiteral("list-queues")};
    const Run listed = run(withLogin ? job + loginArguments(password) : job);
    QVERIFY2(listed.exitCode == exitCode, qPrintable(listed.out + listed.err));
    if (exitCode != 0) {
        QVERIFY(!listed.out.contains(QStringLiteral("Phone Backups")));
        QVERIFY(listed.err.contains(QStringLiteral("vxbackup: ")) || listed.err.contains(QStringLiteral("dialog: ")));
        return;
    }
    // Ids and names as refserver's seed makes them, each list after its title.
    QVERIFY2(listed.out.endsWith(QStringLiteral("Backup folders (--capture-queue NAME|ID):\n"
                                                "1\tPhone Backups\n"
                                                "2\tLaptop Backups\n"
                                                "Document types (--document-type NAME|ID):\n"
                                                "1\tPhotos\n"
                                                "2\tDocuments\n"
                                                "3\tUnknown\n")),
             qPrintable(listed.out));
    QCOMPARE(BackupChecks::uploadCount(m_server.recordedRequests()), 0);
}

void tst_BackupEndToEnd::rememberedChoicesOfTheWindowAreNotFollowed_data()
{
    QTest::addColumn<QStringList>("choices");
    QTest::addColumn<bool>("sent");
    // The backup folder is the job's to name: nothing goes to the one the window remembers.
    QTest::newRow("no --capture-queue") << QStringList() << false;
    // The document type follows the rules ("Unknown", which the server lists), not the memory.
    QTest::newRow("no --document-type")
        << QStringList{QStringLiteral("--capture-queue"), QStringLiteral("Phone Backups")} << true;
}

void tst_BackupEndToEnd::rememberedChoicesOfTheWindowAreNotFollowed()
{
    QFETCH(QStringList, choices);
    QFETCH(bool, sent);
    // What the window wrote when its user last chose "Laptop Backups" and "Documents".
    TestFiles::make(home(QStringLiteral(".local/share/vxbackup/vxbackupprofile.xml")),
                    "<vxbackupprofile>"
                    "<lastCaptureQueue><value>Laptop Backups</value><value>2</value></lastCaptureQueue>"
                    "<lastDocumentType><value>Documents</value><value>2</value></lastDocumentType>"
                    "</vxbackupprofile>");
    const Run job = run(QStringList{QStringLiteral("--headless"), QStringLiteral("--job"),
                                    QStringLiteral("backup")}
                        + choices + loginArguments());
    QVERIFY2(sent ? job.exitCode == 0 : job.exitCode > 0, qPrintable(job.out + job.err));
    QVERIFY(BackupChecks::folderListUnder(m_server.listing(), QStringLiteral("Laptop Backups")).isEmpty());
    const QList<BackupChecks::ServerFolder> folders =
        BackupChecks::folderListUnder(m_server.listing(), QStringLiteral("Phone Backups"));
    QCOMPARE(folders.isEmpty(), !sent);
    for (const BackupChecks::ServerFolder &folder : folders)
        QCOMPARE(folder.type, QStringLiteral("Unknown"));
}

QTEST_GUILESS_MAIN(tst_BackupEndToEnd)
#include "tst_BackupEndToEnd.moc"
