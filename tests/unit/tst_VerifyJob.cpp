// Verify against a destination held in memory: what the cache records, found on the server by
// its device folder and name or by the id kept at its upload, with and without a deep check.
#include "MemoryDestination.h"
#include "TemporaryStorageHost.h"
#include "TestFiles.h"

#include "backup/FileCache.h"
#include "backup/UploadedIds.h"
#include "backup/VerifyJob.h"
#include "platform/FileHandle.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Lets the type be held in a QVariant, the form in which QSignalSpy stores signal arguments;
// init() registers it as well.
Q_DECLARE_METATYPE(HoldingsJob::Outcome)

class tst_VerifyJob : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void reportsWhatTheServerNoLongerHolds_data();
    void reportsWhatTheServerNoLongerHolds();
    void repairTakesTheMissingOutOfTheCache();
    void findsAFileByTheIdKeptAtItsUpload();
    void aFolderThatCannotBeListedFailsTheJob();
    void stopEndsAStalledDownload();

private:
    // Device files a.jpg, b.jpg, c.jpg in one folder, recorded in the cache, and one server
    // folder per save named with the device folder's path holding them.
    void backUp(int saves = 1);
    // Runs one job to its end. If lines is given, it receives the summary first and then the lines
    // reported as problems; after a timeout it is left untouched.
    HoldingsJob::Outcome run(VerifyJob::Options options, QStringList *lines = nullptr);

    std::unique_ptr<TemporaryStorageHost> m_host;
    std::unique_ptr<QTemporaryDir> m_device;
    std::unique_ptr<MemoryDestination> m_server;
    std::unique_ptr<FileCache> m_cache;
    QString m_folder;
    QString m_backupFolder;
    QHash<QString, QString> m_ids; // name -> server id, in the last save's folder
    QString m_lastServerFolder;
};

void tst_VerifyJob::init()
{
    qRegisterMetaType<HoldingsJob::Outcome>();
    // The storage host is made before the cache and released after it, so the cache exists only
    // while the temporary storage does.
    m_host = std::make_unique<TemporaryStorageHost>();
    m_device = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<MemoryDestination>();
    m_cache = std::make_unique<FileCache>();
    m_folder = QDir::toNativeSeparators(m_device->filePath(QStringLiteral("Pictures")));
    m_backupFolder = m_server->addFolder(QString(), QStringLiteral("Phone Backups"));
    m_ids.clear();
}

void tst_VerifyJob::cleanup()
{
    m_cache.reset();
    m_server.reset();
    m_device.reset();
    m_host.reset();
}

void tst_VerifyJob::backUp(int saves)
{
    // A file beside the saves' folders, named as one of them, is none of them: asked to list it,
    // the server refuses.
    m_server->failingListings.insert(m_server->addFile(m_backupFolder, m_folder, "not a folder"));
    for (int save = 0; save < saves; ++save) {
        m_lastServerFolder = m_server->addFolder(m_backupFolder, m_folder);
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg"}) {
            const QString path = m_folder + QLatin1Char('/') + QLatin1String(name);
            // The size follows from the letter: 'b' is 98, so b.jpg has 198 bytes, the number the
            // expected messages and the damaged copy use. a.jpg has 197 and c.jpg 199.
            const QByteArray bytes = TestFiles::patterned(100 + name[0], name[0]);
            // The device files and their cache records are made once; further saves only add
            // copies on the server.
            if (save == 0) {
                TestFiles::make(path, bytes);
                QVERIFY(m_cache->addToFileCache(FileHandle(path)).isNull());
            }
            // Each save overwrites the ids of the one before, so tests that remove by these ids
            // touch the newest copy.
            m_ids[QLatin1String(name)] = m_server->addFile(m_lastServerFolder, QLatin1String(name), bytes);
        }
    }
    QVERIFY(m_cache->writeFileCache().isNull());
}

HoldingsJob::Outcome tst_VerifyJob::run(VerifyJob::Options options, QStringList *lines)
{
    VerifyJob job(*m_server, *m_cache, m_backupFolder, options);
    QSignalSpy finished(&job, &HoldingsJob::finished);
    QStringList problems;
    connect(&job, &HoldingsJob::fileLine, this, [&problems](const QString &line, bool problem) {
        if (problem)
            problems.append(line);
    });
    job.start();
    // The signal must arrive during this wait; one emitted inside start() would not be counted. A
    // timeout is returned as Stopped, which no caller of run() expects, so it fails their
    // comparison.
    if (!finished.wait(5000))
        return HoldingsJob::Outcome::Stopped;
    if (lines) {
        *lines = job.summary();
        // Problems go behind the summary, so index 0 is always the count line when the job gets as
        // far as counting, and a one-line summary puts the first problem at index 1.
        lines->append(problems);
    }
    return job.outcome();
}

