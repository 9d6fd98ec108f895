#pragma once

#include "platform/FileHandle.h"
#include "backup/FileCache.h"
#include "backup/PendingTree.h"
#include "backup/QueuedFiles.h"
#include "backup/RunControl.h"
#include "backup/RunMap.h"
#include "backup/SkipReason.h"
#include "backup/WalkRoots.h"

#include <QDomElement>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <string>

class ProfileParameters;
class QTimer;

// The state and steps of a backup run, without any widget: the run map, the examine queue, the pending list, the tree root that lists the
// pending files, the backed-up file cache and the three timers.
//
// A press of Backup starts a run: 10 ms later the file cache is read into a new run map (or,
// for a cache load, emptied) on a worker thread, while the run waits 250 ms; then the read is
// taken, the device is walked in one step and eligible files are queued, and from then on a
// 10 ms timer examines queued files, each tick until the next is due, listing each in the tree
// and appending it to the pending list. When the queue is empty a normal run
// hands the pending list over to the upload step; a cache load records every examined file in
// the cache instead and writes it once at the end.
class BackupRun : public QObject
{
    Q_OBJECT

public:
    static constexpr int MAX_FILE_LIMIT = 1000;
    static constexpr int LOAD_CACHE_INTERVAL_MS = 10;
    static constexpr int IMPORT_ALL_INTERVAL_MS = 250;
    static constexpr int PROCESS_FILE_INTERVAL_MS = 10;
    // How long one examine tick works before it yields to the event loop: until the next tick
    // is due, so that examining keeps the processor busy; the window draws and answers between
    // any two ticks, since the event loop handles what waits before it runs a due timer.
    static constexpr int EXAMINE_SLICE_MS = PROCESS_FILE_INTERVAL_MS;
    // The status line names an examined file at most this often: faster than that it cannot be
    // read, and every text costs a signal and a new layout of the line.
    static constexpr int FILE_STATUS_INTERVAL_MS = 100;

    using RunState = RunControl::RunState;

    // `control` is the session's run state and stop, which the run sets and reads.
    BackupRun(ProfileParameters &profile, RunControl &control, QObject *parent = nullptr);
    ~BackupRun() override;

    RunControl &control() const { return m_control; }

    // A press of the Backup button: clears the stop; starts a normal run when the state is
    // Ready, otherwise sets it Ready and stops what runs.
    void importAll_clickHandler();
    // Starts a run; with loadFileCache the run fills the file cache instead of listing files
    // for upload. Files still queued or pending from an earlier run take part in this one.
    void importAllFiles(bool loadFileCache = false);
    // After the first successful login (later calls do nothing): queues the profile's
    // "captureQueueItems" (unfiltered) and "importAllCaptureQueueItems" (filtered, not yet
    // backed up, for which it reads the file cache); they are examined by the next run.
    void captureInit();
    // Every end of a run or save: asks for the server-access queue to be emptied
    // (queueClearRequested) and sets the state, enabled.
    void enableButtons(RunState state = RunState::Ready);

    // The backed-up file cache, through the run: reading fills the current run map. A confirmed
    // upload's record is in the cache's journal when addToFileCache() returns (FileCache), and
    // the cache is rewritten with the records of a save once, by writeUnwrittenRecords() at its
    // end (and at the start of a run, and at exit). During a cache load nothing is written until
    // its end, and a load that is stopped writes nothing.
    void readFileCache();
    // A null text, else why the file is not recorded (logged).
    QString addToFileCache(const FileHandle &file);
    // Writes the cache now (reading it first when it is not held). A null text on success,
    // else the reason; a failure is logged and the file keeps its earlier content.
    QString writeFileCache();
    // Before a save: whether the cache can take its records (FileCache::checkWritable).
    QString checkFileCacheWritable();
    // Folds the records added since the cache was written into it (FileCache::foldJournal);
    // nothing while a cache load holds the records. A null text, else the reason (logged): the
    // records then wait in the journal.
    QString writeUnwrittenRecords();
    FileCache &fileCache()
    {
        m_fileCache.finishRead();
        return m_fileCache;
    }
    bool isLoadingFileCache() const { return m_loadFileCache; }

    // The walk: looks at the entries in order and queues every eligible file. With descend,
    // folders among the entries are walked too; with a run map, files pass the file type
    // filter, files whose key the map holds are passed over, and walked folders are marked.
    // Files are counted along each line of descent and at most MAX_FILE_LIMIT - 1 are queued
    // from one folder together with its ancestors' own files. A file whose path is already
    // queued or pending is not queued again.
    void addFiles(const QList<FileHandle> &entries, bool descend = false, RunMap *runMap = nullptr);

