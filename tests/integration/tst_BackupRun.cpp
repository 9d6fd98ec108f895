/*
 * Runs whole backups over a device made of real folders and files, and checks what a run queues,
 * examines, passes over, logs and records. A press or importAllFiles() starts a walk that fills
 * filesToProcess(); ticks of the event loop then move paths from there to files(), and a signal
 * tells the end. The run goes on after the starting call returns, so tests wait for signals or
 * poll, and may press again in between, which stops it. Some tests call addFiles() or
 * captureInit() directly to look at the queue alone. init() builds each test its own device,
 * profile, control and run.
 */
#include "DeviceHost.h"
#include "RecordingPresenter.h"
#include "base/Alert.h"
#include "base/Log.h"
#include "platform/ProfileParameters.h"
#include "backup/BackupRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// An upper limit and no delay: the waits return as soon as their signal or condition is there.
constexpr int WAIT_MS = 20000;

// Keeps the order of the handles, since several tests compare the order of the queue and not just
// its content.
QStringList pathsOf(const QList<FileHandle> &handles)
{
    QStringList paths;
    for (const FileHandle &handle : handles) {
        paths.append(handle.nativePath());
    }
    return paths;
}

// Works on its own copy, for comparisons in which the order of the walk does not matter.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Whether a status text reads `before` + the name of one of the files + `after`.
bool namesOneOf(const QSignalSpy &status, const QString &before, const QStringList &paths,
                const QString &after = QString())
{
    // The spy holds one argument list per emission, and one fitting text is enough: the status
    // line names a file only now and then, so no test can ask for a particular one.
    for (const QList<QVariant> &arguments : status) {
        for (const QString &path : paths) {
            if (arguments.at(0).toString() == before + QFileInfo(path).fileName() + after) {
                return true;
            }
        }
    }
    return false;
}

// A set keeps equal paths once, so it comes out smaller than the list when one is repeated. Two
// different paths to the same file do not count as equal here.
bool hasDuplicates(const QStringList &paths)
{
    return QSet<QString>(paths.cbegin(), paths.cend()).size() != paths.size();
}

// A missing or unreadable file gives an empty array, just as an empty file does, so the callers
// look for a text they expect or check existence separately.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
}

class tst_BackupRun : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void walkQueuesOnlyEligibleNewFiles();
    void deviceWithNothingNewHandsOverAtOnce();
    void oneFolderGivesAtMost999Files();
    void countLimitsEachLineOfDescent();
    void folderMetTwiceIsWalkedOnce_data();
    void folderMetTwiceIsWalkedOnce();
    void foldersWithEqualKeysAreWalkedOnce();
    void fileVanishedBeforeExaminationIsDropped();
    void stopWhileStarting();
    void stopWhileExamining();
    void oneTickExaminesManyFiles_data();
    void oneTickExaminesManyFiles();
    void pressAfterHandOverListsNothingTwice();
    void runStartedTwiceWalksOnce();
    void walkErrorShowsErrorLabel();
    void cacheLoadRecordsEveryExaminedFile();
    void stoppedCacheLoadWritesNothing();
    void captureInitQueuesProfileItems();
    void treeNodesCarryNameAndPath();
    void walkCountsWhatItPassesOver();
    void unreadableNamesAreReportedNotQueued();
    void linksLeadOnlyInsideTheWalkedFolders_data();
    void linksLeadOnlyInsideTheWalkedFolders();
    void rootThatIsALinkIsWalked();
    void privateStorageFolderIsNeverWalked();
    void recordsGoToTheJournalAndTheCacheIsWrittenAtTheEnd();
    void recordOfALinkToAGoneFileIsDropped();
    void recordsOfGoneFilesAreDroppedWhetherTheWalkMetThemOrNot_data();
    void recordsOfGoneFilesAreDroppedWhetherTheWalkMetThemOrNot();

private:
    // Path on the device's card as the real file system has it; without an argument, the card's
    // own folder.
    QString card(const QString &relative = QString()) const
    {
        return m_host->fs(QStringLiteral("/storage/sdcard0/") + relative);
    }
    // Presses Backup and waits for the hand-over to the upload step.
    bool runToHandOver();
    // Waits until the walk has queued files and the examine step is under way.
    bool waitForWalk();

    // The run works on the profile and the control made here, not on copies: tests change the
    // profile after the run is built and read the run's state from the control.
    std::unique_ptr<DeviceHost> m_host;
    std::unique_ptr<RecordingPresenter> m_presenter;
    std::unique_ptr<ProfileParameters> m_profile;
    std::unique_ptr<RunControl> m_control;
    std::unique_ptr<BackupRun> m_run;
};

// The log is emptied so that a test reads only its own lines. The run is built last, from the
// profile and the control that have to exist by then.
void tst_BackupRun::init()
{
    Log::clear();
    m_control = std::make_unique<RunControl>();
    m_host = std::make_unique<DeviceHost>();
    m_presenter = std::make_unique<RecordingPresenter>();
    m_profile = std::make_unique<ProfileParameters>();
    m_profile->setDocument(ProfileParameters::getDefaultProfile());
    m_run = std::make_unique<BackupRun>(*m_profile, *m_control);
}

// The run goes first: it uses the profile and the control, and when it ends it still writes
// records into the storage folder that the host provides.
void tst_BackupRun::cleanup()
{
    m_run.reset();
    m_profile.reset();
    m_presenter.reset();
    m_host.reset();
    m_control.reset();
}

// The spy is in place before the press, so a quick hand-over is not missed. Use it only while no
// run is under way, as the press would otherwise stop that run. False means the time ran out.
bool tst_BackupRun::runToHandOver()
{
    QSignalSpy handedOver(m_run.get(), &BackupRun::handedOver);
    m_run->importAll_clickHandler();
    return handedOver.wait(WAIT_MS);
}