void tst_VerifyJob::reportsWhatTheServerNoLongerHolds_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("deep");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("problem"); // the line naming b.jpg, or empty
    QTest::newRow("all held") << QString() << false << "Verified 3 files: 3 held, 0 missing" << QString();
    QTest::newRow("all held, deep") << QString() << true << "Verified 3 files: 3 held, 0 missing" << QString();
    QTest::newRow("removed on the server") << "remove" << false << "Verified 3 files: 2 held, 1 missing"
                                           << "Missing: %1";
    // "short" has 5 bytes against the 198 of the original.
    QTest::newRow("stored with another size")
        << "resize" << false << "Verified 3 files: 2 held, 0 missing, 1 of another size"
        << "Different: %1: the server holds 5 bytes, not 198";
    // The damaged copy keeps its size of 198 bytes, so a check that doesn't read the content still
    // counts it as held.
    QTest::newRow("damaged: only a deep check sees it") << "corrupt" << false
                                                        << "Verified 3 files: 3 held, 0 missing" << QString();
    QTest::newRow("damaged, deep") << "corrupt" << true << "Verified 3 files: 2 held, 0 missing, 1 damaged"
                                   << "Damaged: %1: the bytes the server sent are not those it lists (SHA-256)";
    // Without a listed digest to compare with, the bytes received are measured against the file on
    // the device, hence the other wording.
    QTest::newRow("damaged on a server that lists no digest, deep")
        << "corrupt plain" << true << "Verified 3 files: 2 held, 0 missing, 1 damaged"
        << "Damaged: %1: the server's copy is not the file's content (SHA-256)";
    // The difference is on the device side, so it is counted in the summary but gives no problem
    // line and does not fail the job.
    QTest::newRow("changed here since its upload, deep")
        << "change here" << true << "Verified 3 files: 2 held, 0 missing, 1 changed here since their upload"
        << QString();
}

void tst_VerifyJob::reportsWhatTheServerNoLongerHolds()
{
    QFETCH(QString, change);
    QFETCH(bool, deep);
    QFETCH(QString, summary);
    QFETCH(QString, problem);
    backUp();
    const QString b = m_folder + QStringLiteral("/b.jpg");
    if (change == QLatin1String("remove")) {
        m_server->removeFile(m_ids[QStringLiteral("b.jpg")]);
    } else if (change == QLatin1String("resize")) {
        m_server->removeFile(m_ids[QStringLiteral("b.jpg")]);
        m_server->addFile(m_lastServerFolder, QStringLiteral("b.jpg"), "short");
    } else if (change.startsWith(QLatin1String("corrupt"))) {
        m_server->plainListings = change.endsWith(QLatin1String("plain"));
        m_server->damageFile(m_ids[QStringLiteral("b.jpg")], TestFiles::patterned(198, 'x'));
    } else if (change == QLatin1String("change here")) {
        QVERIFY(TestFiles::write(b, "changed since"));
    }
    QStringList lines;
    // The first option asks for the deep check, the second for the repair of the cache, which
    // stays off here.
    const HoldingsJob::Outcome outcome = run({deep, false}, &lines);
    QCOMPARE(lines.value(0), summary);
    // value() yields an empty string past the end of the list, so rows without a problem also
    // check that no further text follows.
    QCOMPARE(lines.value(1), problem.isEmpty() ? QString() : problem.arg(b));
    QCOMPARE(outcome, problem.isEmpty() ? HoldingsJob::Outcome::Done : HoldingsJob::Outcome::Failed);
}

