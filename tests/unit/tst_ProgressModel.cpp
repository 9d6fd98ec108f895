/*
 * Drives ProgressModel through the events of an upload and checks the totals, rate, time left and
 * texts it derives from them, along with the lines of BackupSummary. A test adds files, moves the
 * fake clock m_now and reports progress or outcomes by native path. The order matters: a file has
 * to be added before its events, and the clock set before the event that is to be measured at that
 * time. The summary tests need no model, as they fill a BackupSummary directly.
 */
#include "TestFiles.h"
#include "backup/BackupSummary.h"
#include "backup/ProgressModel.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using State = ProgressModel::FileState;
using Outage = ProgressModel::Outage;

class tst_ProgressModel : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void totalsFollowEachFilesOutcome();
    void rateIsSmoothedAndGivesTimeLeft();
    void timeLeftAllowsForACostPerFile_data();
    void timeLeftAllowsForACostPerFile();
    void endedSaveLeavesOneLineAndNoProgress();
    void restartedTransferCountsFromZero();
    void saveStartedWhileSendingAddsToTotals();
    void failedFileSentAgainWaitsOnce();
    void pausedQueueCountsDownToItsNextAttempt();
    void progressLineShowsFilesBytesRateAndTimeLeft();

    void summaryLines_data();
    void summaryLines();

private:
    // The file really exists with this many bytes, since the model takes its totals from the size
    // of the handle. Names must differ within a test because events find their file by path.
    FileHandle file(const QString &name, int size)
    {
        return FileHandle(TestFiles::make(m_dir->filePath(name), QByteArray(size, 'x')));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ProgressModel> m_model;
    // Milliseconds of the fake clock. The model sees time pass only when a test changes this.
    qint64 m_now = 0;
};

// Qt Test calls this before each test function and each data row, so neither files nor rate
// samples carry over.
void tst_ProgressModel::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_model = std::make_unique<ProgressModel>();
    m_now = 0;
    // The lambda reads m_now at every call, so a later assignment takes effect without setting the
    // clock again.
    m_model->setClock([this] { return m_now; });
}

void tst_ProgressModel::totalsFollowEachFilesOutcome()
{
    const FileHandle a = file(QStringLiteral("a.jpg"), 1000);
    const FileHandle b = file(QStringLiteral("b.jpg"), 3000);
    QSignalSpy fileChanged(m_model.get(), &ProgressModel::fileChanged);
    m_model->addFiles({a, b});
    QCOMPARE(m_model->filesTotal(), 2);
    QCOMPARE(m_model->bytesTotal(), 4000);
    QCOMPARE(m_model->filesDone(), 0);
    QVERIFY(m_model->isActive());
    QCOMPARE(m_model->file(b.nativePath())->state, State::Waiting);

    m_model->fileProgress(a.nativePath(), 250, 1000);
    QCOMPARE(m_model->file(a.nativePath())->state, State::Sending);
    QCOMPARE(m_model->file(a.nativePath())->percent, 25);
    QCOMPARE(m_model->bytesDone(), 250);
    QCOMPARE(m_model->currentFile(), QStringLiteral("a.jpg"));
    // The first argument of the signal is the file's position in the order it was added, here 0
    // for a.
    QCOMPARE(fileChanged.last().at(0).toInt(), 0);

    // The outcome credits the whole size, although only 250 of 1000 bytes were reported before.
    m_model->fileSaved(a.nativePath());
    QCOMPARE(m_model->file(a.nativePath())->state, State::Saved);
    QCOMPARE(m_model->file(a.nativePath())->percent, 100);
    QCOMPARE(m_model->bytesDone(), 1000);
    QCOMPARE(m_model->currentFile(), QString());

    m_model->fileProgress(b.nativePath(), 1500, 3000);
    // A file put back to waiting will be sent again from its start, so its 1500 bytes leave the
    // total: 2500 falls to the 1000 of the saved file.
    m_model->fileWaiting(b.nativePath(), QStringLiteral("Connection refused"));
    QCOMPARE(m_model->file(b.nativePath())->state, State::Waiting);
    QCOMPARE(m_model->bytesDone(), 1000);
    m_model->fileFailed(b.nativePath(), QStringLiteral("Connection refused"));
    QCOMPARE(m_model->file(b.nativePath())->state, State::Failed);
    QCOMPARE(m_model->file(b.nativePath())->reason, QStringLiteral("Connection refused"));
    QCOMPARE(m_model->filesSaved(), 1);
    QCOMPARE(m_model->filesFailed(), 1);
    // Done means having an outcome, saved or failed. With both files done the model is no longer
    // active.
    QCOMPARE(m_model->filesDone(), 2);
    QVERIFY(!m_model->isActive());

    // An outcome is final: a late event of the same file changes nothing.
    m_model->fileSaved(b.nativePath());
    m_model->fileProgress(a.nativePath(), 10, 1000);
    QCOMPARE(m_model->filesSaved(), 1);
    QCOMPARE(m_model->bytesDone(), 1000);
}

