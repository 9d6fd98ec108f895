// A headless backup that does not end by itself: stopped by a signal, or killed outright at a
// moment of the run's own choosing. Whatever the server confirmed before the end is recorded,
// and the next run sends only the files the server does not hold, so that no file is stored
// twice but the one whose transfer was cut off. Under the listing rule an answered upload is
// confirmed only by the folder's listing, which may not have come when the run ends: a stop
// waits for it, and after a kill the next run looks in the listing before sending again.
#include "BackupChecks.h"
#include "HeadlessBackup.h"
#include "OperatorSettingsFixture.h"
#include "RefServer.h"
#include "TestFiles.h"

#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <sys/types.h>

namespace {
constexpr int FILE_COUNT = 24;
constexpr int WAIT_MS = 60000;
}

class tst_StoppedRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void aStopSignalRecordsWhatWasSavedAndSaysSo_data();
    void aStopSignalRecordsWhatWasSavedAndSaysSo();
    void aKilledRunLosesNoConfirmedUpload_data();
    void aKilledRunLosesNoConfirmedUpload();

private:
    // Waits until the server has received at least `count` uploads, or the client has ended.
    bool waitForUploads(int count) const;
    // The client under the rule "answer" or "listing" (the default).
    void useRule(const QString &rule);
    // The next run, on to its end: it sends the files not recorded before it (only those the
    // server does not hold, under the listing rule after a kill: `exactly` false).
    void nextRunSendsWhatWasNotRecorded(const QStringList &recorded, bool exactly = true);
    QString storage(const QString &name) const
    {
        return m_home->filePath(QStringLiteral(".local/share/vxbackup/") + name);
    }

    QTemporaryDir m_config;
    QTemporaryDir m_listingConfig;
    QString m_configFile;
    QString m_listingConfigFile;
    RefServer m_server;
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<HeadlessBackup> m_client;
    QStringList m_files;
    int m_cutOff = 0; // transfers cut off so far: each may have stored a copy nobody recorded
};

void tst_StoppedRun::initTestCase()
{
    // What is held here is the durability of each record: with the answer rule every answered
    // upload is confirmed at once (by default a listing of its folder confirms it, later).
    m_configFile = OperatorSettingsFixture::install(m_config.path(), {{QStringLiteral("uploadConfirmation"), QStringLiteral("answer")}});
    m_listingConfigFile = OperatorSettingsFixture::install(m_listingConfig.path(), {});
}

void tst_StoppedRun::useRule(const QString &rule)
{
    m_client = std::make_unique<HeadlessBackup>(m_home->path(), rule == QLatin1String("answer") ? m_configFile : m_listingConfigFile);
}

void tst_StoppedRun::init()
{
    RefServer::Options options;
    options.faults = true;
    options.record = true;
    options.configPath = m_configFile;
    QVERIFY(m_server.start(options));
    // Answers come late, as over a slow link: a stop finds transfers under way.
    QVERIFY(m_server.fault({{"target", "upload"}, {"action", "delay"}, {"seconds", 0.05}}));
    m_home = std::make_unique<QTemporaryDir>();
    m_client = std::make_unique<HeadlessBackup>(m_home->path(), m_configFile);
    m_files.clear();
    for (int i = 0; i < FILE_COUNT; ++i) {
        m_files.append(TestFiles::make(m_home->filePath(QStringLiteral("Documents/%1/file%2.txt").arg(i % 3).arg(i)),
                                       TestFiles::patterned(3000 + i, char('a' + i % 20))));
    }
    m_cutOff = 0;
}

void tst_StoppedRun::cleanup()
{
    m_client.reset();
    m_home.reset();
    m_server.stop();
}

