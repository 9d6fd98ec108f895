// Restore from a destination held in memory into a temporary target folder: the layout below
// it, the newest copy, nothing overwritten, names that would leave the target, a restore started
// again after a failure or a stop.
#include "MemoryDestination.h"
#include "TemporaryStorageHost.h"
#include "TestFiles.h"

#include "backup/RestoreJob.h"
#include "backup/RestorePlace.h"
#include "backup/UploadedIds.h"
#include "platform/FileHandle.h"

#include <QDirIterator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(HoldingsJob::Outcome)

namespace {
// The jobs get this date instead of the clock's, so marked names such as "a (restored
// 2026-12-25).jpg" can be written out in the expected results.
const QDate TODAY(2026, 12, 25);
}

// Runs real RestoreJob objects against a MemoryDestination and compares what ends up on the disk
// with a map of paths and contents, so a file too many fails a test just as a missing one does.
// init() builds the fixture anew for each test function and each data row, so server folders and
// target files do not carry over.
class tst_RestoreJob : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void placesBelowTheTarget_data();
    void placesBelowTheTarget();
    void restoresTheNewestCopyWithTheDeviceLayout();
    void neverOverwrites_data();
    void neverOverwrites();
    void refusesNamesThatWouldLeaveTheTarget();
    void startedAgainFetchesOnlyWhatIsNotWhole();
    void stopLeavesNoPartialFile();
    void chosenFoldersAndTheirSubfolders();
    void aBatchFolderFileGoesWhereItsKeptIdSays();

private:
    HoldingsJob::Outcome run(const QStringList &folders = {}, QStringList *lines = nullptr);
    // The files below the target, relative to it, with their contents.
    QMap<QString, QByteArray> targetFiles() const;

    std::unique_ptr<TemporaryStorageHost> m_host;
    std::unique_ptr<QTemporaryDir> m_target;
    std::unique_ptr<MemoryDestination> m_server;
    QString m_backupFolder;
};

void tst_RestoreJob::init()
{
    qRegisterMetaType<HoldingsJob::Outcome>();
    m_host = std::make_unique<TemporaryStorageHost>();
    m_target = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<MemoryDestination>();
    m_backupFolder = m_server->addFolder(QString(), QStringLiteral("Phone Backups"));
}

void tst_RestoreJob::cleanup()
{
    // The opposite order of init(). Deleting the QTemporaryDir also removes the files a restore
    // wrote below it.
    m_server.reset();
    m_target.reset();
    m_host.reset();
}

// Runs one job to its end and returns its outcome. The wait spins the event loop for up to five
// seconds; a job that does not finish in that time gives Stopped, which no caller expects, so a
// hang shows up as a failed comparison and lines stays untouched.
HoldingsJob::Outcome tst_RestoreJob::run(const QStringList &folders, QStringList *lines)
{
    RestoreJob job(*m_server, m_backupFolder, {m_target->path(), folders, TODAY});
    // The spy has to exist before start(). Its wait() counts signals that arrive after it is
    // called, so the job must finish from the event loop and not inside start().
    QSignalSpy finished(&job, &HoldingsJob::finished);
    QStringList shown;
    connect(&job, &HoldingsJob::fileLine, this, [&shown](const QString &line, bool) { shown.append(line); });
    job.start();
    if (!finished.wait(5000))
        return HoldingsJob::Outcome::Stopped;
    // Summary first, because the tests read the headline with its counts as lines.value(0) and
    // look for single refusals and failures with contains().
    if (lines)
        *lines = job.summary() + shown;
    return job.outcome();
}

QMap<QString, QByteArray> tst_RestoreJob::targetFiles() const
{
    QMap<QString, QByteArray> files;
    // Hidden files are listed too: on Unix a leftover such as .b.jpg.restoring would otherwise
    // escape the comparison.
    QDirIterator it(m_target->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(m_target->path()).relativeFilePath(path), TestFiles::contentOf(path));
    }
    return files;
}

void tst_RestoreJob::placesBelowTheTarget_data()
{
    QTest::addColumn<QString>("deviceFolder");
    QTest::addColumn<QString>("folders"); // joined by "/"; empty: refused
    QTest::newRow("a Unix path") << "/home/u/Pictures" << "home/u/Pictures";
    QTest::newRow("doubled and trailing separators") << "/storage//DCIM/" << "storage/DCIM";
    // The drive letter loses its colon and becomes an ordinary top folder below the target.
    QTest::newRow("a Windows path") << "C:\\Users\\u\\Pictures" << "C/Users/u/Pictures";
    QTest::newRow("a share") << "\\\\server\\share\\x" << "server/share/x";
    QTest::newRow("up and out") << "/home/u/../../../etc" << QString();
    // The two steps up take back Users and C, which would leave x directly in the target; the path
    // is refused all the same.
    QTest::newRow("up and out, Windows form") << "C:\\Users\\..\\..\\x" << QString();
    QTest::newRow("a control character") << QStringLiteral("/home/u/a\nb") << QString();
    QTest::newRow("nothing but separators") << "///" << QString();
}