// Takes the first "Examining" text as the sign that the walk has filled the queue. The spy is
// created here and knows nothing of earlier texts, so call this straight after the press, before
// the event loop turns. Where nothing is eligible no such text comes, and it returns false at the
// time limit.
bool tst_BackupRun::waitForWalk()
{
    QSignalSpy status(m_run.get(), &BackupRun::statusChanged);
    return QTest::qWaitFor(
        [&]() {
            for (const QList<QVariant> &arguments : std::as_const(status)) {
                if (arguments.at(0).toString().startsWith(QLatin1String("Examining"))) {
                    return true;
                }
            }
            return false;
        },
        WAIT_MS);
}

// Lays out eligible files beside ones that must be passed over, runs once, and compares the whole
// result, so a file too many shows as much as one too few.
void tst_BackupRun::walkQueuesOnlyEligibleNewFiles()
{
    const QStringList eligible = {
        DeviceHost::makeFile(card(QStringLiteral("DCIM/Camera/IMG_0001.JPG"))),
        DeviceHost::makeFile(card(QStringLiteral("notes.txt"))),
        DeviceHost::makeFile(card(QStringLiteral("folder.tmp/inside.jpg"))), // folders are not filtered
        DeviceHost::makeFile(m_host->home(QStringLiteral("Documents/report.pdf"))),
        DeviceHost::makeFile(m_host->home(QStringLiteral("Music/song.mp3"))),
        DeviceHost::makeFile(m_host->home(QStringLiteral("Desktop/README"))),
    };
    // The first four are passed over for a folder on their path, the others for their own name.
    // Compare x.tmp with folder.tmp/inside.jpg above: the same ending matters on a file but not on
    // a folder.
    for (const char *skipped : {"DCIM/.thumbnails/t.jpg", "Android/data/app/files/a.jpg",
                                "ImageCache/c.jpg", "cache/inside.jpg", "x.tmp", "a.heic",
                                ".nomedia", "DCIM/Camera/Photos.sqlite"}) {
        DeviceHost::makeFile(card(QLatin1String(skipped)));
    }
    DeviceHost::makeFile(card(QStringLiteral("empty.jpg")), 0);
    DeviceHost::makeFile(m_host->home(QStringLiteral("Photos/p.jpg"))); // not a typical folder
    const QString cached = DeviceHost::makeFile(card(QStringLiteral("old.jpg")));
    m_run->fileCache().reset();
    m_run->fileCache().addToFileCache(FileHandle(cached));
    // Written to disk before the run starts, so that the run finds the record when it reads the
    // cache.
    m_run->fileCache().writeFileCache();

    QSignalSpy status(m_run.get(), &BackupRun::statusChanged);
    QSignalSpy states(m_control.get(), &RunControl::stateChanged);
    QVERIFY(runToHandOver());

    QCOMPARE(sorted(pathsOf(m_run->files())), sorted(eligible));
    QVERIFY(m_run->filesToProcess().isEmpty());
    QCOMPARE(status.first().at(0).toString(), QStringLiteral("Searching for new files..."));
    QVERIFY(namesOneOf(status, QStringLiteral("Examining "), eligible));
    // A null text clears the status line once the run is over.
    QVERIFY(status.last().at(0).toString().isNull());
    QCOMPARE(states.first().at(0).value<RunControl::RunState>(), RunControl::RunState::Running);
    QCOMPARE(m_control->state(), RunControl::RunState::Ready);
    QVERIFY(m_control->isEnabled());
    QCOMPARE(m_run->pendingTree().length(), eligible.size());
    // The upload step finds each file's folder and each examined key in the run map.
    QVERIFY(m_run->runMap().folders().contains(card(QStringLiteral("DCIM/Camera"))));
    QVERIFY(m_run->runMap().contains(FileHandle(eligible.first()).identityKey()));
}

// With nothing to examine the run must still end with the hand-over signal, or whatever waits for
// it would hang.
void tst_BackupRun::deviceWithNothingNewHandsOverAtOnce()
{
    QVERIFY(runToHandOver());
    QVERIFY(m_run->files().isEmpty());
    QCOMPARE(m_run->pendingTree().length(), 0);
}

// Makes 1500 files in one folder and expects the first 999 of them, with none examined or queued
// beyond that.
void tst_BackupRun::oneFolderGivesAtMost999Files()
{
    for (int i = 0; i < 1500; ++i) {
        DeviceHost::makeFile(card(QStringLiteral("f%1.jpg").arg(i, 4, 10, QLatin1Char('0'))));
    }
    QStringList firstInListing;
    // The expected files come from the same listing the walk can read. A folder's listing need not
    // follow the names, so the padded numbers say nothing about which files are first.
    for (const FileHandle &entry : FileHandle(card()).listing()) {
        firstInListing.append(entry.nativePath());
    }
    firstInListing = firstInListing.mid(0, 999);

    m_run->importAll_clickHandler();
    QVERIFY(waitForWalk());
    // Stops early, as the test is about the queue and has no need to see 999 files examined.
    m_run->importAll_clickHandler(); // Stop Backup
    QTRY_VERIFY_WITH_TIMEOUT(!m_run->isExamining(), WAIT_MS);
    // Examination takes paths from the front of the queue, so the examined ones followed by the
    // rest give the order in which the walk queued them.
    QCOMPARE(pathsOf(m_run->files()) + m_run->filesToProcess(), firstInListing);
}

