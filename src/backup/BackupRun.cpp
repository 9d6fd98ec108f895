#include "backup/BackupRun.h"

#include "base/Alert.h"
#include "base/Guard.h"
#include "base/Log.h"
#include "base/ResultCheck.h"
#include "base/XmlText.h"
#include "platform/ExistenceProbe.h"
#include "platform/ProfileParameters.h"
#include "backup/FolderDiscovery.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <exception>

BackupRun::BackupRun(ProfileParameters &profile, RunControl &control, QObject *parent)
    : QObject(parent)
    , m_profile(profile)
    , m_control(control)
{
}

BackupRun::~BackupRun()
{
    // At exit: the records of the last save, if still in the journal alone (a failure is
    // logged).
    dropStoppedLoad();
    writeUnwrittenRecords();
}

void BackupRun::dropStoppedLoad()
{
    if (m_loadFileCache) {
        m_loadFileCache = false;
        m_fileCache.release();
    }
}

void BackupRun::setStatus(const QString &text)
{
    emit statusChanged(text);
}

bool BackupRun::fileStatusDue()
{
    if (m_fileStatusShown.isValid() && m_fileStatusShown.elapsed() < FILE_STATUS_INTERVAL_MS) {
        return false;
    }
    m_fileStatusShown.start();
    return true;
}

void BackupRun::enableButtons(RunState state)
{
    emit queueClearRequested();
    m_control.setState(state, true);
}

void BackupRun::importAll_clickHandler()
{
    m_control.setStopped(false);
    if (m_control.state() == RunState::Ready) {
        importAllFiles(false);
        return;
    }
    // Running or Failed: the steps of the run and of the upload notice the stop the next time
    // they run.
    m_control.setState(RunState::Ready, m_control.isEnabled());
    m_control.setStopped(true);
    emit stopRequested();
}

void BackupRun::importAllFiles(bool loadFileCache)
{
    setStatus(QStringLiteral("Searching for new files..."));
    m_control.setState(RunState::Running, m_control.isEnabled());
    m_fileCache.finishRead(); // an earlier run's read, if still under way, fills the old map
    m_runMap = RunMap();
    dropStoppedLoad();
    // Records of an earlier save not yet written go to the file before it is read again.
    writeUnwrittenRecords();
    m_fileCache.release();
    m_loadFileCache = loadFileCache;
    if (loadFileCache) {
        m_control.setState(RunState::Running, false);
    }
    // A run started while another is still starting replaces it: one walk, not two.
    releaseTimer(m_importAllTimer);
    startTimer(m_loadCacheTimer, LOAD_CACHE_INTERVAL_MS, true, &BackupRun::fileCacheTimerListener);
}

void BackupRun::fileCacheTimerListener()
{
    releaseTimer(m_loadCacheTimer);
    if (m_loadFileCache) {
        m_fileCache.startLoad();
    } else {
        // Read during the pause before the walk, which takes the result.
        m_fileCache.readFileCacheInBackground(m_runMap, FileCache::ExistenceChecks::AfterWalk);
    }
    startTimer(m_importAllTimer, IMPORT_ALL_INTERVAL_MS, true, &BackupRun::importAllTimerListener);
}

void BackupRun::importAllTimerListener()
{
    setStatus(m_loadFileCache ? QStringLiteral("Loading file cache...")
                              : QStringLiteral("Searching for new files..."));
    m_fileCache.finishRead();
    m_pendingTree.ensureRoot();
    try {
        m_control.setEnabled(false);
        const QList<FileHandle> roots =
            FolderDiscovery::candidateRoots(m_profile.getBackupAllFolders());
        m_control.setState(RunState::Running, true);
        m_processLoading = m_loadFileCache;
        m_skipCounts.clear();
        m_filesTaken = 0;
        addFiles(roots, true, &m_runMap);
        if (!m_loadFileCache) {
            m_fileCache.checkRecordsNotMet(m_runMap);
        }
        releaseTimer(m_importAllTimer);
        m_fileStatusShown.invalidate(); // the first file examined is named at once
        if (!m_processFileTimer) {
            startTimer(m_processFileTimer, PROCESS_FILE_INTERVAL_MS, false,
                       &BackupRun::processFileTimerEvent);
        }
    } catch (const std::exception &error) {
        releaseTimer(m_importAllTimer);
        const QString message = QString::fromUtf8(error.what());
        const QString trace = QStringLiteral("Error while searching for new files: ") + message;
        enableButtons(RunState::Failed);
        setStatus(QString());
        Log::write(trace);
        ResultCheck::showErrorDialog(this, message + QStringLiteral(": ") + trace);
        emit walkFailed(message);
    }
}