void tst_ProgressModel::rateIsSmoothedAndGivesTimeLeft()
{
    const FileHandle a = file(QStringLiteral("a.bin"), 100000);
    m_model->addFiles({a});
    // The report of zero bytes sets the starting point of the measurement. A rate needs two
    // samples, so there is none yet.
    m_model->fileProgress(a.nativePath(), 0, 100000);
    QCOMPARE(m_model->rate(), 0.0);
    QCOMPARE(m_model->timeLeftMs(), -1);
    m_now = 1000;
    m_model->fileProgress(a.nativePath(), 10000, 100000); // 10,000 B/s
    // The first measured rate is taken as it is, with no older one to smooth it against.
    QCOMPARE(m_model->rate(), 10000.0);
    m_now = 1100; // too close to the last sample: the rate stays
    m_model->fileProgress(a.nativePath(), 30000, 100000);
    QCOMPARE(m_model->rate(), 10000.0);
    m_now = 2000; // 20,000 B in 1 s since the last sample
    m_model->fileProgress(a.nativePath(), 30000, 100000);
    // A new sample weighs 0.3 and the old rate 0.7, which gives 6000 + 7000 = 13,000 B/s.
    const double rate = 0.3 * 20000 + 0.7 * 10000;
    QCOMPARE(m_model->rate(), rate);
    // Two samples are too few to tell the time left of one large file.
    QCOMPARE(m_model->timeLeft(), ProgressModel::TimeLeft::Estimating);
    QCOMPARE(m_model->timeLeftText(), QStringLiteral("estimating..."));
    // The third sample makes the time known. It brings 13,000 B in one second, so the rate stays
    // at 13,000 B/s, and the remaining 57,000 B take about 4384 ms.
    m_now = 3000;
    m_model->fileProgress(a.nativePath(), 43000, 100000);
    QCOMPARE(m_model->timeLeft(), ProgressModel::TimeLeft::Known);
    QCOMPARE(m_model->timeLeftMs(), qint64(57000 * 1000.0 / (0.3 * 13000 + 0.7 * rate)));
}

void tst_ProgressModel::timeLeftAllowsForACostPerFile_data()
{
    QTest::addColumn<QList<int>>("savedSizes");
    QTest::addColumn<QList<int>>("savedMs"); // each saved file's time, one after the other
    QTest::addColumn<QList<int>>("leftSizes");
    QTest::addColumn<int>("failedSize"); // a file that failed first; 0: none
    QTest::addColumn<qint64>("expected"); // -1: estimating

    // Every file below takes 200 ms and 1 ms per 100 bytes.
    const QList<int> mixed{1000, 100000, 1000, 50000};
    const QList<int> mixedMs{210, 1200, 210, 700};
    const QList<int> tenSmall(10, 1000);
    QTest::newRow("two files measured: estimating")
        << QList<int>{1000, 100000} << QList<int>{210, 1200} << tenSmall << 0 << qint64(-1);
    // The cost per file dominates: ten files give 2000 ms, their bytes only 100 ms. An estimate
    // from the byte rate alone would come out near 150 ms.
    QTest::newRow("small files pay the cost per file")
        << mixed << mixedMs << tenSmall << 0 << qint64(10 * 200 + 10000 / 100);
    QTest::newRow("a large file left pays for its bytes")
        << mixed << mixedMs << QList<int>{400000} << 0 << qint64(200 + 4000);
    // The same 2100 ms as without the failure. Counting the failed file's 3,000,000 bytes as left
    // would add some 30 seconds.
    QTest::newRow("a failed file's bytes are not left to send")
        << mixed << mixedMs << tenSmall << 3000000 << qint64(10 * 200 + 10000 / 100);
    // Equal sizes cannot separate the cost per file from the cost per byte. The estimate still has
    // to work: two more files at 500 ms each.
    QTest::newRow("files of one size")
        << QList<int>{1000, 1000, 1000} << QList<int>{500, 500, 500} << QList<int>{1000, 1000}
        << 0 << qint64(1000);
}