void tst_RestoreJob::placesBelowTheTarget()
{
    QFETCH(QString, deviceFolder);
    QFETCH(QString, folders);
    const std::optional<QStringList> place = RestorePlace::folders(deviceFolder);
    QCOMPARE(place ? place->join(QLatin1Char('/')) : QString(), folders);
    QCOMPARE(RestorePlace::restoredName(QStringLiteral("a.jpg"), TODAY), QStringLiteral("a (restored 2026-12-25).jpg"));
    // The leading dot of .profile does not start a suffix, so the mark goes at the end. The 2 is
    // for a marked name that is already taken, as in neverOverwrites().
    QCOMPARE(RestorePlace::restoredName(QStringLiteral(".profile"), TODAY, 2),
             QStringLiteral(".profile (restored 2026-12-25 2)"));
}

void tst_RestoreJob::restoresTheNewestCopyWithTheDeviceLayout()
{
    // Two server folders share one device path, as after two saves. Their files are merged below
    // home/u/Pictures: a.jpg comes from the later folder, b.jpg from the first, which holds its
    // single copy.
    const QString first = m_server->addFolder(m_backupFolder, QStringLiteral("/home/u/Pictures"));
    m_server->addFile(first, QStringLiteral("a.jpg"), "a, first save");
    m_server->addFile(first, QStringLiteral("b.jpg"), "b, first save");
    const QString second = m_server->addFolder(m_backupFolder, QStringLiteral("/home/u/Pictures"));
    m_server->addFile(second, QStringLiteral("a.jpg"), "a, second save");
    // A server that gives times: the latest time wins over the later id.
    const QDateTime noon(TODAY, QTime(12, 0), QTimeZone::utc());
    const QString docs = m_server->addFolder(m_backupFolder, QStringLiteral("/home/u/Documents"));
    m_server->addFile(docs, QStringLiteral("c.txt"), "c, newer", {}, noon);
    m_server->addFile(docs, QStringLiteral("c.txt"), "c, older", {}, noon.addSecs(-60));
    QStringList lines;
    QCOMPARE(run({}, &lines), HoldingsJob::Outcome::Done);
    // Five files lie on the server, but a.jpg and c.txt have two copies each; the count goes by
    // places to fill, which are three.
    QCOMPARE(lines.value(0), QStringLiteral("Restored 3 of 3 files into ") + QDir::toNativeSeparators(m_target->path()));
    QCOMPARE(targetFiles(), (QMap<QString, QByteArray>{{QStringLiteral("home/u/Pictures/a.jpg"), "a, second save"},
                                                       {QStringLiteral("home/u/Pictures/b.jpg"), "b, first save"},
                                                       {QStringLiteral("home/u/Documents/c.txt"), "c, newer"}}));
    // The restored file takes over the server's time. QDateTime compares instants, so the local
    // time from QFileInfo can equal noon in UTC.
    QCOMPARE(QFileInfo(m_target->filePath(QStringLiteral("home/u/Documents/c.txt"))).lastModified(), noon);
}

void tst_RestoreJob::neverOverwrites_data()
{
    QTest::addColumn<bool>("plainListings"); // the server lists no sizes and digests
    // With names only, the listing cannot tell the job whether a local file is the same, yet both
    // rows have to end in identical files and counts.
    QTest::newRow("the listing gives size and SHA-256") << false;
    QTest::newRow("the listing gives names only") << true;
}