// Hands addFiles() 600 files, then a folder of 600, then 500 files more. Each line of descent may
// reach 999, so the folder adds 999 - 600 = 399 and the files after it add 399 again, 1398 in all.
void tst_BackupRun::countLimitsEachLineOfDescent()
{
    QList<FileHandle> entries;
    for (int i = 0; i < 600; ++i) {
        entries.append(FileHandle(DeviceHost::makeFile(card(QStringLiteral("p/%1.jpg").arg(i)))));
    }
    for (int i = 0; i < 600; ++i) {
        DeviceHost::makeFile(card(QStringLiteral("s/%1.jpg").arg(i)));
    }
    entries.append(FileHandle(card(QStringLiteral("s"))));
    for (int i = 0; i < 500; ++i) {
        entries.append(FileHandle(DeviceHost::makeFile(card(QStringLiteral("q/%1.jpg").arg(i)))));
    }

    // Called directly, it fills the queue before it returns and nothing is examined, so the queue
    // can be read at once.
    m_run->addFiles(entries, true, &m_run->runMap());

    // The subfolder starts from the 600 files queued before it; the entries after it go on
    // from 600 too, as the count inside the subfolder is not carried back.
    const QStringList queued = m_run->filesToProcess();
    QCOMPARE(queued.size(), 600 + 399 + 399);
    QCOMPARE(queued.filter(QStringLiteral("/s/")).size(), 399);
    // The queue holds p at 0 to 598 and beyond up to 599, then s at 600 to 998, so q begins at
    // 999. In the entries 600 files and the folder itself come before q, so it begins at 601.
    QCOMPARE(queued.mid(999), pathsOf(entries.mid(601, 399)));
}

void tst_BackupRun::folderMetTwiceIsWalkedOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("fixed root inside the documents directory") << "documents";
    QTest::newRow("link to a folder under another name") << "alias";
    QTest::newRow("link cycle") << "cycle";
}

// Reaches the same folder in three ways and expects its two files once each. Without the memory of
// walked folders the first two ways would list files twice, and the cycle would lead back into
// itself.
void tst_BackupRun::folderMetTwiceIsWalkedOnce()
{
    QFETCH(QString, how);
    const QStringList files = {DeviceHost::makeFile(card(QStringLiteral("A/a.jpg"))),
                               DeviceHost::makeFile(card(QStringLiteral("A/B/b.jpg")))};
    if (how == QLatin1String("documents")) {
        // Makes the documents directory a parent of the card, so the card is met both as a root of
        // its own and from above.
        m_host->setDocumentsDirectory(m_host->fs(QStringLiteral("/storage")));
    } else if (how == QLatin1String("alias")) {
        QVERIFY(QFile::link(card(QStringLiteral("A")), card(QStringLiteral("Z"))));
    } else {
        // A link deep in the card that leads back to the card's top.
        QVERIFY(QFile::link(card(), card(QStringLiteral("A/B/up"))));
    }

    QVERIFY(runToHandOver());
    const QStringList pending = pathsOf(m_run->files());
    // The number matters, not just the paths: a file met through A and again through Z would have
    // two different paths, and the duplicate check below would not notice.
    QCOMPARE(pending.size(), 2);
    QCOMPARE(sorted(pending).join(QLatin1Char('|')).count(QStringLiteral("b.jpg")), 1);
    QVERIFY(!hasDuplicates(pending));
}

// A folder is known by its identity key, and two folders of the same name and modification time
// share one, as the comparison below shows. The second counts as already walked, so just one of
// the two files is listed.
void tst_BackupRun::foldersWithEqualKeysAreWalkedOnce()
{
    const QDateTime time = QDateTime::fromSecsSinceEpoch(1600000000);
    DeviceHost::makeFile(card(QStringLiteral("one/Trip/a.jpg")));
    DeviceHost::makeFile(card(QStringLiteral("two/Trip/b.jpg")));
    // Set after the files are made, because creating a file in a folder changes the folder's own
    // time.
    DeviceHost::setModified(card(QStringLiteral("one/Trip")), time);
    DeviceHost::setModified(card(QStringLiteral("two/Trip")), time);
    QCOMPARE(FileHandle(card(QStringLiteral("one/Trip"))).identityKey(),
             FileHandle(card(QStringLiteral("two/Trip"))).identityKey());

    QVERIFY(runToHandOver());
    QCOMPARE(m_run->files().size(), 1);
}

void tst_BackupRun::fileVanishedBeforeExaminationIsDropped()
{
    const QString kept = DeviceHost::makeFile(card(QStringLiteral("kept.jpg")));
    const QString vanishing = DeviceHost::makeFile(card(QStringLiteral("vanishing.jpg")));
    // Queues the two files without examining them, which leaves room to delete one before the run
    // gets to it.
    m_run->addFiles({FileHandle(card())}, true, &m_run->runMap());
    QCOMPARE(m_run->filesToProcess().size(), 2);
    QVERIFY(QFile::remove(vanishing));

    QVERIFY(runToHandOver());
    QCOMPARE(pathsOf(m_run->files()), QStringList{kept});
    // The dropped file must be missing from the tree as well as from the list, since the two are
    // shown and used side by side.
    QCOMPARE(m_run->pendingTree().length(), 1);
    QCOMPARE(m_run->pendingTree().nodeAt(0).attribute(QStringLiteral("id")), kept);
}

// The second press comes before the event loop has turned. The control is Ready at once and the
// stop flag is set, while the walk already begun goes on and fills the queue.
void tst_BackupRun::stopWhileStarting()
{
    for (int i = 0; i < 3; ++i) {
        DeviceHost::makeFile(card(QStringLiteral("%1.jpg").arg(i)));
    }
    QSignalSpy handedOver(m_run.get(), &BackupRun::handedOver);
    m_run->importAll_clickHandler();
    m_run->importAll_clickHandler();
    QCOMPARE(m_control->state(), RunControl::RunState::Ready);
    QVERIFY(m_control->isStopped());

    // The walk still runs; the first examine tick obeys the flag.
    QTRY_COMPARE_WITH_TIMEOUT(m_run->filesToProcess().size(), 3, WAIT_MS);
    QTRY_VERIFY_WITH_TIMEOUT(!m_run->isExamining(), WAIT_MS);
    QCOMPARE(m_control->state(), RunControl::RunState::Ready);
    QVERIFY(m_run->files().isEmpty());
    // A stopped run does not hand over, even with files in its queue.
    QCOMPARE(handedOver.size(), 0);

    // A new press clears the stop flag. The three files are still queued and the walk meets them
    // again, yet each is listed once.
    QVERIFY(runToHandOver());
    QVERIFY(!m_control->isStopped());
    QCOMPARE(m_run->files().size(), 3);
}