void tst_ProgressModel::timeLeftAllowsForACostPerFile()
{
    QFETCH(QList<int>, savedSizes);
    QFETCH(QList<int>, savedMs);
    QFETCH(QList<int>, leftSizes);
    QFETCH(int, failedSize);
    QFETCH(qint64, expected);
    QList<FileHandle> saved;
    QList<FileHandle> all;
    for (int i = 0; i < savedSizes.size(); ++i)
        saved.append(file(QStringLiteral("saved%1.bin").arg(i), savedSizes.at(i)));
    all = saved;
    for (int i = 0; i < leftSizes.size(); ++i)
        all.append(file(QStringLiteral("left%1.bin").arg(i), leftSizes.at(i)));
    const FileHandle failed = file(QStringLiteral("failed.bin"), failedSize);
    if (failedSize > 0)
        all.append(failed);
    m_model->addFiles(all);
    // The failure happens at time 0, before the measured files, and after half of its bytes were
    // reported.
    if (failedSize > 0) {
        m_model->fileProgress(failed.nativePath(), failedSize / 2, failedSize);
        m_model->fileFailed(failed.nativePath(), QStringLiteral("refused"));
    }
    // This starts the timing at 0, so the first saved file is charged with its own duration.
    m_model->fileProgress(saved.first().nativePath(), 0, saved.first().size());
    // No progress is reported between the files, so each duration is the time from one outcome to
    // the next.
    for (int i = 0; i < saved.size(); ++i) {
        m_now += savedMs.at(i);
        m_model->fileSaved(saved.at(i).nativePath());
    }
    if (expected < 0) {
        QCOMPARE(m_model->timeLeft(), ProgressModel::TimeLeft::Estimating);
        return;
    }
    QCOMPARE(m_model->timeLeft(), ProgressModel::TimeLeft::Known);
    // Two milliseconds either way allow for rounding in the estimate.
    QVERIFY2(qAbs(m_model->timeLeftMs() - expected) <= 2,
             qPrintable(QString::number(m_model->timeLeftMs())));
    // While the queue waits for the server no time can be told.
    m_model->setRetrying(QStringLiteral("Connection refused"), 1, 500);
    QCOMPARE(m_model->timeLeftText(), QStringLiteral("paused"));
    QCOMPARE(m_model->timeLeftMs(), -1);
}