void tst_RestoreJob::neverOverwrites()
{
    QFETCH(bool, plainListings);
    m_server->plainListings = plainListings;
    const QString folder = m_server->addFolder(m_backupFolder, QStringLiteral("/p"));
    // Three cases: same.jpg already holds the server's bytes, other.jpg differs at the same
    // length, and twice.jpg differs while its marked name is taken too. "server bytes" and "local
    // bytes!" both have 12 characters, so comparing sizes alone would take other.jpg for already
    // restored.
    m_server->addFile(folder, QStringLiteral("same.jpg"), "same bytes");
    m_server->addFile(folder, QStringLiteral("other.jpg"), "server bytes");
    m_server->addFile(folder, QStringLiteral("twice.jpg"), "server bytes");
    TestFiles::make(m_target->filePath(QStringLiteral("p/same.jpg")), "same bytes");
    TestFiles::make(m_target->filePath(QStringLiteral("p/other.jpg")), "local bytes!");
    TestFiles::make(m_target->filePath(QStringLiteral("p/twice.jpg")), "local bytes");
    // A restore of the same day already put a different file under the marked name.
    TestFiles::make(m_target->filePath(QStringLiteral("p/twice (restored 2026-12-25).jpg")), "local bytes too");
    QStringList lines;
    QCOMPARE(run({}, &lines), HoldingsJob::Outcome::Done);
    QCOMPARE(lines.value(0), QStringLiteral("Restored 2 of 3 files into ") + QDir::toNativeSeparators(m_target->path())
                                 + QStringLiteral(": 1 already there"));
    QCOMPARE(targetFiles(), (QMap<QString, QByteArray>{
                                {QStringLiteral("p/same.jpg"), "same bytes"},
                                {QStringLiteral("p/other.jpg"), "local bytes!"},
                                {QStringLiteral("p/other (restored 2026-12-25).jpg"), "server bytes"},
                                {QStringLiteral("p/twice.jpg"), "local bytes"},
                                {QStringLiteral("p/twice (restored 2026-12-25).jpg"), "local bytes too"},
                                {QStringLiteral("p/twice (restored 2026-12-25 2).jpg"), "server bytes"}}));
    // Again: everything is there now, nothing new is made.
    QCOMPARE(run({}, &lines), HoldingsJob::Outcome::Done);
    // The copies made by the first run have to be recognised as the server's files, twice.jpg
    // under its name with the 2. Otherwise a further run would add one more numbered copy.
    QCOMPARE(lines.value(0), QStringLiteral("Restored 0 of 3 files into ") + QDir::toNativeSeparators(m_target->path())
                                 + QStringLiteral(": 3 already there"));
    QCOMPARE(targetFiles().size(), 6);
}

void tst_RestoreJob::refusesNamesThatWouldLeaveTheTarget()
{
    const QString folder = m_server->addFolder(m_backupFolder, QStringLiteral("/p"));
    m_server->addFile(folder, QStringLiteral("good.jpg"), "good");
    m_server->addFile(folder, QStringLiteral("../escaped.jpg"), "bad");
    m_server->addFile(folder, QStringLiteral(".."), "bad");
    m_server->addFile(folder, QStringLiteral("/etc/passwd"), "bad");
    m_server->addFile(folder, QStringLiteral("bell\a.jpg"), "bad");
    // Here the folder's path is the reason, so x.jpg is refused although its own name is fine.
    // With the four names above that makes five of six.
    const QString outside = m_server->addFolder(m_backupFolder, QStringLiteral("/p/../../up"));
    m_server->addFile(outside, QStringLiteral("x.jpg"), "bad");
    QStringList lines;
    QCOMPARE(run({}, &lines), HoldingsJob::Outcome::Failed);
    QCOMPARE(lines.value(0), QStringLiteral("Restored 1 of 6 files into ") + QDir::toNativeSeparators(m_target->path())
                                 + QStringLiteral(": 5 refused"));
    QVERIFY(lines.contains(QStringLiteral("Refused: '..' in '/p': '..' would leave the target folder")));
    QVERIFY(lines.contains(QStringLiteral("Refused: 'x.jpg' in '/p/../../up': '..' would leave the target folder")));
    QCOMPARE(targetFiles(), (QMap<QString, QByteArray>{{QStringLiteral("p/good.jpg"), "good"}}));
    // targetFiles() looks below the target and cannot see a file beside it, so the place where
    // "../escaped.jpg" would land is checked directly.
    QVERIFY(!QFileInfo::exists(m_target->filePath(QStringLiteral("../escaped.jpg"))));
}

void tst_RestoreJob::startedAgainFetchesOnlyWhatIsNotWhole()
{
    const QString folder = m_server->addFolder(m_backupFolder, QStringLiteral("/p"));
    m_server->addFile(folder, QStringLiteral("a.jpg"), TestFiles::patterned(3000, 'a'));
    const QString b = m_server->addFile(folder, QStringLiteral("b.jpg"), TestFiles::patterned(3000, 'b'));
    m_server->addFile(folder, QStringLiteral("c.jpg"), TestFiles::patterned(3000, 'c'));
    // b arrives short, c not at all (the server went away).
    m_server->damageFile(b, TestFiles::patterned(1000, 'b'));
    // The ids are numbers here and c.jpg was added right after b.jpg, so its id is that of b.jpg
    // plus one.
    m_server->failingFetches.insert(QString::number(b.toInt() + 1));
    QStringList lines;
    QCOMPARE(run({}, &lines), HoldingsJob::Outcome::Failed);
    QCOMPARE(lines.value(0), QStringLiteral("Restored 1 of 3 files into ") + QDir::toNativeSeparators(m_target->path())
                                 + QStringLiteral(": 2 not restored"));
    QVERIFY(lines.contains(QStringLiteral("Not restored: ") + QDir::toNativeSeparators(m_target->filePath(QStringLiteral("p/b.jpg")))
                           + QStringLiteral(": the server sent 1000 bytes of 3000")));
    // The short b.jpg must stay neither under its own name nor under a temporary one, or it could
    // pass for a restored file.
    QCOMPARE(targetFiles().keys(), QStringList{QStringLiteral("p/a.jpg")});

    m_server->damageFile(b, TestFiles::patterned(3000, 'b'));
    m_server->failingFetches.clear();
    // Set back so that the second run is counted alone: the two fetches are b.jpg and c.jpg, while
    // a.jpg is recognised on the disk.
    m_server->fetches = 0;
    QCOMPARE(run({}, &lines), HoldingsJob::Outcome::Done);
    QCOMPARE(m_server->fetches, 2);
    QCOMPARE(targetFiles().size(), 3);
    QCOMPARE(targetFiles().value(QStringLiteral("p/b.jpg")), TestFiles::patterned(3000, 'b'));
}