void BackupRun::processFileTimerEvent()
{
    if (m_filesToProcess.isEmpty()) {
        releaseTimer(m_processFileTimer);
        if (m_processLoading) {
            finishFileCacheLoad();
        } else {
            setStatus(QString());
            enableButtons();
            // The hand-over point: the upload step (saveAll) takes the pending list from here.
            emit handedOver();
        }
        return;
    }
    if (m_control.isStopped()) {
        // Whatever is still queued stays queued: the next run examines it first.
        releaseTimer(m_processFileTimer);
        keepLoadedPending();
        setStatus(QString());
        enableButtons();
        return;
    }

    // A tick examines files for a few milliseconds, then lets the window draw and answer; it
    // leaves the hand-over to the tick that finds the queue empty.
    QElapsedTimer slice;
    slice.start();
    // Queued files come folder by folder: each is looked up relative to its folder. The probe
    // lives for one tick, so that a folder moved meanwhile is not looked into at its old place.
    ExistenceProbe probe;
    QString folder; // the folder of the file examined before, entered in the run map
    QByteArray loadedFolder; // the same for a cache load, as the queue holds it
    do {
        if (m_processLoading) {
            examineLoadedFile(m_filesToProcess.first(), loadedFolder);
        } else {
            examineFile(FileHandle(m_filesToProcess.first().nativePath(), probe), folder);
        }
        m_filesToProcess.removeFirst();
    } while (!m_filesToProcess.isEmpty() && slice.elapsed() < m_examineSliceMs);
}

namespace {
// Whether the native path names an entry directly inside the folder.
bool isDirectlyIn(const QString &path, const QString &folder)
{
    const QChar separator = QDir::separator();
    return !folder.isEmpty() && path.size() > folder.size() + 1 && path.startsWith(folder)
        && path.at(folder.size()) == separator && path.indexOf(separator, folder.size() + 1) < 0;
}
}

void BackupRun::examineFile(const FileHandle &file, QString &folder)
{
    if (!file.exists() || file.isDirectory()) {
        // Vanished since the walk: dropped from the run, never listed.
        forgetPath(file.nativePath());
        return;
    }
    if (fileStatusDue()) {
        setStatus(QStringLiteral("Examining ") + file.name());
    }
    if (!isDirectlyIn(file.nativePath(), folder)) {
        // Files are queued folder by folder: the folder is worked out once for its files.
        folder = file.parentNativePath();
        m_runMap.folders().insert(folder, RunMap::FolderEntry{});
    }
    m_runMap.insert(file.identityKey());
    m_files.append(file);
    m_pendingTree.append(file);
}

void BackupRun::examineLoadedFile(const QueuedFiles::File &file, QByteArray &folderPrefix)
{
    // Recorded with the time and size its walk found a moment ago: looking the file up again
    // would double the system calls of a load, and a record of a file removed since is dropped
    // by the next read of the cache.
    if (fileStatusDue()) {
        setStatus(QStringLiteral("Added ") + QString::fromUtf8(file.name)
                  + QStringLiteral(" to cache"));
    }
    if (QByteArrayView(folderPrefix) != file.folderPrefix) {
        folderPrefix = file.folderPrefix.toByteArray();
        m_runMap.folders().insert(FileHandle(file.nativePath()).parentNativePath(),
                                  RunMap::FolderEntry{});
    }
    std::string &key = m_walkKey;
    key.assign(file.name.data(), size_t(file.name.size()));
    key += std::to_string(file.modificationTime);
    key += std::to_string(file.size);
    m_runMap.insert(RunMap::digest(QByteArrayView(key.data(), qsizetype(key.size()))));
    m_fileCache.addExaminedRecord(file.folderPrefix, file.name, file.modificationTime, file.size);
    m_loadedFiles.append(file);
}