void tst_ProgressModel::endedSaveLeavesOneLineAndNoProgress()
{
    const FileHandle a = file(QStringLiteral("a.jpg"), 1000);
    const FileHandle b = file(QStringLiteral("b.jpg"), 3000);
    m_model->addFiles({a, b});
    m_model->fileSaved(a.nativePath());
    m_model->fileProgress(b.nativePath(), 3000, 3000);
    // Every byte has been sent, but the file is not saved until the server confirms. The line
    // therefore shows all 4000 bytes as 3.9 KB yet counts only one of two files.
    m_model->fileBodySent(b.nativePath());
    QCOMPARE(m_model->file(b.nativePath())->state, State::Confirming);
    QCOMPARE(m_model->progressLine(),
             QStringLiteral("1 of 2 files, 3.9 KB of 3.9 KB, estimating...: b.jpg, waiting for the "
                            "server to confirm"));
    // Finishing ends the save although b has no outcome. It goes back to waiting, so it is neither
    // counted as failed nor shown as current.
    m_model->finish(QStringLiteral("Stopped: 1 saved, 1 pending"));
    QVERIFY(!m_model->isActive());
    QCOMPARE(m_model->finalLine(), QStringLiteral("Stopped: 1 saved, 1 pending"));
    QCOMPARE(m_model->currentFile(), QString());
    QCOMPARE(m_model->rate(), 0.0);
    QCOMPARE(m_model->file(b.nativePath())->state, State::Waiting);
    // The next save starts afresh, its line gone until it ends.
    m_model->addFiles({b});
    QVERIFY(m_model->isActive());
    // After a finished save the count starts again with b alone instead of adding to the former
    // two files.
    QCOMPARE(m_model->filesTotal(), 1);
    QVERIFY(m_model->finalLine().isEmpty());
    QCOMPARE(BackupSummary::stoppedLine(1234, 1), QStringLiteral("Stopped: 1,234 saved, 1 pending"));
    QCOMPARE(BackupSummary::savedLine(301, 202 * 1024 * 1024, 72000),
             QStringLiteral("Backup complete. 301 files saved, 202 MB in 1:12."));
    // A run shorter than a second shows as 0:01 rather than 0:00, and a single file takes the
    // singular.
    QCOMPARE(BackupSummary::savedLine(1, 2048, 400),
             QStringLiteral("Backup complete. 1 file saved, 2.0 KB in 0:01."));
}

void tst_ProgressModel::restartedTransferCountsFromZero()
{
    const FileHandle a = file(QStringLiteral("a.bin"), 1000);
    m_model->addFiles({a});
    m_model->fileProgress(a.nativePath(), 0, 1000);
    m_model->fileProgress(a.nativePath(), 800, 1000);
    m_model->fileProgress(a.nativePath(), 100, 1000); // the watchdog started it again
    QCOMPARE(m_model->bytesDone(), 100);
    QCOMPARE(m_model->file(a.nativePath())->percent, 10);
    m_now = 1000;
    m_model->fileProgress(a.nativePath(), 200, 1000);
    // Every byte sent took time, the ones sent before the restart too.
    QCOMPARE(m_model->rate(), 1000.0);
}

void tst_ProgressModel::saveStartedWhileSendingAddsToTotals()
{
    const FileHandle a = file(QStringLiteral("a.jpg"), 100);
    const FileHandle b = file(QStringLiteral("b.jpg"), 200);
    const FileHandle c = file(QStringLiteral("c.jpg"), 400);
    m_model->addFiles({a, b});
    m_model->fileSaved(a.nativePath());
    m_model->addFiles({b, c}); // b is still under way: counted once
    // The saved a stays in the count while b is still open, so the sizes add up to 100 + 200 + 400
    // = 700.
    QCOMPARE(m_model->filesTotal(), 3);
    QCOMPARE(m_model->bytesTotal(), 700);
    QCOMPARE(m_model->filesDone(), 1);
    m_model->fileSaved(b.nativePath());
    m_model->fileSaved(c.nativePath());
    QVERIFY(!m_model->isActive());

    // Everything had an outcome: the next save starts from zero.
    m_model->addFiles({c});
    QCOMPARE(m_model->filesTotal(), 1);
    QCOMPARE(m_model->filesDone(), 0);
    QCOMPARE(m_model->bytesTotal(), 400);
}

void tst_ProgressModel::failedFileSentAgainWaitsOnce()
{
    const FileHandle a = file(QStringLiteral("a.jpg"), 100);
    const FileHandle b = file(QStringLiteral("b.jpg"), 200);
    m_model->addFiles({a, b});
    m_model->fileFailed(a.nativePath(), QStringLiteral("refused"));
    // The file moves from failed back to waiting within the same save, which b keeps open. Its old
    // entry is reused, so the total stays at two and the former reason is cleared.
    m_model->addFiles({a});
    QCOMPARE(m_model->filesTotal(), 2);
    QCOMPARE(m_model->filesFailed(), 0);
    QCOMPARE(m_model->file(a.nativePath())->state, State::Waiting);
    QVERIFY(m_model->file(a.nativePath())->reason.isEmpty());
}