    // The run map, once the file cache read of the run's start has filled it.
    RunMap &runMap()
    {
        m_fileCache.finishReadLeavingCheck();
        return m_runMap;
    }
    // The files the current run's walk passed over, by reason (emptied when its walk starts).
    const SkipCounts &skipCounts() const { return m_skipCounts; }
    // The files the current run's walk queued.
    int filesTaken() const { return m_filesTaken; }
    // The examine queue: native paths, in the order found (a file is looked at afresh when it
    // is examined, so the walk's handles are not kept).
    QStringList filesToProcess() const { return m_filesToProcess.nativePaths(); }
    qsizetype filesToProcessCount() const { return m_filesToProcess.size(); }
    // The pending list: examined files not yet uploaded, in order.
    const QList<FileHandle> &files() const { return m_files; }
    // Takes every pending entry with the file's native path off the pending list.
    void removePendingFile(const FileHandle &file);
    // Empties the pending list (and forgets the files a cache load has recorded so far).
    void clearPending();

    // The tree listing the pending files, which the Backup tab displays.
    PendingTree &pendingTree() { return m_pendingTree; }

    // Stops and releases the walk step's timer when it is held (dropping the pending files
    // during the starting state cancels the walk).
    void releaseImportAllTimer();
    bool isExamining() const { return !m_processFileTimer.isNull(); }
    // Tests: how long one examine tick works; 0 examines one file per tick.
    void setExamineSlice(int milliseconds) { m_examineSliceMs = milliseconds; }

signals:
    // The status line's text; a null text empties and hides it.
    void statusChanged(const QString &text);
    // The examine queue of a normal run is empty: the upload step takes over the pending list.
    void handedOver();
    // A cache load has written the cache and shown "Loading of the file cache is complete.".
    void fileCacheLoaded();
    // The walk step failed; the error dialog has been shown.
    void walkFailed(const QString &message);
    // enableButtons ran: the server-access queue is to be emptied.
    void queueClearRequested();
    // A press stopped the run.
    void stopRequested();
    // The write at the end of a cache load failed (the message says why).
    void fileCacheWriteFailed(const QString &message);

private:
    void setStatus(const QString &text);
    // Whether an examined file's name is to be shown now (FILE_STATUS_INTERVAL_MS).
    bool fileStatusDue();

    void startTimer(QPointer<QTimer> &timer, int interval, bool singleShot,
                    void (BackupRun::*step)());
    static void releaseTimer(QPointer<QTimer> &timer);

    void fileCacheTimerListener();
    void importAllTimerListener();
    void processFileTimerEvent();
    // `folder` is the folder of the file examined before in this tick (empty at first).
    void examineFile(const FileHandle &file, QString &folder);
    // A file of a cache load, with the time and size its walk found: recorded as it is.
    void examineLoadedFile(const QueuedFiles::File &file, QByteArray &folderPrefix);
    void keepLoadedPending();
    void finishFileCacheLoad();
    // A cache load that was stopped (or is cut short by the end) writes nothing.
    void dropStoppedLoad();

    struct WalkedFile;
    // Files queued along the current line of descent, and whether the bound was met in the
    // folder being walked.
    struct WalkCount
    {
        int queued = 0;
        bool overBound = false;
    };
    void walkRoots(const QList<FileHandle> &entries, bool descend, RunMap *runMap);
    void walkEntries(const FileHandle::Entries &entries, RunMap *runMap, int count);
    void walkFile(const WalkedFile &file, const FileHandle *root, RunMap *runMap, WalkCount &count);
    void walkEntryFolder(const FileHandle &entry, bool descend, RunMap *runMap,
                         const WalkCount &count, bool listed);
    bool walkFolder(const FileHandle &folder, RunMap *runMap, int count);
    void skipUnreadableName(const QString &nativePath);
    void queueFile(const WalkedFile &file);
    void forgetPath(const QString &path);
    static KeyDigest pathDigest(QByteArrayView nativePath) { return RunMap::digest(nativePath); }

    ProfileParameters &m_profile;
    RunControl &m_control;

    RunMap m_runMap;
    FileCache m_fileCache;
    QueuedFiles m_filesToProcess;
    QList<FileHandle> m_files;
    // The files a cache load has examined and recorded: they count as pending until the load
    // ends, without a file handle each.
    QueuedFiles m_loadedFiles;
    // The digests (RunMap::digest) of the native paths of every file in the examine queue, the
    // pending list or m_loadedFiles.
    QSet<KeyDigest> m_queuedPaths;
    // Device and inode of every folder walked (or being walked) in this run: a folder reached
    // again through another path or a link, or a link back up the line of descent, is not
    // walked a second time.
    QSet<QByteArray> m_walkedFolders;
    // The folders the walk started from: links are followed only to folders inside them.
    WalkRoots m_walkRoots;
    SkipCounts m_skipCounts;
    int m_filesTaken = 0;
    // A cache load's scratch text for a key, kept so that a file costs no allocation.
    std::string m_walkKey;

    PendingTree m_pendingTree;
    bool m_processLoading = false;
    bool m_loadFileCache = false;
    bool m_loaded = false;
    int m_examineSliceMs = EXAMINE_SLICE_MS;
    QElapsedTimer m_fileStatusShown;

    QPointer<QTimer> m_loadCacheTimer;
    QPointer<QTimer> m_importAllTimer;
    QPointer<QTimer> m_processFileTimer;
};
