// The server dies while a headless backup of many files is under way: the job does not go on
// file by file, it waits for the server as a whole and ends within the outage's give-up time
// with the outage's exit code. Every file is then either recorded and on the server, or
// pending; the next run, against the server back, sends each pending file once.
#include "BackupChecks.h"
#include "HeadlessBackup.h"
#include "OperatorSettingsFixture.h"
#include "RefServer.h"
#include "TestFiles.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr int FILE_COUNT = 400;
constexpr int OUTAGE_GIVE_UP_S = 3;
const QString BACKUP_FOLDER = QStringLiteral("Phone Backups");
}

class tst_ServerGoneMidSave : public QObject
{
    Q_OBJECT

private slots:
    void theJobEndsWithinTheGiveUpAndLosesNothing();
};

void tst_ServerGoneMidSave::theJobEndsWithinTheGiveUpAndLosesNothing()
{
    QTemporaryDir config;
    const QString configFile = OperatorSettingsFixture::install(
        config.path(), {{QStringLiteral("outageGiveUp"), QString::number(OUTAGE_GIVE_UP_S)}});
    RefServer server;
    QVERIFY(server.start({.faults = true, .record = true, .configPath = configFile}));
    // Answers come a little late, so that the save is well under way when the server dies.
    QVERIFY(server.fault({{"target", "upload"}, {"action", "delay"}, {"seconds", 0.01}}));
    QTemporaryDir home;
    QStringList files;
    for (int i = 0; i < FILE_COUNT; ++i) {
        files.append(TestFiles::make(home.filePath(QStringLiteral("Documents/%1/file%2.txt").arg(i % 4).arg(i)),
                                     TestFiles::patterned(200 + i, char('a' + i % 20))));
    }
    HeadlessBackup client(home.path(), configFile);
    client.start(server);
    QTRY_VERIFY_WITH_TIMEOUT(BackupChecks::uploadCount(server.recordedRequests()) >= FILE_COUNT / 4, 60000);
    const quint16 port = server.port();
    server.kill();
    QElapsedTimer sinceDeath;
    sinceDeath.start();
    const HeadlessBackup::Run run = client.finish();
    const QString output = run.out + run.err;
    QVERIFY2(run.exitCode == 4, qPrintable(output));
    QVERIFY2(sinceDeath.elapsed() < (OUTAGE_GIVE_UP_S + 10) * 1000, qPrintable(QString::number(sinceDeath.elapsed())));

    // The outage is one state of the queue, told as such; the files are not failed one by one.
    QVERIFY2(run.out.contains(QStringLiteral("Server unreachable: trying again")), qPrintable(output));
    QVERIFY2(run.out.contains(QStringLiteral("\nWaiting to send ")), qPrintable(output));
    QVERIFY2(run.out.count(QStringLiteral("\nNot saved: ")) < 10, qPrintable(output));
    const QStringList recorded = client.cached();
    const QRegularExpression givenUp(QStringLiteral("The server could not be reached\\. (\\d+) files remain pending\\."));
    const QRegularExpressionMatch match = givenUp.match(run.out);
    QVERIFY2(match.hasMatch(), qPrintable(output));
    QCOMPARE(match.captured(1).toInt(), FILE_COUNT - recorded.size());
    QVERIFY(!recorded.isEmpty() && recorded.size() < FILE_COUNT);
    // What a "Saved" line named is recorded, and what is recorded is on the server.
    const QJsonObject listing = server.listing();
    for (const QString &file : recorded) {
        QVERIFY2(BackupChecks::holdsFile(listing, BACKUP_FOLDER, file), qPrintable(file));
    }
    static const QRegularExpression savedLine(QStringLiteral("^Saved (/.+)$"), QRegularExpression::MultilineOption);
    for (auto saved = savedLine.globalMatch(run.out); saved.hasNext();) {
        const QString file = saved.next().captured(1);
        QVERIFY2(recorded.contains(file), qPrintable(file));
    }

    // Back: the next run sends what was pending, and no file is stored twice but the one whose
    // transfer the death cut off.
    QVERIFY(server.restartOn(port));
    QVERIFY(server.clearFaults());
    server.clearRecordedRequests();
    const HeadlessBackup::Run next = client.run(server);
    QVERIFY2(next.exitCode == 0, qPrintable(next.out + next.err));
    QVERIFY(BackupChecks::uploadCount(server.recordedRequests()) <= FILE_COUNT - recorded.size());
    QCOMPARE(client.cached().size(), FILE_COUNT);
    const QJsonObject after = server.listing();
    int copies = 0;
    for (const QString &file : std::as_const(files)) {
        copies += BackupChecks::copiesOf(after, BACKUP_FOLDER, file);
    }
    QVERIFY2(copies >= FILE_COUNT && copies <= FILE_COUNT + 1, qPrintable(QString::number(copies)));
}

QTEST_GUILESS_MAIN(tst_ServerGoneMidSave)
#include "tst_ServerGoneMidSave.moc"