void tst_ProgressModel::pausedQueueCountsDownToItsNextAttempt()
{
    const FileHandle a = file(QStringLiteral("a.jpg"), 100);
    m_model->addFiles({a});
    QSignalSpy outage(m_model.get(), &ProgressModel::outageChanged);
    // The pause is given as a length and turned into a moment on the clock, here 19,500. Seconds
    // are rounded up, so 19.5 s reads as 20 s and the 900 ms left at 18,600 as 1 s.
    m_model->setRetrying(QStringLiteral("Connection refused"), 3, 19500);
    QCOMPARE(m_model->outageText(), QStringLiteral("Server unreachable: trying again in 20 s (attempt 3)"));
    m_now = 18600;
    QCOMPARE(m_model->outageText(), QStringLiteral("Server unreachable: trying again in 1 s (attempt 3)"));
    m_now = 19500;
    QCOMPARE(m_model->outageText(), QStringLiteral("Server unreachable: trying again now (attempt 3)"));
    m_model->setOutage(Outage::GivenUp, QStringLiteral("Connection refused"), 1234);
    QCOMPARE(m_model->outagePendingFiles(), 1234);
    QCOMPARE(m_model->outageText(),
             QStringLiteral("The server could not be reached. 1,234 files remain pending."));
    // The second argument of the signal is the number of pending files.
    QCOMPARE(outage.last().at(1).toInt(), 1234);
    // The files that failed in the save are told apart from those that wait, as the summary
    // counts them: each file once.
    m_model->setOutage(Outage::GivenUp, QStringLiteral("Connection refused"), 4, 1);
    QCOMPARE(m_model->outageText(),
             QStringLiteral("The server could not be reached. 1 file failed; 4 files remain pending."));
    m_model->setOutage(Outage::GivenUp, QStringLiteral("Connection refused"), 1, 2);
    QCOMPARE(m_model->outageText(),
             QStringLiteral("The server could not be reached. 2 files failed; 1 file remains pending."));
    m_model->setOutage(Outage::GivenUp, QStringLiteral("Connection refused"), 0, 3);
    QCOMPARE(m_model->outageText(), QStringLiteral("The server could not be reached. 3 files failed."));
    // A saved file proves that the server answers, so it ends the outage without a separate call.
    m_model->fileSaved(a.nativePath());
    QCOMPARE(m_model->outage(), Outage::None);
    QVERIFY(m_model->outageText().isEmpty());
    // One signal for the retry, four for the changes to given up and one for the end. Moving the
    // clock changes the text but sends none.
    QCOMPARE(outage.size(), 6);
}

void tst_ProgressModel::progressLineShowsFilesBytesRateAndTimeLeft()
{
    const FileHandle a = file(QStringLiteral("a.jpg"), 2048);
    const FileHandle b = file(QStringLiteral("b.jpg"), 3 * 1024 * 1024);
    m_model->addFiles({a, b});
    QCOMPARE(m_model->progressLine(), QStringLiteral("0 of 2 files, 0 B of 3.0 MB, estimating..."));
    m_model->fileSaved(a.nativePath());
    m_model->fileProgress(b.nativePath(), 0, 3 * 1024 * 1024);
    // A steady 512 KB each second keeps the smoothed rate at 512 KB/s, and three samples are
    // enough for a time. The remaining 1.5 MB then take 3 seconds.
    for (int second = 1; second <= 3; ++second) {
        m_now = second * 1000;
        m_model->fileProgress(b.nativePath(), second * 512 * 1024, 3 * 1024 * 1024);
    }
    QCOMPARE(m_model->progressLine(),
             QStringLiteral("1 of 2 files, 1.5 MB of 3.0 MB, 512 KB/s, 0:03 left: b.jpg"));
    ProgressModel single;
    single.addFiles({a});
    QCOMPARE(single.progressLine(), QStringLiteral("0 of 1 file, 0 B of 2.0 KB, estimating..."));
    QCOMPARE(ProgressModel::durationText(3725000), QStringLiteral("1:02:05"));
    QCOMPARE(ProgressModel::byteText(5ll * 1024 * 1024 * 1024), QStringLiteral("5.0 GB"));
}

