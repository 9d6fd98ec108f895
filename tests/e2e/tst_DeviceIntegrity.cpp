// "vxbackup --headless --job backup" against refserver when the device or the private storage
// folder misbehaves: the profile or the file cache cannot be written, names that cannot be read
// or recorded, a second process on the same profile, a link to the whole file system. After
// every row each recorded file is on the server byte for byte, and the next run sends exactly
// the files not recorded.
#include "BackupChecks.h"
#include "HeadlessRun.h"
#include "OperatorSettingsFixture.h"
#include "RefServer.h"
#include "TestFiles.h"
#include "base/EscapedText.h"
#include "backup/BackupSummary.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int WAIT_MS = 120000;
constexpr qint64 BIG_SIZE = 3 * 1024 * 1024;

using Run = HeadlessRun::Result;
using TestFiles::patterned;

// Makes a file under a name given as raw bytes (names that are not UTF-8 included).
bool makeRaw(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const bool written = fd >= 0 && ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return fd >= 0 && ::close(fd) == 0 && written;
}
} // namespace

class tst_DeviceIntegrity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyRecordedFileIsOnTheServer_data();
    void everyRecordedFileIsOnTheServer();

private:
    QStringList arguments() const;
    // With fileSizeLimit, the client may not write files larger than that many bytes: a disk
    // that fills up.
    void prepare(QProcess &process, qint64 fileSizeLimit = 0) const;
    Run runBackup(qint64 fileSizeLimit = 0);
    QString home(const QString &relative) const { return m_home->filePath(relative); }
    QString storage(const QString &name) const
    {
        return home(QStringLiteral(".local/share/vxbackup/") + name);
    }
    QStringList cached() const;
    bool onServer(const QString &path) const
    {
        return BackupChecks::holdsFile(m_server.listing(), QStringLiteral("Phone Backups"), path);
    }
    int uploads() const { return BackupChecks::uploadCount(m_server.recordedRequests()); }
    int filesOnServer() const
    {
        return BackupChecks::fileCount(
            BackupChecks::foldersUnder(m_server.listing(), QStringLiteral("Phone Backups")));
    }

    QTemporaryDir m_config;
    QString m_configFile;
    RefServer::Options m_options;
    RefServer m_server;
    std::unique_ptr<QTemporaryDir> m_home;
    QStringList m_files; // the eligible files of the device
};

void tst_DeviceIntegrity::initTestCase()
{
    m_configFile = OperatorSettingsFixture::install(m_config.path());
    m_options.faults = true;
    m_options.record = true;
    m_options.configPath = m_configFile;
}

void tst_DeviceIntegrity::init()
{
    QVERIFY(m_server.start(m_options));
    m_home = std::make_unique<QTemporaryDir>();
    HeadlessRun::makeRuntimeFolder(m_home->path());
    QDir().mkpath(storage(QString()));
    m_files = {
        TestFiles::make(home(QStringLiteral("Documents/letters/letter.txt")), "Dear reader,\n"),
        TestFiles::make(home(QStringLiteral("Documents/report.pdf")), patterned(5000, 'r')),
        TestFiles::make(home(QStringLiteral("Pictures/holiday/beach.jpg")), patterned(20000, 'b')),
        TestFiles::make(home(QStringLiteral("Pictures/holiday/sunset.png")), patterned(30000, 's')),
    };
}

void tst_DeviceIntegrity::cleanup()
{
    m_home.reset();
    m_server.stop();
}

QStringList tst_DeviceIntegrity::arguments() const
{
    return HeadlessRun::backupArguments(m_server.port()) + QStringList{QStringLiteral("--verbose")};
}