void tst_VerifyJob::repairTakesTheMissingOutOfTheCache()
{
    backUp(2);
    // The newest copy is lost, an older save still holds one: held.
    m_server->removeFile(m_ids[QStringLiteral("a.jpg")]);
    // Lost from every save.
    const QString lastC = m_ids[QStringLiteral("c.jpg")];
    m_server->removeFile(lastC);
    // Relies on the server numbering its entries one after the other. A save adds a folder and
    // three files, so the same file of the save before lies four ids lower.
    m_server->removeFile(QString::number(lastC.toInt() - 4)); // c.jpg of the first save
    QStringList lines;
    // A missing file fails the job even when the repair has dealt with it.
    QCOMPARE(run({false, true}, &lines), HoldingsJob::Outcome::Failed);
    QCOMPARE(lines.value(0), QStringLiteral("Verified 3 files: 2 held, 1 missing"));
    QCOMPARE(lines.value(1), QStringLiteral("Took 1 file out of the file cache: the next backup sends it again."));
    // A second cache object reads the records anew, so the removal must have been written out and
    // not just made in memory.
    FileCache reread;
    QStringList paths;
    for (const FileCache::Record &record : reread.records())
        paths.append(record.path);
    QCOMPARE(paths, (QStringList{m_folder + QStringLiteral("/a.jpg"), m_folder + QStringLiteral("/b.jpg")}));
    // The missing file is no longer recorded, so the same server now passes.
    QCOMPARE(run({false, false}), HoldingsJob::Outcome::Done);
}

void tst_VerifyJob::findsAFileByTheIdKeptAtItsUpload()
{
    backUp();
    // b.jpg went into a batch folder by a Save press: only its kept id finds it.
    const QString batch = m_server->addFolder(m_backupFolder, QStringLiteral("2026-12-25 10:00:00"));
    const QString path = m_folder + QStringLiteral("/b.jpg");
    m_server->removeFile(m_ids[QStringLiteral("b.jpg")]);
    // The copy has the same bytes as the device file, which the deep check below needs to count it
    // as held.
    const QString batchId = m_server->addFile(batch, QStringLiteral("b.jpg"), TestFiles::contentOf(path));
    const FileHandle b(path);
    UploadedIds::recordUpload(b, batch, batchId);
    // a.jpg's kept id is gone from the server, though a file of its name is where the name rule
    // looks: the id is what was uploaded, so it counts as missing.
    const FileHandle a(m_folder + QStringLiteral("/a.jpg"));
    // The id is passed inside an XML answer here and as a bare number for b.jpg; both forms have
    // to be understood.
    UploadedIds::recordUpload(a, m_lastServerFolder, QStringLiteral("<file id='999'/>"));
    QStringList lines;
    QCOMPARE(run({true, false}, &lines), HoldingsJob::Outcome::Failed);
    // Comparing the whole list also proves that b.jpg and c.jpg left no problem line.
    QCOMPARE(lines, (QStringList{QStringLiteral("Verified 3 files: 2 held, 1 missing"),
                                 QStringLiteral("Missing: ") + a.nativePath()}));
}

void tst_VerifyJob::aFolderThatCannotBeListedFailsTheJob()
{
    backUp();
    // The folder holding all three files refuses to be listed, so nothing can be said about any of
    // them.
    m_server->failingListings.insert(m_lastServerFolder);
    QStringList lines;
    // Repair is switched on deliberately: files that could not be looked up must not be treated as
    // missing and taken out.
    QCOMPARE(run({false, true}, &lines), HoldingsJob::Outcome::Failed);
    QCOMPARE(lines, QStringList{QStringLiteral("The server folder '") + m_folder
                                + QStringLiteral("' cannot be listed: listing refused")});
    QCOMPARE(m_cache->records().size(), 3); // nothing repaired on a guess
}

void tst_VerifyJob::stopEndsAStalledDownload()
{
    backUp();
    m_server->stallingFetches.insert(m_ids[QStringLiteral("b.jpg")]);
    // The deep check is needed for this test, as it is what makes the job download files.
    VerifyJob job(*m_server, *m_cache, m_backupFolder, {true, false});
    QSignalSpy finished(&job, &HoldingsJob::finished);
    QSignalSpy lines(&job, &HoldingsJob::fileLine);
    job.start();
    // The second fetch is the stalled one: a.jpg has been read and reported, b.jpg has begun and
    // cannot end by itself.
    QTRY_COMPARE(m_server->fetches, 2);
    QCOMPARE(lines.size(), 1); // a.jpg
    job.stop();
    // Checked without returning to the event loop, so stop() has to emit the signal before it
    // returns.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(job.outcome(), HoldingsJob::Outcome::Stopped);
    // Only a.jpg is counted; the interrupted b.jpg is neither held nor missing.
    QCOMPARE(job.summary(), QStringList{QStringLiteral("Stopped: verified 1 file: 1 held, 0 missing")});
    // Gives events still queued a chance to run; they must not make the job finish a second time.
    QCoreApplication::processEvents();
    QCOMPARE(finished.size(), 1);
}

QTEST_GUILESS_MAIN(tst_VerifyJob)
#include "tst_VerifyJob.moc"