// Stops in the middle of 200 files and checks that each is either examined or still queued, then
// that a second run finishes the work without losing or repeating one.
void tst_BackupRun::stopWhileExamining()
{
    QStringList all;
    for (int i = 0; i < 200; ++i) {
        all.append(DeviceHost::makeFile(card(QStringLiteral("%1.jpg").arg(i))));
    }
    m_run->setExamineSlice(0); // one file per tick: the stop comes while files are queued
    m_run->importAll_clickHandler();
    QVERIFY(waitForWalk());
    m_run->importAll_clickHandler();
    QTRY_VERIFY_WITH_TIMEOUT(!m_run->isExamining(), WAIT_MS);
    QCOMPARE(m_control->state(), RunControl::RunState::Ready);
    QVERIFY(!m_run->filesToProcess().isEmpty());
    // Copies of both lists, taken before the next run changes them.
    const QStringList left = m_run->filesToProcess();
    const QStringList examined = pathsOf(m_run->files());
    QCOMPARE(sorted(examined + left), sorted(all));

    // The next run examines the files left queued first, and lists nothing twice.
    QVERIFY(runToHandOver());
    const QStringList pending = pathsOf(m_run->files());
    // Files examined before the stop keep their places at the front, and those left in the queue
    // follow in their old order.
    QCOMPARE(pending.mid(0, examined.size() + left.size()), examined + left);
    QCOMPARE(sorted(pending), sorted(all));
    QCOMPARE(m_run->pendingTree().length(), all.size());
}

// The flag goes to importAllFiles(): the backup and the cache load share the examination but
// differ in status text and closing signal.
void tst_BackupRun::oneTickExaminesManyFiles_data()
{
    QTest::addColumn<bool>("load");
    QTest::newRow("backup") << false;
    QTest::newRow("cache load") << true;
}

// A tick examines files until its slice is over, and the tick after it, which finds the queue
// empty, ends the examination. The status line names an examined file now and then, not each.
void tst_BackupRun::oneTickExaminesManyFiles()
{
    QFETCH(bool, load);
    for (int i = 0; i < 200; ++i) {
        DeviceHost::makeFile(card(QStringLiteral("%1.jpg").arg(i)));
    }
    // A minute per tick, far more than 200 small files need, so the first tick should empty the
    // queue.
    m_run->setExamineSlice(60000);
    // Stays -1 until the first file is named, is 0 while the timer below is pending, and then
    // holds the number examined. The early 0 keeps later texts from starting a second timer.
    int examinedInFirstTick = -1;
    QStringList texts;
    connect(m_run.get(), &BackupRun::statusChanged, this, [&](const QString &text) {
        if (text.startsWith(QLatin1String(load ? "Added " : "Examining "))) {
            texts.append(text);
            if (examinedInFirstTick < 0) {
                examinedInFirstTick = 0;
                // Runs once the tick has returned to the event loop.
                QTimer::singleShot(0, this, [&] {
                    // What has left the queue has been examined: with none of the 200 remaining,
                    // this gives 200.
                    examinedInFirstTick = 200 - int(m_run->filesToProcessCount());
                });
            }
        }
    });
    // A backup ends with the hand-over, a cache load with its own signal, so the spy is chosen by
    // the flag.
    QSignalSpy ended(m_run.get(), load ? &BackupRun::fileCacheLoaded : &BackupRun::handedOver);
    QElapsedTimer examining;
    examining.start();
    m_run->importAllFiles(load);
    QVERIFY(ended.wait(WAIT_MS));
    QCOMPARE(examinedInFirstTick, 200);
    QVERIFY(!texts.isEmpty());
    // Allows the first text plus one for each full interval. The clock was started before the run,
    // so the time it shows covers the whole examination and the limit is not too tight.
    QVERIFY(texts.size() <= 1 + examining.elapsed() / BackupRun::FILE_STATUS_INTERVAL_MS);
    QVERIFY(QRegularExpression(load ? QStringLiteral("^Added [0-9]+\\.jpg to cache$")
                                    : QStringLiteral("^Examining [0-9]+\\.jpg$"))
                .match(texts.first())
                .hasMatch());
}

// The pending files remain in files() after the hand-over, and the second walk meets them again.
// They must neither be added twice nor change their order.
void tst_BackupRun::pressAfterHandOverListsNothingTwice()
{
    DeviceHost::makeFile(card(QStringLiteral("a.jpg")));
    DeviceHost::makeFile(card(QStringLiteral("b.jpg")));
    QVERIFY(runToHandOver());
    const QStringList first = pathsOf(m_run->files());
    QCOMPARE(first.size(), 2);

    QVERIFY(runToHandOver());
    QCOMPARE(pathsOf(m_run->files()), first);
    QCOMPARE(m_run->pendingTree().length(), 2);
}

// The second call comes while the first run is under way and must have no effect.
void tst_BackupRun::runStartedTwiceWalksOnce()
{
    DeviceHost::makeFile(card(QStringLiteral("a.jpg")));
    QSignalSpy handedOver(m_run.get(), &BackupRun::handedOver);
    m_run->importAllFiles();
    m_run->importAllFiles();
    QVERIFY(handedOver.wait(WAIT_MS));
    QCOMPARE(m_run->files().size(), 1);
    // Success is a wait that runs out: a second hand-over has 300 ms to show itself.
    QVERIFY(!handedOver.wait(300));
}

