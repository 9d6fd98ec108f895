// The file cache made anew from what a destination held in memory holds: only local files the
// server holds by name and size (and, deep, by content) are recorded.
#include "MemoryDestination.h"
#include "TemporaryStorageHost.h"
#include "TestFiles.h"

#include "backup/FileCache.h"
#include "backup/RebuildCacheJob.h"
#include "backup/UploadedIds.h"
#include "platform/FileHandle.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Lets the outcome be stored in a QVariant, the form in which QSignalSpy keeps signal arguments.
Q_DECLARE_METATYPE(HoldingsJob::Outcome)

class tst_RebuildCacheJob : public QObject
{
    Q_OBJECT

private slots:
    void recordsOnlyWhatTheServerHolds_data();
    void recordsOnlyWhatTheServerHolds();
};

// The three counts in a summary cover the four files on the server. By name and size, "a.jpg" and
// "c.jpg" match, "b.jpg" does not and "gone-here.jpg" has no local file: 2, 1 and 1. The deep
// check moves "c.jpg" to the second count: 1, 2 and 1. The local "never-sent.jpg" appears in
// neither summary.
void tst_RebuildCacheJob::recordsOnlyWhatTheServerHolds_data()
{
    QTest::addColumn<bool>("deep");
    QTest::addColumn<QStringList>("recorded");
    QTest::addColumn<QString>("summary");
    QTest::newRow("by name and size")
        << false << QStringList{QStringLiteral("a.jpg"), QStringLiteral("c.jpg")}
        << "Rebuilt the file cache: 2 files the server holds recorded as backed up, 1 not recorded (the next "
           "backup sends it), 1 not on this device";
    QTest::newRow("deep: also by content")
        << true << QStringList{QStringLiteral("a.jpg")}
        << "Rebuilt the file cache: 1 file the server holds recorded as backed up, 2 not recorded (the next "
           "backup sends them), 1 not on this device";
}

void tst_RebuildCacheJob::recordsOnlyWhatTheServerHolds()
{
    QFETCH(bool, deep);
    QFETCH(QStringList, recorded);
    QFETCH(QString, summary);
    qRegisterMetaType<HoldingsJob::Outcome>();
    TemporaryStorageHost host;
    QTemporaryDir device;
    // The same native path names the folder on the device and, below, the folder on the server;
    // the job matches files through it.
    const QString folder = QDir::toNativeSeparators(device.filePath(QStringLiteral("p")));
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "never-sent.jpg"})
        TestFiles::make(folder + QLatin1Char('/') + QLatin1String(name), QByteArray(name).repeated(10));
    // A damaged cache: its records are not trusted and are replaced.
    TestFiles::write(host.filePath(FileCache::fileName()), "<filecache><saved><f><fn>");
    MemoryDestination server;
    const QString backupFolder = server.addFolder(QString(), QStringLiteral("Phone Backups"));
    const QString saved = server.addFolder(backupFolder, folder);
    server.addFile(saved, QStringLiteral("a.jpg"), QByteArray("a.jpg").repeated(10));
    // 15 bytes against the 50 of the local file, so the size alone rules it out.
    server.addFile(saved, QStringLiteral("b.jpg"), "b, another size");
    // Of the right size, other content: only a deep check tells.
    server.addFile(saved, QStringLiteral("c.jpg"), QByteArray("C.JPG").repeated(10));
    server.addFile(saved, QStringLiteral("gone-here.jpg"), "gone");

    FileCache cache;
    RebuildCacheJob job(server, cache, backupFolder, deep);
    // Made before start() so that no signal is missed. The wait succeeds only for a signal that
    // arrives during it, so the job has to finish from the event loop and not inside start().
    QSignalSpy finished(&job, &HoldingsJob::finished);
    job.start();
    QVERIFY(finished.wait(5000));
    QCOMPARE(job.outcome(), HoldingsJob::Outcome::Done);
    QCOMPARE(job.summary(), QStringList{summary});
    // A separate cache object, so that the records compared are not just those held by the object
    // given to the job.
    FileCache reread;
    QStringList names;
    for (const FileCache::Record &record : reread.records()) {
        names.append(FileHandle(record.path).name());
        const FileHandle file(record.path);
        // Time and size must be those of the file on the device, since a later lookup by path,
        // time and size has to find it.
        QCOMPARE(record.modified, file.modificationTime());
        QCOMPARE(record.size, file.size());
        // Found by its id from now on.
        QVERIFY(UploadedIds::read().find(record.path, record.modified, record.size));
    }
    QCOMPARE(names, recorded);
}

QTEST_GUILESS_MAIN(tst_RebuildCacheJob)
#include "tst_RebuildCacheJob.moc"