void tst_DeviceIntegrity::prepare(QProcess &process, qint64 fileSizeLimit) const
{
    process.setProcessEnvironment(HeadlessRun::environment(m_home->path(), m_configFile));
    process.setWorkingDirectory(m_home->path());
    if (fileSizeLimit > 0) {
        process.setChildProcessModifier([fileSizeLimit] {
            // A write beyond the limit fails with EFBIG instead of killing the process.
            std::signal(SIGXFSZ, SIG_IGN);
            const struct rlimit limit = {rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    }
}

Run tst_DeviceIntegrity::runBackup(qint64 fileSizeLimit)
{
    QProcess process;
    prepare(process, fileSizeLimit);
    process.start(QStringLiteral(VXBACKUP_BINARY), arguments());
    process.closeWriteChannel();
    return HeadlessRun::finish(process, WAIT_MS);
}

QStringList tst_DeviceIntegrity::cached() const
{
    QStringList paths = BackupChecks::cachedPaths(storage(QStringLiteral("backedupfiles.xml")));
    paths.sort();
    return paths;
}

void tst_DeviceIntegrity::everyRecordedFileIsOnTheServer_data()
{
    QTest::addColumn<QString>("row");
    // Whether the first run ends as a completed backup (exit 0) or a failed one (exit 1).
    QTest::addColumn<int>("exitCode");
    // Copies of eligible files the first run may leave on the server without a record (they
    // are sent again by the next run).
    QTest::addColumn<int>("extraCopiesAllowed");

    QTest::newRow("D: the disk fills while the profile is written") << "D" << 0 << 0;
    QTest::newRow("H: names that are not valid UTF-8") << "H" << 0 << 0;
    QTest::newRow("I: a name with a control character") << "I" << 0 << 0;
    QTest::newRow("J: two processes on one profile") << "J" << 0 << 0;
    QTest::newRow("K: a folder in the cache's place") << "K-folder" << 1 << 0;
    QTest::newRow("K: the disk fills while the cache is written") << "K-full" << 1 << 4;
    QTest::newRow("N: a link to / inside Pictures") << "N" << 0 << 0;
}

void tst_DeviceIntegrity::everyRecordedFileIsOnTheServer()
{
    QFETCH(QString, row);
    QFETCH(int, exitCode);
    QFETCH(int, extraCopiesAllowed);

    const QString profile = storage(QStringLiteral("vxbackupprofile.xml"));
    const QString cache = storage(QStringLiteral("backedupfiles.xml"));
    const QByteArray pictures = QFile::encodeName(home(QStringLiteral("Pictures")));
    const QString unreadable = BackupSummary::reasonText(SkipReason::UnreadableName);
    qint64 fileSizeLimit = 0;
    QByteArray oldProfile;
    Run first;

    if (row == QLatin1String("D")) {
        // A profile larger than the disk lets a file grow: every rewrite fails part way.
        oldProfile = "<vxbackupprofile>\n  <loginId>demo</loginId>\n  <notes>"
            + QByteArray(8000, 'n') + "</notes>\n</vxbackupprofile>\n";
        TestFiles::make(profile, oldProfile);
        fileSizeLimit = 4096;
    } else if (row == QLatin1String("H")) {
        QVERIFY(makeRaw(pictures + "/bad\xff.jpg", patterned(100, 'x')));
        QVERIFY(QDir().mkpath(home(QStringLiteral("Pictures"))));
        QVERIFY(::mkdir(QByteArray(pictures + "/bad\xff" "dir").constData(), 0700) == 0);
        QVERIFY(makeRaw(pictures + "/bad\xff" "dir/inside.jpg", patterned(100, 'y')));
    } else if (row == QLatin1String("I")) {
        QVERIFY(makeRaw(pictures + "/ctl\x01.jpg", patterned(100, 'c')));
    } else if (row == QLatin1String("K-folder")) {
        QVERIFY(QDir().mkpath(cache));
    } else if (row == QLatin1String("K-full")) {
        // No file may grow beyond 300 bytes: the first write of the save's records fails.
        fileSizeLimit = 300;
    } else if (row == QLatin1String("N")) {
        QVERIFY(QFile::link(QStringLiteral("/"), home(QStringLiteral("Pictures/root"))));
    }

    if (row == QLatin1String("J")) {
        // The first process holds the profile through a slow upload; a second one on the same
        // profile refuses to start and sends nothing.
        m_files.append(TestFiles::make(home(QStringLiteral("Pictures/holiday/video.mp4")),
                                       patterned(BIG_SIZE, 'v')));
        QVERIFY(m_server.fault({{"target", "upload"}, {"action", "stall"},
                                {"afterBytes", 1000000}, {"seconds", 3}, {"count", 1}}));
        QProcess holder;
        prepare(holder);
        holder.start(QStringLiteral(VXBACKUP_BINARY), arguments());
        holder.closeWriteChannel();
        QVERIFY(holder.waitForStarted(10000));
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += holder.readAllStandardOutput()).contains("Sending "), WAIT_MS);
        const Run second = runBackup();
        QCOMPARE(second.exitCode, 1);
        QVERIFY2(second.err.contains(QStringLiteral("Another vxbackup (process ")
                                     + QString::number(holder.processId())),
                 qPrintable(second.err));
        first = HeadlessRun::finish(holder, WAIT_MS);
        first.out.prepend(QString::fromLocal8Bit(out));
    } else {
        first = runBackup(fileSizeLimit);
    }
    QVERIFY2(first.exitCode == exitCode, qPrintable(first.out + first.err));
    QVERIFY2(!first.err.contains(QStringLiteral("Unknown error")), qPrintable(first.err));

    // Each recorded file is on the server byte for byte; no file is stored twice.
    const QStringList recorded = cached();
    int unrecordedOnServer = 0;
    for (const QString &file : std::as_const(m_files)) {
        if (recorded.contains(file)) {
            QVERIFY2(onServer(file), qPrintable(file));
        } else if (onServer(file)) {
            ++unrecordedOnServer;
        }
    }
    QVERIFY(unrecordedOnServer <= extraCopiesAllowed);
    QCOMPARE(filesOnServer(), recorded.size() + unrecordedOnServer);

    if (row == QLatin1String("D")) {
        QCOMPARE(TestFiles::contentOf(profile), oldProfile);
        QVERIFY2(first.err.contains(QStringLiteral("vxbackupprofile.xml': cannot write: File too large")),
                 qPrintable(first.err));
        QCOMPARE(recorded.size(), m_files.size());
    } else if (row == QLatin1String("H")) {
        QCOMPARE(first.err.count(QStringLiteral("its name cannot be read or recorded")), 2);
        QVERIFY2(first.out.contains(QStringLiteral("2 ") + BackupSummary::reasonTextOfMany(SkipReason::UnreadableName)),
                 qPrintable(first.out));
        QCOMPARE(uploads(), m_files.size());
    } else if (row == QLatin1String("I")) {
        QVERIFY2(first.err.contains(EscapedText::oneLine(QStringLiteral("ctl\x01.jpg': its name cannot be read"))),
                 qPrintable(first.err));
        QVERIFY2(first.out.contains(QStringLiteral("1 ") + unreadable), qPrintable(first.out));
        QCOMPARE(uploads(), m_files.size());
    } else if (row == QLatin1String("J")) {
        QCOMPARE(uploads(), m_files.size());
    } else if (row == QLatin1String("K-folder")) {
        // Nothing is sent while nothing could be recorded.
        QCOMPARE(uploads(), 0);
        QVERIFY2(first.err.contains(QStringLiteral("backedupfiles.xml': cannot replace the file: Is a directory")),
                 qPrintable(first.err));
        QVERIFY(first.err.contains(QStringLiteral("The backup stops")));
        QVERIFY(QDir().rmdir(cache));
    } else if (row == QLatin1String("K-full")) {
        // The journal, where each confirmed upload goes first, cannot grow: the save stops, and
        // the summary says how many uploads it could not record.
        QVERIFY2(first.err.contains(QStringLiteral("backedupfiles.journal': cannot write: File too large")),
                 qPrintable(first.err));
        QVERIFY(first.err.contains(QStringLiteral("The backup stops")));
        QVERIFY2(first.out.contains(QStringLiteral("\nNot recorded: 1 (Cannot write '")), qPrintable(first.out));
        QVERIFY(first.out.contains(QStringLiteral("\nSaved: %1\n").arg(recorded.size())));
        QVERIFY(!first.out.contains(QStringLiteral("Backup complete.")));
        QVERIFY(!first.err.contains(QStringLiteral("Backup complete.")));
    } else if (row == QLatin1String("N")) {
        QVERIFY2(first.err.contains(QStringLiteral("Skipped the link '")
                                    + home(QStringLiteral("Pictures/root"))),
                 qPrintable(first.err));
        QVERIFY2(first.out.contains(QStringLiteral("1 ")
                                    + BackupSummary::reasonText(SkipReason::SkippedLink)),
                 qPrintable(first.out));
        QCOMPARE(uploads(), m_files.size());
    }

    // The next run, on a sound disk and alone, sends the files not recorded, less those whose
    // earlier upload it finds on the server through the journal of answered uploads (how many
    // were answered before the first run stopped depends on timing).
    m_server.clearRecordedRequests();
    const Run next = runBackup();
    QVERIFY2(next.exitCode == 0, qPrintable(next.out + next.err));
    const int notRecorded = m_files.size() - recorded.size();
    const int sentAgain = uploads();
    QVERIFY2(sentAgain <= notRecorded && sentAgain >= notRecorded - unrecordedOnServer,
             qPrintable(QStringLiteral("%1 sent for %2 not recorded, %3 of them on the server")
                            .arg(sentAgain).arg(notRecorded).arg(unrecordedOnServer)));
    for (const QString &file : std::as_const(m_files)) {
        QVERIFY2(onServer(file), qPrintable(file));
    }
    QStringList all = m_files;
    all.sort();
    QCOMPARE(cached(), all);
    QCOMPARE(filesOnServer(), recorded.size() + unrecordedOnServer + sentAgain);
}

QTEST_GUILESS_MAIN(tst_DeviceIntegrity)
#include "tst_DeviceIntegrity.moc"