// A documents directory that cannot be had ends the walk with an error: the control turns to
// Failed but stays enabled, the status line is cleared, and the message appears once to the user
// and also in the log.
void tst_BackupRun::walkErrorShowsErrorLabel()
{
    DeviceHost::makeFile(card(QStringLiteral("a.jpg")));
    m_host->setFailure(DeviceHost::Failure::Documents);
    QSignalSpy failed(m_run.get(), &BackupRun::walkFailed);
    QSignalSpy status(m_run.get(), &BackupRun::statusChanged);
    m_run->importAll_clickHandler();
    QVERIFY(failed.wait(WAIT_MS));
    QCOMPARE(m_control->state(), RunControl::RunState::Failed);
    QVERIFY(m_control->isEnabled());
    QVERIFY(status.last().at(0).toString().isNull());
    QCOMPARE(m_presenter->count(), 1);
    // Only the beginning is compared; what follows the colon is left open.
    QVERIFY(m_presenter->last().text.startsWith(
        QStringLiteral("the documents directory is not available: ")));
    QVERIFY(Log::read().contains(QStringLiteral("the documents directory is not available")));

    // A press in the Failed state starts no run. It puts the control back to Ready and sets the
    // stop flag, so it takes one more press to run again.
    m_run->importAll_clickHandler();
    QCOMPARE(m_control->state(), RunControl::RunState::Ready);
    QVERIFY(m_control->isStopped());

    m_host->setFailure(DeviceHost::Failure::None);
    QVERIFY(runToHandOver());
    QCOMPARE(m_run->files().size(), 1);
}

// A load for the cache examines the same files as a backup but records them as known and leaves
// nothing pending. The names carry an ampersand, a quote, angle brackets and accented letters,
// which have to survive being written as XML and read back.
void tst_BackupRun::cacheLoadRecordsEveryExaminedFile()
{
    const QStringList files = {
        DeviceHost::makeFile(card(QStringLiteral("DCIM/Camera/1.jpg"))),
        DeviceHost::makeFile(card(QStringLiteral("Tom & Jerry's.mp4"))),
        DeviceHost::makeFile(m_host->home(QStringLiteral("Documents/r.pdf"))),
        DeviceHost::makeFile(m_host->home(QStringLiteral("Documents/Été à Zürich/Café <1>.JPG"))),
    };
    DeviceHost::makeFile(card(QStringLiteral("skip.heic")));
    QSignalSpy status(m_run.get(), &BackupRun::statusChanged);
    QSignalSpy loaded(m_run.get(), &BackupRun::fileCacheLoaded);
    m_run->importAllFiles(true);
    // Checked straight after the call: unlike in a backup, the button is disabled as soon as the
    // load starts.
    QVERIFY(!m_control->isEnabled());
    QVERIFY(loaded.wait(WAIT_MS));

    QVERIFY(status.contains({QStringLiteral("Loading file cache...")}));
    QVERIFY(namesOneOf(status, QStringLiteral("Added "), files, QStringLiteral(" to cache")));
    QCOMPARE(m_presenter->count(), 1);
    QCOMPARE(m_presenter->last().text, QStringLiteral("Loading of the file cache is complete."));
    QCOMPARE(m_presenter->last().buttons.size(), 1);
    QVERIFY(m_run->files().isEmpty());
    QVERIFY(!m_run->isLoadingFileCache());
    QCOMPARE(m_control->state(), RunControl::RunState::Ready);
    QCOMPARE(m_run->pendingTree().length(), 0);

    QDomElement saved = ProfileParameters().document().isNull()
        ? FileCache::getFileCacheXML().documentElement().firstChildElement()
        : QDomElement();
    QStringList recorded;
    // Each record keeps its path in an "fn" child. The whole list is compared, so the skipped
    // .heic file would be noticed if it had been recorded.
    for (QDomElement f = saved.firstChildElement(); !f.isNull(); f = f.nextSiblingElement()) {
        recorded.append(f.firstChildElement(QStringLiteral("fn")).text());
    }
    QCOMPARE(sorted(recorded), sorted(files));

    // A normal run afterwards finds nothing new.
    QVERIFY(runToHandOver());
    QVERIFY(m_run->files().isEmpty());
}

// A load that is stopped halfway must not replace the cache, since a partial one would stand in
// for the complete one on disk.
void tst_BackupRun::stoppedCacheLoadWritesNothing()
{
    for (int i = 0; i < 200; ++i) {
        DeviceHost::makeFile(card(QStringLiteral("%1.jpg").arg(i)));
    }
    const QString cachePath = m_host->storageFile(FileCache::fileName());
    QFile earlier(cachePath);
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    // An older cache with known bytes, so that a write of any kind shows as a difference.
    earlier.write("<filecache></filecache>\n");
    earlier.close();

    QSignalSpy status(m_run.get(), &BackupRun::statusChanged);
    // One file per tick, so that the stop arrives while most files are still queued.
    m_run->setExamineSlice(0);
    m_run->importAllFiles(true);
    QVERIFY(QTest::qWaitFor(
        [&]() { return status.last().at(0).toString().startsWith(QLatin1String("Added ")); },
        WAIT_MS));
    m_run->importAll_clickHandler();
    QTRY_VERIFY_WITH_TIMEOUT(!m_run->isExamining(), WAIT_MS);
    QCOMPARE(contentOf(cachePath), QByteArray("<filecache></filecache>\n"));
    QCOMPARE(m_presenter->count(), 0);
    // The load counts as unfinished after the stop, and the user gets no message that it is
    // complete.
    QVERIFY(m_run->isLoadingFileCache());
    // The files examined before the stop stay pending, the rest queued, none lost or doubled.
    QVERIFY(!m_run->files().isEmpty());
    QCOMPARE(m_run->files().size() + m_run->filesToProcess().size(), 200);
    // Nor does the end of the program write what the load had gathered, or leave it beside.
    m_run.reset();
    QCOMPARE(contentOf(cachePath), QByteArray("<filecache></filecache>\n"));
    // Looks for neighbours whose names begin with the cache's name and a dot, such as a journal or
    // a temporary file.
    QCOMPARE(QDir(QFileInfo(cachePath).path()).entryList({FileCache::fileName() + QStringLiteral(".*")}),
             QStringList());
}