// A cache load that stops leaves the files it examined on the pending list.
void BackupRun::keepLoadedPending()
{
    for (qsizetype i = 0; i < m_loadedFiles.size(); ++i) {
        m_files.append(FileHandle(m_loadedFiles.at(i).nativePath()));
    }
    m_loadedFiles.clear();
}

void BackupRun::finishFileCacheLoad()
{
    const QString error = writeFileCache();
    clearPending();
    m_loadFileCache = false;
    setStatus(QString());
    enableButtons();
    if (!error.isNull()) {
        ResultCheck::showErrorDialog(this, error);
        emit fileCacheWriteFailed(error);
        return;
    }
    Alert::show(QStringLiteral("Loading of the file cache is complete."));
    emit fileCacheLoaded();
}

void BackupRun::captureInit()
{
    if (m_loaded) {
        return;
    }
    m_loaded = true;
    const auto handles = [this](const QString &key) {
        QList<FileHandle> list;
        for (const QString &path : m_profile.getParameterValues(key)) {
            if (!path.isEmpty()) {
                list.append(FileHandle(path));
            }
        }
        return list;
    };
    const QList<FileHandle> filtered = handles(QStringLiteral("importAllCaptureQueueItems"));
    // Only these items take the backed-up test here; without them the run's read is the first,
    // and a large cache is not read and checked twice.
    if (!filtered.isEmpty()) {
        readFileCache();
    }
    addFiles(handles(QStringLiteral("captureQueueItems")));
    addFiles(filtered, false, &m_runMap);
}

void BackupRun::readFileCache()
{
    m_fileCache.readFileCache(m_runMap);
}

QString BackupRun::addToFileCache(const FileHandle &file)
{
    return m_fileCache.addToFileCache(file);
}

QString BackupRun::writeFileCache()
{
    m_fileCache.hold();
    return m_fileCache.writeFileCache();
}

QString BackupRun::checkFileCacheWritable()
{
    return m_fileCache.checkWritable();
}

QString BackupRun::writeUnwrittenRecords()
{
    if (m_loadFileCache) {
        // The load's end writes them, with the uploads recorded meanwhile (in the journal too).
        return QString();
    }
    return m_fileCache.foldJournal();
}

void BackupRun::removePendingFile(const FileHandle &file)
{
    // A path is pending at most once. Uploads end in about the order of the list, so the entry
    // is found near its front.
    const QString path = file.nativePath();
    for (qsizetype i = 0; i < m_files.size(); ++i) {
        if (m_files.at(i).nativePath() == path) {
            m_files.removeAt(i);
            forgetPath(path);
            return;
        }
    }
}

void BackupRun::clearPending()
{
    if (m_filesToProcess.isEmpty()) {
        // Nothing is queued: every path known is a pending one, and all are forgotten at once.
        m_queuedPaths.clear();
        m_files.clear();
        m_loadedFiles.clear();
        return;
    }
    for (const FileHandle &file : std::as_const(m_files)) {
        forgetPath(file.nativePath());
    }
    m_files.clear();
    for (qsizetype i = 0; i < m_loadedFiles.size(); ++i) {
        forgetPath(m_loadedFiles.at(i).nativePath());
    }
    m_loadedFiles.clear();
}

void BackupRun::forgetPath(const QString &path)
{
    m_queuedPaths.remove(pathDigest(path.toUtf8()));
}

void BackupRun::releaseImportAllTimer()
{
    releaseTimer(m_importAllTimer);
}

void BackupRun::startTimer(QPointer<QTimer> &timer, int interval, bool singleShot,
                           void (BackupRun::*step)())
{
    releaseTimer(timer);
    timer = new QTimer(this);
    timer->setInterval(interval);
    timer->setSingleShot(singleShot);
    connect(timer, &QTimer::timeout, this,
            [this, step]() { runGuarded([this, step]() { (this->*step)(); }); });
    timer->start();
}

void BackupRun::releaseTimer(QPointer<QTimer> &timer)
{
    if (timer) {
        timer->stop();
        timer->disconnect();
        timer->deleteLater();
        timer = nullptr;
    }
}