void tst_ProgressModel::summaryLines_data()
{
    QTest::addColumn<int>("saved");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("pending");
    QTest::addColumn<int>("runFiles");
    QTest::addColumn<QList<int>>("skips"); // by SkipReason
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("nothing skipped")
        << 3 << 0 << 0 << 3 << QList<int>{0, 0, 0, 0, 0, 0}
        << QStringList{"Saved: 3", "Failed: 0", "Skipped: 0", "Pending: 0"};
    // The total is 10 + 2 + 1 = 13, and reasons with a count of zero are left out of the brackets.
    QTest::newRow("skipped by reason")
        << 2 << 1 << 1 << 3 << QList<int>{10, 2, 0, 0, 1, 0}
        << QStringList{"Saved: 2", "Failed: 1",
                       "Skipped: 13 (10 already backed up, 2 type not accepted, 1 name cannot "
                       "be recorded)",
                       "Pending: 1"};
    // A folder that cannot be read is no file: it is said beside the files' reasons.
    QTest::newRow("a folder that cannot be read")
        << 1 << 0 << 0 << 1 << QList<int>{0, 0, 0, 0, 0, 0, 1}
        << QStringList{"Saved: 1", "Failed: 0", "Skipped: 0 (1 folder cannot be read)", "Pending: 0"};
    // Folders stay out of the total, which is 2 and not 5, but are still named in the brackets.
    QTest::newRow("folders that cannot be read, and files")
        << 1 << 0 << 0 << 1 << QList<int>{0, 2, 0, 0, 0, 0, 3}
        << QStringList{"Saved: 1", "Failed: 0",
                       "Skipped: 2 (2 type not accepted, 3 folders cannot be read)", "Pending: 0"};
    QTest::newRow("several of a reason")
        << 1 << 0 << 0 << 1 << QList<int>{0, 0, 2, 0, 0, 3}
        << QStringList{"Saved: 1", "Failed: 0",
                       "Skipped: 5 (2 in ignored folders, 3 links outside the backed-up folders)",
                       "Pending: 0"};
    // The files of this run and those over the bound make up the 1500: 999 + 501. The 1200 already
    // backed up are not part of it.
    QTest::newRow("over the bound")
        << 999 << 0 << 0 << 999 << QList<int>{1200, 0, 0, 501, 0, 0}
        << QStringList{"Saved: 999", "Failed: 0",
                       "Skipped: 1,701 (1,200 already backed up, 501 over the per-run bound)",
                       "Pending: 0",
                       "999 of 1,500 files in this run; the rest go with the next Backup"};
}

void tst_ProgressModel::summaryLines()
{
    QFETCH(int, saved);
    QFETCH(int, failed);
    QFETCH(int, pending);
    QFETCH(int, runFiles);
    QFETCH(QList<int>, skips);
    QFETCH(QStringList, lines);
    BackupSummary summary;
    summary.ranAt = QDateTime(QDate(2026, 12, 25), QTime(5, 30, 12));
    summary.saved = saved;
    summary.failed = failed;
    summary.pending = pending;
    summary.runFiles = runFiles;
    // The position in the list is the value of SkipReason, so the rows depend on the order of that
    // enum. Rows with six entries say nothing about unreadable folders.
    for (int i = 0; i < skips.size(); ++i) {
        summary.skipped.add(static_cast<SkipReason>(i), skips.at(i));
    }
    QCOMPARE(summary.lines(), QStringList{"Last backup: 2026-12-25 05:30:12"} + lines);
}

QTEST_GUILESS_MAIN(tst_ProgressModel)
#include "tst_ProgressModel.moc"