// The profile can name files to queue in two lists with different rules. Whatever is accepted goes
// to the front of the queue, in the order of the lists.
void tst_BackupRun::captureInitQueuesProfileItems()
{
    const QString emptyFile = DeviceHost::makeFile(card(QStringLiteral("empty.txt")), 0);
    const QString heic = DeviceHost::makeFile(card(QStringLiteral("picture.heic")));
    const QString ignored = DeviceHost::makeFile(card(QStringLiteral("Android/x.jpg")));
    const QString filteredOut = DeviceHost::makeFile(card(QStringLiteral("other.heic")));
    const QString good = DeviceHost::makeFile(card(QStringLiteral("good.jpg")));
    const QString cached = DeviceHost::makeFile(card(QStringLiteral("cached.jpg")));
    m_run->fileCache().reset();
    m_run->fileCache().addToFileCache(FileHandle(cached));
    m_run->fileCache().writeFileCache();

    QDomDocument document = ProfileParameters::getDefaultProfile();
    // Adds a list to the profile as an element named by the key, with one "value" child for each
    // path.
    const auto addList = [&document](const QString &key, const QStringList &values) {
        QDomElement list = document.createElement(key);
        for (const QString &value : values) {
            QDomElement item = document.createElement(QStringLiteral("value"));
            item.appendChild(document.createTextNode(value));
            list.appendChild(item);
        }
        document.documentElement().appendChild(list);
    };
    // This list takes the empty file and the .heic one, which a walk would pass over; the file in
    // an ignored folder and the missing one are refused.
    addList(QStringLiteral("captureQueueItems"),
            {emptyFile, heic, ignored, card(QStringLiteral("missing.jpg"))});
    // Here the walk's rules apply: the .heic file and the one already in the cache are refused,
    // and only good.jpg is left.
    addList(QStringLiteral("importAllCaptureQueueItems"), {filteredOut, good, cached});
    m_profile->setDocument(document);

    m_run->captureInit();
    QCOMPARE(m_run->filesToProcess(), (QStringList{emptyFile, heic, good}));
    m_run->captureInit();
    // Paths already queued are not added by the second call, so the number stays at 3.
    QCOMPARE(m_run->filesToProcess().size(), 3);

    // The next run examines them first.
    QVERIFY(runToHandOver());
    QCOMPARE(pathsOf(m_run->files()).mid(0, 3), (QStringList{emptyFile, heic, good}));
}

// The name is full of characters that XML escapes. The attributes must give them back unchanged,
// neither lost nor escaped twice; "name" is the file name with the path in brackets, "id" the path
// alone.
void tst_BackupRun::treeNodesCarryNameAndPath()
{
    const QString path = DeviceHost::makeFile(card(QStringLiteral("R&D <50%> it's \"ok\".jpg")));
    QVERIFY(runToHandOver());
    QCOMPARE(m_run->pendingTree().length(), 1);
    const QDomElement node = m_run->pendingTree().nodeAt(0);
    QCOMPARE(node.tagName(), QStringLiteral("n"));
    QCOMPARE(node.attribute(QStringLiteral("name")),
             QStringLiteral("R&D <50%> it's \"ok\".jpg (") + path + QStringLiteral(")"));
    QCOMPARE(node.attribute(QStringLiteral("id")), path);
    const QDomElement root = m_run->pendingTree().root();
    QCOMPARE(root.attribute(QStringLiteral("id")), QStringLiteral("Root"));
    QCOMPARE(root.attribute(QStringLiteral("name")), QStringLiteral("Root"));
}

// One run meets four reasons for passing files over, and each has its own count.
void tst_BackupRun::walkCountsWhatItPassesOver()
{
    const QString cached = DeviceHost::makeFile(card(QStringLiteral("old.jpg")));
    m_run->fileCache().reset();
    m_run->fileCache().addToFileCache(FileHandle(cached));
    m_run->fileCache().writeFileCache();
    DeviceHost::makeFile(card(QStringLiteral("a.heic")));
    DeviceHost::makeFile(card(QStringLiteral("b.tmp")));
    DeviceHost::makeFile(card(QStringLiteral("DCIM/.thumbnails/t1.jpg")));
    DeviceHost::makeFile(card(QStringLiteral("DCIM/.thumbnails/t2.jpg")));
    DeviceHost::makeFile(card(QStringLiteral("DCIM/.thumbnails/deeper/t3.jpg")));
    // 1005 files in one folder exceed the limit of 999 by 6, and those 6 are counted rather than
    // dropped silently.
    for (int i = 0; i < 1005; ++i) {
        DeviceHost::makeFile(card(QStringLiteral("many/%1.jpg").arg(i)));
    }

    QVERIFY(runToHandOver());
    const SkipCounts &counts = m_run->skipCounts();
    QCOMPARE(counts.count(SkipReason::AlreadyBackedUp), 1);
    QCOMPARE(counts.count(SkipReason::TypeNotAccepted), 2);
    // The ignored folder's own files; what lies deeper is not looked at.
    QCOMPARE(counts.count(SkipReason::IgnoredFolder), 2);
    QCOMPARE(counts.count(SkipReason::OverRunBound), 1005 - 999);
    QCOMPARE(m_run->files().size(), 999);
    QCOMPARE(m_run->filesTaken(), 999);

    // The next run counts afresh.
    QVERIFY(runToHandOver());
    // Were the counts carried over, the two files of refused types would now make 4.
    QCOMPARE(m_run->skipCounts().count(SkipReason::TypeNotAccepted), 2);
}

