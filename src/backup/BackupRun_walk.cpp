// The walk of a backup run: one step that looks at every candidate root and queues the files
// that are eligible and not yet backed up, counting the files it passes over by reason.
#include "backup/BackupRun.h"

#include "base/Log.h"
#include "platform/Host.h"
#include "backup/FileCache.h"
#include "backup/FileTypeFilter.h"
#include "backup/FolderDiscovery.h"

#include <QDir>
#include <QDirIterator>

namespace {
// A name the file system gave in an encoding that does not decode: Qt puts the replacement
// character in its place, so the decoded name no longer reaches the file.
bool isUndecodable(const FileHandle &entry)
{
    return entry.name().contains(QChar::ReplacementCharacter);
}

QString shown(const FileHandle &entry)
{
    return QStringLiteral("'") + entry.nativePath() + QStringLiteral("'");
}
}

void BackupRun::addFiles(const QList<FileHandle> &entries, bool descend, RunMap *runMap)
{
    m_walkedFolders.clear();
    // The profile and the file cache are not the user's files (and the profile can hold the
    // protected password): the walk never enters the private storage folder, which lies in the
    // home folder on a Linux desktop.
    const QByteArray storage = FileHandle(Host::instance().storageDirectory()).fileId();
    if (!storage.isEmpty()) {
        m_walkedFolders.insert(storage);
    }
    m_walkRoots = descend ? WalkRoots(entries) : WalkRoots();
    m_pendingTree.ensureRoot();
    walk(entries, descend, runMap, 0, false);
}

// Looks at the entries in order. `count` is the number of files queued along the line of
// descent so far; it is not carried back to the caller. With `ancestorsChecked` the entries
// share one parent whose own name and ancestors have been found not to be ignored; without it
// the entries are the roots the walk starts from.
void BackupRun::walk(const QList<FileHandle> &entries, bool descend, RunMap *runMap, int count,
                     bool ancestorsChecked)
{
    // Once the bound is met, the rest of this folder waits for another run: its files are only
    // counted, its subfolders not entered.
    bool overBound = false;
    for (const FileHandle &entry : entries) {
        if (!entry.exists()) {
            if (isUndecodable(entry)) {
                skipUnreadableName(entry);
            }
            continue;
        }
        if (!FileCache::canRecord(entry.name())) {
            skipUnreadableName(entry);
            continue;
        }
        const bool folder = entry.isDirectory();
        if (runMap && !folder && !FileTypeFilter::accepts(entry)) {
            m_skipCounts.add(SkipReason::TypeNotAccepted);
            continue;
        }
        if (!ancestorsChecked && FolderDiscovery::hasParentToIgnore(entry)) {
            if (!folder) {
                m_skipCounts.add(SkipReason::IgnoredFolder);
            }
            continue;
        }
        const QString key = entry.identityKey();
        if (!folder) {
            if (runMap && runMap->isBackedUp(key, entry.nativePath())) {
                m_skipCounts.add(SkipReason::AlreadyBackedUp);
                continue;
            }
            if (m_queuedPaths.contains(entry.nativePath())) {
                // Left pending by an earlier run, it is listed once; for the save it counts as
                // examined again, so its folder gets a new server folder like the new files'.
                if (runMap) {
                    runMap->folders().insert(entry.parentNativePath(), RunMap::FolderEntry{});
                }
                continue;
            }
            if (overBound || ++count >= MAX_FILE_LIMIT) {
                overBound = true;
                m_skipCounts.add(SkipReason::OverRunBound);
                continue;
            }
            queueFile(entry);
            if (runMap) {
                ++m_filesTaken;
            }
            continue;
        }
        if (!descend || overBound) {
            continue;
        }
        if (ancestorsChecked && m_walkRoots.isLinkOutside(entry)) {
            m_skipCounts.add(SkipReason::SkippedLink);
            Log::write(QStringLiteral("Skipped the link ") + shown(entry)
                       + QStringLiteral(": it leads to '")
                       + QDir::toNativeSeparators(entry.info().symLinkTarget())
                       + QStringLiteral("', outside the folders being backed up."));
            continue;
        }
        const QString walkedKey = RunMap::walkedFolderKey(key);
        if (runMap && runMap->contains(walkedKey)) {
            continue;
        }
        if (walkFolder(entry, runMap, count) && runMap) {
            runMap->insert(walkedKey);
        }
    }
}

// Walks the folder's listing; false when it was not walked (unreadable, or reached before).
bool BackupRun::walkFolder(const FileHandle &folder, RunMap *runMap, int count)
{
    const QByteArray id = folder.fileId();
    if (!id.isEmpty()) {
        if (m_walkedFolders.contains(id)) {
            return false; // walked already through another path, or a link back up the line
        }
        m_walkedFolders.insert(id);
    }
    if (FolderDiscovery::isIgnoredAncestorName(folder.name().toLower())) {
        // Everything inside is ignored. Its own files are counted; what lies deeper is not
        // looked at.
        QDirIterator files(folder.info().filePath(), QDir::Files | QDir::Hidden | QDir::System);
        int ignored = 0;
        for (; files.hasNext(); files.next()) {
            ++ignored;
        }
        m_skipCounts.add(SkipReason::IgnoredFolder, ignored);
        return true;
    }
    bool readable = false;
    const QList<FileHandle> listing = folder.listing(&readable);
    if (readable) {
        walk(listing, true, runMap, count, true);
    } else {
        m_skipCounts.add(SkipReason::UnreadableFolder);
        Log::write(QStringLiteral("Skipped the folder ") + shown(folder)
                   + (folder.info().isReadable() && folder.info().isExecutable()
                          ? QStringLiteral(": it cannot be read.")
                          : QStringLiteral(": it cannot be read (no permission).")));
    }
    return readable;
}

void BackupRun::skipUnreadableName(const FileHandle &entry)
{
    m_skipCounts.add(SkipReason::UnreadableName);
    Log::write(QStringLiteral("Skipped ") + shown(entry)
               + QStringLiteral(": its name cannot be read or recorded (it is not valid UTF-8 or "
                                "holds control characters), so it is not backed up."));
}

void BackupRun::queueFile(const FileHandle &file)
{
    const QString path = file.nativePath();
    m_filesToProcess.append(path);
    m_queuedPaths.insert(path);
}