void tst_RestoreJob::stopLeavesNoPartialFile()
{
    const QString folder = m_server->addFolder(m_backupFolder, QStringLiteral("/p"));
    m_server->addFile(folder, QStringLiteral("a.jpg"), "a");
    // a.jpg can finish; the fetch of b.jpg starts and then hangs, which holds the job midway.
    m_server->stallingFetches.insert(m_server->addFile(folder, QStringLiteral("b.jpg"), "b"));
    RestoreJob job(*m_server, m_backupFolder, {m_target->path(), {}, TODAY});
    QSignalSpy finished(&job, &HoldingsJob::finished);
    job.start();
    QTRY_COMPARE(m_server->fetches, 2);
    // What a stalled download has written so far.
    TestFiles::make(m_target->filePath(QStringLiteral("p/.b.jpg.restoring")), "b so far");
    job.stop();
    // stop() has to report before it returns: the event loop does not run between the call and
    // this check.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(job.summary(), QStringList{QStringLiteral("Stopped: restored 1 of 2 files into ")
                                       + QDir::toNativeSeparators(m_target->path())});
    QCOMPARE(targetFiles().keys(), QStringList{QStringLiteral("p/a.jpg")});
}

void tst_RestoreJob::chosenFoldersAndTheirSubfolders()
{
    // Pictures2 begins with the chosen path as text but is no folder below it, so the match has to
    // end at a separator. The folder's path serves as the file's content.
    for (const char *name : {"/home/u/Pictures", "/home/u/Pictures/2026", "/home/u/Pictures2", "/home/u/Music"})
        m_server->addFile(m_server->addFolder(m_backupFolder, QLatin1String(name)), QStringLiteral("f.jpg"), name);
    QCOMPARE(run({QStringLiteral("/home/u/Pictures")}), HoldingsJob::Outcome::Done);
    QCOMPARE(targetFiles().keys(), (QStringList{QStringLiteral("home/u/Pictures/2026/f.jpg"),
                                                QStringLiteral("home/u/Pictures/f.jpg")}));
}

void tst_RestoreJob::aBatchFolderFileGoesWhereItsKeptIdSays()
{
    // This folder is named by a time and not by a device path, so its name alone cannot say where
    // on the device a file belongs.
    const QString batch = m_server->addFolder(m_backupFolder, QStringLiteral("2026-12-24 09:00:00"));
    const QString known = m_server->addFile(batch, QStringLiteral("a.jpg"), "a");
    m_server->addFile(batch, QStringLiteral("b.jpg"), "b");
    // The entry ties the ids of the folder and of a.jpg to a device path. b.jpg gets no entry and
    // so falls back to the batch folder's own name as its place.
    UploadedIds::append({UploadedIds::Entry{QStringLiteral("/home/u/Pictures/a.jpg"), 1, 1,
                                            UploadedIds::Location{batch, known}}});
    QCOMPARE(run({}), HoldingsJob::Outcome::Done);
    QCOMPARE(targetFiles(), (QMap<QString, QByteArray>{{QStringLiteral("home/u/Pictures/a.jpg"), "a"},
                                                       {QStringLiteral("2026-12-24 09:00:00/b.jpg"), "b"}}));
    // Choosing the device folder still finds the file the batch folder holds.
    QDir(m_target->path()).removeRecursively();
    // removeRecursively() deletes the target folder as well, so it is made again. Without the
    // clearing, b.jpg from the first run would still be there and the keys would not match.
    QDir().mkpath(m_target->path());
    QCOMPARE(run({QStringLiteral("/home/u/Pictures")}), HoldingsJob::Outcome::Done);
    QCOMPARE(targetFiles().keys(), QStringList{QStringLiteral("home/u/Pictures/a.jpg")});
}

QTEST_GUILESS_MAIN(tst_RestoreJob)
#include "tst_RestoreJob.moc"