// A name that is not valid UTF-8 or holds a control character cannot be recorded, so the file is
// left out, counted and logged, while good.jpg beside it is backed up as usual.
void tst_BackupRun::unreadableNamesAreReportedNotQueued()
{
    const QString good = DeviceHost::makeFile(card(QStringLiteral("good.jpg")));
    const QByteArray folder = QFile::encodeName(card());
    // Names the file system holds as bytes that are not UTF-8, and a control character.
    const auto makeRaw = [](const QByteArray &path) {
        // Goes to the system directly with bytes, because a path passed as a QString could not
        // carry the invalid byte to the file system.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0600);
        const bool written = fd >= 0 && ::write(fd, "12345678", 8) == 8;
        // The close stands first in the condition, so it is carried out even when the write has
        // failed.
        return ::close(fd) == 0 && written;
    };
    QVERIFY(makeRaw(folder + QByteArray("/bad\xff.jpg")));
    QVERIFY(makeRaw(folder + QByteArray("/ctl\x01.jpg")));
    // The literal is split because a hexadecimal escape takes in each hex digit that follows:
    // unsplit, the d of "dir" would become part of it.
    const QByteArray badFolder = folder + QByteArray("/bad\xff" "dir");
    QCOMPARE(::mkdir(badFolder.constData(), 0700), 0);
    QVERIFY(makeRaw(badFolder + QByteArray("/inside.jpg")));

    QVERIFY(runToHandOver());
    QCOMPARE(pathsOf(m_run->files()), QStringList{good});
    // Two files and the folder make 3. The file inside that folder is not counted, as the walk
    // does not enter it.
    QCOMPARE(m_run->skipCounts().count(SkipReason::UnreadableName), 3);
    QCOMPARE(Log::read().count(QStringLiteral("its name cannot be read or recorded")), 3);
    QVERIFY(Log::read().contains(card(QStringLiteral("ctl\x01.jpg"))));
}

void tst_BackupRun::linksLeadOnlyInsideTheWalkedFolders_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("followed");
    QTest::newRow("the file system's root") << "/" << false;
    QTest::newRow("a folder outside the walked folders") << "outside" << false;
    QTest::newRow("a folder inside another walked folder") << "documents" << true;
    // "Documents2" beside the walked "Documents": its path only begins with the walked one's.
    QTest::newRow("a folder beside a walked folder, named like it") << "documents2" << false;
}

// A link on the card is followed only if its target lies in a folder that is walked anyway;
// otherwise it is counted and named in the log.
void tst_BackupRun::linksLeadOnlyInsideTheWalkedFolders()
{
    QFETCH(QString, target);
    QFETCH(bool, followed);
    const QString own = DeviceHost::makeFile(card(QStringLiteral("own.jpg")));
    // The root "/" is used as it stands; the other entries of the table are short names, replaced
    // below by real paths.
    QString targetPath = target;
    if (target == QLatin1String("outside")) {
        targetPath = m_host->fs(QStringLiteral("/elsewhere"));
        DeviceHost::makeFile(targetPath + QStringLiteral("/other.jpg"));
    } else if (target == QLatin1String("documents") || target == QLatin1String("documents2")) {
        // Made in both cases, so that for "Documents2" the walked folder whose path it resembles
        // exists too.
        DeviceHost::makeFolder(m_host->home(QStringLiteral("Documents")));
        targetPath = m_host->home(target == QLatin1String("documents") ? QStringLiteral("Documents/trip")
                                                                       : QStringLiteral("Documents2"));
        DeviceHost::makeFile(targetPath + QStringLiteral("/trip.jpg"));
    }
    QVERIFY(QFile::link(targetPath, card(QStringLiteral("link"))));

    QVERIFY(runToHandOver());
    const QStringList pending = pathsOf(m_run->files());
    QCOMPARE(m_run->skipCounts().count(SkipReason::SkippedLink), followed ? 0 : 1);
    QCOMPARE(Log::read().contains(QStringLiteral("Skipped the link '") + card(QStringLiteral("link"))),
             !followed);
    QVERIFY(pending.contains(own));
    if (followed) {
        QCOMPARE(pending.size(), 2); // the folder once, through one of its two paths
    } else {
        QCOMPARE(pending, QStringList{own});
    }
}

// The rule about links does not hold for the roots themselves: the card is a link here, and it is
// walked and not counted as skipped.
void tst_BackupRun::rootThatIsALinkIsWalked()
{
    // On Android several storage roots are links to the real storage.
    const QString real = m_host->fs(QStringLiteral("/data/media/0"));
    const QString file = DeviceHost::makeFile(real + QStringLiteral("/DCIM/a.jpg"));
    // The parent folder has to exist before the link can be put in it.
    DeviceHost::makeFolder(m_host->fs(QStringLiteral("/storage")));
    QVERIFY(QFile::link(real, card()));

    QVERIFY(runToHandOver());
    // The file is listed under the path through the card, not under the one the link leads to.
    QCOMPARE(pathsOf(m_run->files()), QStringList{card(QStringLiteral("DCIM/a.jpg"))});
    QCOMPARE(m_run->skipCounts().count(SkipReason::SkippedLink), 0);
    QVERIFY(QFileInfo::exists(file));
}

void tst_BackupRun::privateStorageFolderIsNeverWalked()
{
    // On a Linux desktop it lies in the home folder, which "all folders" walks.
    DeviceHost::makeFile(m_host->storageFile(QStringLiteral("vxbackupprofile.xml")));
    DeviceHost::makeFile(m_host->storageFile(QStringLiteral("notes/a.txt")));
    const QString own = DeviceHost::makeFile(card(QStringLiteral("own.jpg")));
    // The storage folder is named outright as a place to walk and must still give nothing. Its
    // notes/a.txt is of a type the walk accepts elsewhere, so it is the folder that keeps it out.
    m_run->addFiles({FileHandle(m_host->storageFile(QString())), FileHandle(card())}, true,
                    &m_run->runMap());
    QCOMPARE(m_run->filesToProcess(), QStringList{own});
}