bool tst_StoppedRun::waitForUploads(int count) const
{
    QElapsedTimer clock;
    clock.start();
    while (BackupChecks::uploadCount(m_server.recordedRequests()) < count && m_client->processId() > 0) {
        if (clock.elapsed() > WAIT_MS) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

void tst_StoppedRun::nextRunSendsWhatWasNotRecorded(const QStringList &recorded, bool exactly)
{
    m_server.clearFaults();
    m_server.clearRecordedRequests();
    const HeadlessBackup::Run next = m_client->run(m_server);
    QVERIFY2(next.exitCode == 0, qPrintable(next.out + next.err));
    const QMap<QString, int> sent = BackupChecks::uploadsPerTarget(m_server.recordedRequests());
    const int uploads = BackupChecks::uploadCount(m_server.recordedRequests());
    QVERIFY2(exactly ? uploads == m_files.size() - recorded.size() : uploads <= m_files.size() - recorded.size(),
             qPrintable(QStringLiteral("%1 sent, %2 recorded before").arg(uploads).arg(recorded.size())));
    for (const QString &path : recorded) {
        for (auto target = sent.cbegin(); target != sent.cend(); ++target) {
            QVERIFY2(!target.key().endsWith(QLatin1Char('/') + QFileInfo(path).fileName()),
                     qPrintable(path + QStringLiteral(" was recorded and is sent again")));
        }
    }
    // Every file is on the server now; only a transfer cut off may have left a second copy.
    const QJsonObject listing = m_server.listing();
    int copies = 0;
    for (const QString &file : std::as_const(m_files)) {
        QVERIFY2(BackupChecks::holdsFile(listing, QStringLiteral("Phone Backups"), file), qPrintable(file));
        copies += BackupChecks::copiesOf(listing, QStringLiteral("Phone Backups"), file);
    }
    QVERIFY2(copies <= m_files.size() + m_cutOff, qPrintable(QString::number(copies)));
    QCOMPARE(m_client->cached().size(), m_files.size());
    // Nothing is left beside the cache: no journal, no new file of a write cut short.
    QCOMPARE(QDir(storage(QString())).entryList({QStringLiteral("backedupfiles*")}, QDir::Files),
             QStringList{QStringLiteral("backedupfiles.xml")});
}

void tst_StoppedRun::aStopSignalRecordsWhatWasSavedAndSaysSo_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("twice");
    QTest::newRow("SIGTERM, as systemd stops the unit") << "answer" << int(SIGTERM) << false;
    QTest::newRow("SIGINT, Ctrl-C") << "answer" << int(SIGINT) << false;
    QTest::newRow("SIGHUP, the terminal gone") << "answer" << int(SIGHUP) << false;
    QTest::newRow("Ctrl-C twice") << "answer" << int(SIGINT) << true;
    // Answered uploads wait for their folder's listing: the stop waits for it.
    QTest::newRow("SIGTERM, listing rule") << "listing" << int(SIGTERM) << false;
}

void tst_StoppedRun::aStopSignalRecordsWhatWasSavedAndSaysSo()
{
    QFETCH(QString, rule);
    QFETCH(int, signalNumber);
    QFETCH(bool, twice);
    useRule(rule);
    m_client->start(m_server);
    QVERIFY(waitForUploads(FILE_COUNT / 3));
    QCOMPARE(::kill(pid_t(m_client->processId()), signalNumber), 0);
    if (twice) {
        ::kill(pid_t(m_client->processId()), signalNumber);
    }
    const HeadlessBackup::Run stopped = m_client->finish();
    ++m_cutOff;
    QVERIFY2(stopped.exitCode == 5, qPrintable(stopped.out + stopped.err));
    const QStringList recorded = m_client->cached();
    // Every upload answered before the stop but the one cut off is recorded.
    QVERIFY(recorded.size() >= FILE_COUNT / 3 - 1 && recorded.size() < FILE_COUNT);
    if (!twice) {
        // What was saved is what is recorded; the rest, the transfer cut off included, is pending.
        const QRegularExpression line(QStringLiteral("\nStopped: (\\d+) saved, (\\d+) pending\n"));
        const QRegularExpressionMatch match = line.match(stopped.out);
        QVERIFY2(match.hasMatch(), qPrintable(stopped.out));
        QCOMPARE(match.captured(1).toInt(), recorded.size());
        QCOMPARE(match.captured(2).toInt(), FILE_COUNT - recorded.size());
        QVERIFY2(stopped.out.endsWith(QStringLiteral("Pending: %1\n").arg(FILE_COUNT - recorded.size())),
                 qPrintable(stopped.out));
        QVERIFY(stopped.out.contains(QStringLiteral("\nSaved: %1\n").arg(recorded.size())));
    }
    // The lock went with the process (after a second signal, the next run takes over the lock
    // of a process that is gone): the next run is not refused.
    if (!twice) {
        QVERIFY(!QFileInfo::exists(storage(QStringLiteral("vxbackup.lock"))));
    }
    nextRunSendsWhatWasNotRecorded(recorded);
}

void tst_StoppedRun::aKilledRunLosesNoConfirmedUpload_data()
{
    QTest::addColumn<QString>("rule");
    QTest::newRow("answer rule") << "answer";
    QTest::newRow("listing rule") << "listing";
}

// Killed when the server has received a number of uploads drawn at random, several times over
// one device: a moment in a transfer, in the wait for its answer, in recording it, or in the
// write of the cache at the end.
void tst_StoppedRun::aKilledRunLosesNoConfirmedUpload()
{
    QFETCH(QString, rule);
    useRule(rule);
    const bool listing = rule == QLatin1String("listing");
    if (listing) {
        // Listings come late: a kill finds the uploads answered since the last one unlisted.
        QVERIFY(m_server.fault({{"target", "getObjectChildrenWithTypeAsTreeXML"}, {"action", "delay"}, {"seconds", 2}}));
    }
    QStringList recorded;
    for (int round = 0; round < 4 && recorded.size() < FILE_COUNT; ++round) {
        m_server.clearRecordedRequests();
        const int left = FILE_COUNT - int(recorded.size());
        const int uploads = int(QRandomGenerator::global()->bounded(1, left + 1));
        m_client->start(m_server);
        QVERIFY(waitForUploads(uploads));
        // Under the listing rule the run may end first: it sends none of what the server holds.
        if (const qint64 pid = m_client->processId(); pid > 0) {
            ::kill(pid_t(pid), SIGKILL);
        }
        m_client->finish();
        ++m_cutOff;
        const QStringList now = m_client->cached();
        for (const QString &path : std::as_const(recorded)) {
            QVERIFY2(now.contains(path), qPrintable(path + QStringLiteral(" is no longer recorded")));
        }
        // Every upload answered before the kill but the last is recorded (under the listing
        // rule: once listed, which the next run sees to).
        QVERIFY2(listing || now.size() >= recorded.size() + uploads - 1,
                 qPrintable(QStringLiteral("%1 recorded after %2 more uploads").arg(now.size()).arg(uploads)));
        recorded = now;
    }
    nextRunSendsWhatWasNotRecorded(recorded, !listing);
}

QTEST_GUILESS_MAIN(tst_StoppedRun)
#include "tst_StoppedRun.moc"