// Follows records through their two places: each goes to the journal as soon as it is added, and
// the journal is later folded into the cache and removed. So a record is on disk at once, without
// a rewrite of the whole cache each time.
void tst_BackupRun::recordsGoToTheJournalAndTheCacheIsWrittenAtTheEnd()
{
    const QString cachePath = m_host->storageFile(FileCache::fileName());
    const QString journalPath = m_host->storageFile(FileCache::journalName());
    // Identifies the cache file itself: if it were replaced by a new file, the number would
    // normally change even with equal content. It is 0 while there is no file.
    const auto inode = [&cachePath]() {
        struct stat st;
        return ::stat(QFile::encodeName(cachePath).constData(), &st) == 0 ? st.st_ino : 0;
    };
    const QString a = DeviceHost::makeFile(card(QStringLiteral("a.jpg")));
    const QString b = DeviceHost::makeFile(card(QStringLiteral("b.jpg")));
    m_run->readFileCache();

    // Each record is in the journal when the call returns; the cache is not rewritten...
    QVERIFY(m_run->addToFileCache(FileHandle(a)).isNull());
    QVERIFY(contentOf(journalPath).contains("a.jpg"));
    QVERIFY(m_run->addToFileCache(FileHandle(b)).isNull());
    QVERIFY(contentOf(journalPath).contains("b.jpg"));
    QVERIFY(!QFileInfo::exists(cachePath));
    // ...until the end of the save folds the journal into it, once.
    QVERIFY(m_run->writeUnwrittenRecords().isNull());
    QVERIFY(contentOf(cachePath).contains("b.jpg"));
    QVERIFY(!QFileInfo::exists(journalPath));
    const auto written = inode();
    // With nothing unwritten the second call must leave the file alone, which the unchanged number
    // confirms.
    QVERIFY(m_run->writeUnwrittenRecords().isNull());
    QCOMPARE(inode(), written);

    // And at exit.
    const QString d = DeviceHost::makeFile(card(QStringLiteral("d.jpg")));
    QVERIFY(m_run->addToFileCache(FileHandle(d)).isNull());
    // Destroying the run folds in what is still in the journal, without a call to
    // writeUnwrittenRecords().
    m_run.reset();
    QVERIFY(contentOf(cachePath).contains("d.jpg"));
    QVERIFY(!QFileInfo::exists(journalPath));
}


void tst_BackupRun::recordsOfGoneFilesAreDroppedWhetherTheWalkMetThemOrNot_data()
{
    QTest::addColumn<bool>("afterAnotherRun"); // the run's read takes the one before it again
    QTest::newRow("the first run") << false;
    QTest::newRow("a run after another") << true;
}

// A record whose file the walk meets passes that file over; a changed file is sent again; a
// record of a file outside the walked folders stays while its file exists; records of files that
// are gone, inside or outside those folders, leave the cache.
void tst_BackupRun::recordsOfGoneFilesAreDroppedWhetherTheWalkMetThemOrNot()
{
    QFETCH(bool, afterAnotherRun);
    const QString cachePath = m_host->storageFile(FileCache::fileName());
    const QString met = DeviceHost::makeFile(card(QStringLiteral("DCIM/met.jpg")));
    const QString changed = DeviceHost::makeFile(card(QStringLiteral("DCIM/changed.jpg")));
    const QString gone = DeviceHost::makeFile(card(QStringLiteral("DCIM/gone.jpg")));
    const QString outside = DeviceHost::makeFile(m_host->home(QStringLiteral("Photos/outside.jpg")));
    const QString goneOutside = DeviceHost::makeFile(m_host->home(QStringLiteral("Photos/gone.jpg")));
    // Five records to start with: three of files under the card and two of files in a home folder
    // the walk does not visit.
    m_run->fileCache().reset();
    for (const QString &path : {met, changed, gone, outside, goneOutside}) {
        m_run->fileCache().addToFileCache(FileHandle(path));
    }
    QVERIFY(m_run->fileCache().writeFileCache().isNull());
    if (afterAnotherRun) {
        QVERIFY(runToHandOver());
        // The files met are in the cache and unchanged, so the extra run lists nothing; it is
        // there only so that the cache has been read once before.
        QVERIFY(m_run->files().isEmpty());
    }
    QVERIFY(QFile::remove(gone));
    QVERIFY(QFile::remove(goneOutside));
    // Writes the file anew with 20 bytes, so it no longer matches its record.
    DeviceHost::makeFile(changed, 20);

    QVERIFY(runToHandOver());
    QCOMPARE(pathsOf(m_run->files()), QStringList{changed});
    // Two of the five files are gone, which leaves 3. The record of the changed file is among
    // those, although the file is pending again.
    QCOMPARE(m_run->fileCache().recordCount(), 3);
    const QByteArray bytes = contentOf(cachePath);
    for (const QString &path : {met, changed, outside}) {
        QVERIFY2(bytes.contains(path.toUtf8()), qPrintable(path));
    }
    QVERIFY(!bytes.contains(gone.toUtf8()));
    QVERIFY(!bytes.contains(goneOutside.toUtf8()));
}

// The run's walk meets the link, not the file it led to: the record still goes.
void tst_BackupRun::recordOfALinkToAGoneFileIsDropped()
{
    const QString cachePath = m_host->storageFile(FileCache::fileName());
    const QString target = DeviceHost::makeFile(card(QStringLiteral("DCIM/a.jpg")));
    const QString link = card(QStringLiteral("DCIM/link.jpg"));
    const QString kept = DeviceHost::makeFile(card(QStringLiteral("DCIM/kept.jpg")));
    // The record made below is for the link's path, so removing the target leaves a link that
    // leads nowhere.
    QVERIFY(QFile::link(target, link));
    m_run->fileCache().reset();
    m_run->fileCache().addExaminedFile(FileHandle(link));
    m_run->fileCache().addExaminedFile(FileHandle(kept));
    QVERIFY(m_run->fileCache().writeFileCache().isNull());
    QVERIFY(contentOf(cachePath).contains("link.jpg"));
    QVERIFY(QFile::remove(target));

    QVERIFY(runToHandOver());
    // Only the record of kept.jpg remains. It shows that the run drops the one dead record and
    // does not empty the cache.
    QCOMPARE(m_run->fileCache().recordCount(), 1);
    QVERIFY(!contentOf(cachePath).contains("link.jpg"));
    QVERIFY(contentOf(cachePath).contains("kept.jpg"));
}

QTEST_MAIN(tst_BackupRun)
#include "tst_BackupRun.moc"
