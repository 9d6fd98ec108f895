// The walk of a backup run: one step that looks at every candidate root and queues the files
// that are eligible and not yet backed up, counting the files it passes over by reason.
#include "backup/BackupRun.h"

#include "base/Log.h"
#include "platform/Host.h"
#include "backup/FileCache.h"
#include "backup/FileLookupKey.h"
#include "backup/FileTypeFilter.h"
#include "backup/FolderDiscovery.h"

#include <QDir>
#include <QDirIterator>

namespace {
// A name the file system gave in an encoding that does not decode: Qt puts the replacement
// character in its place, so the decoded name no longer reaches the file.
bool isUndecodable(const QString &name)
{
    return name.contains(QChar::ReplacementCharacter);
}

QString shown(const QString &nativePath)
{
    return QStringLiteral("'") + nativePath + QStringLiteral("'");
}
}

// A file met by the walk, as the listing gave it: the name and the native path in UTF-8 (with the
// numbers, as the run map looks the file up), its time and size.
struct BackupRun::WalkedFile
{
    const FileLookupKey &lookup;
    qint64 modificationTime = 0;
    qint64 size = 0;
    QByteArrayView name() const { return lookup.name(); }
    QByteArrayView nativePath() const { return lookup.nativePath(); }
};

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
    walkRoots(entries, descend, runMap);
}

// The entries the walk starts from: their ancestors are checked for ignored names, and any of
// them may be a file.
void BackupRun::walkRoots(const QList<FileHandle> &entries, bool descend, RunMap *runMap)
{
    WalkCount count;
    for (const FileHandle &entry : entries) {
        if (!entry.exists()) {
            if (isUndecodable(entry.name())) {
                skipUnreadableName(entry.nativePath());
            }
            continue;
        }
        if (!entry.isDirectory()) {
            const QByteArray path = entry.nativePath().toUtf8();
            const qsizetype nameSize = entry.name().toUtf8().size();
            FileLookupKey file;
            file.setFolder(QByteArrayView(path).chopped(nameSize));
            file.setFile(QByteArrayView(path).last(nameSize), entry.modificationTime(), entry.size());
            walkFile({file, entry.modificationTime(), entry.size()}, &entry, runMap, count);
        } else if (!FileCache::canRecord(entry.name())) {
            skipUnreadableName(entry.nativePath());
        } else if (!FolderDiscovery::hasParentToIgnore(entry)) {
            walkEntryFolder(entry, descend, runMap, count, false);
        }
    }
}

// Looks at a folder's entries in order. `count` is the number of files queued along the line of
// descent so far; it is not carried back to the caller. The folder's own name and ancestors have
// been found not to be ignored.
void BackupRun::walkEntries(const FileHandle::Entries &entries, RunMap *runMap, int count)
{
    WalkCount counted{count, false};
    // The folder's part of every file's text, set once for the folder.
    FileLookupKey file;
    file.setFolder(entries.nativePrefix());
    for (qsizetype i = 0; i < entries.count(); ++i) {
        const QByteArrayView name = entries.name(i);
        if (!entries.exists(i)) {
            const QString decoded = QString::fromUtf8(name);
            if (isUndecodable(decoded)) {
                skipUnreadableName(QString::fromUtf8(entries.nativePrefix()) + decoded);
            }
            continue;
        }
        if (entries.isDirectory(i)) {
            if (!FileCache::canRecord(name)) {
                skipUnreadableName(entries.handle(i).nativePath());
            } else {
                walkEntryFolder(entries.handle(i), true, runMap, counted, true);
            }
            continue;
        }
        file.setFile(name, entries.modificationTime(i), entries.size(i));
        walkFile({file, entries.modificationTime(i), entries.size(i)}, nullptr, runMap, counted);
    }
}

// One file; `root` is its handle when it is one of the entries the walk starts from. Most files
// of a backed-up device are passed over here without a text or a handle being made for them.
void BackupRun::walkFile(const WalkedFile &file, const FileHandle *root, RunMap *runMap,
                         WalkCount &count)
{
    if (!FileCache::canRecord(file.name())) {
        skipUnreadableName(QString::fromUtf8(file.nativePath()));
        return;
    }
    if (runMap && !FileTypeFilter::accepts(file.name(), file.size)) {
        m_skipCounts.add(SkipReason::TypeNotAccepted);
        return;
    }
    if (root && FolderDiscovery::hasParentToIgnore(*root)) {
        m_skipCounts.add(SkipReason::IgnoredFolder);
        return;
    }
    if (runMap && runMap->isBackedUp(file.lookup)) {
        m_skipCounts.add(SkipReason::AlreadyBackedUp);
        return;
    }
    if (m_queuedPaths.contains(pathDigest(file.nativePath()))) {
        // Left pending by an earlier run, it is listed once; for the save it counts as
        // examined again, so its folder gets a new server folder like the new files'.
        if (runMap) {
            runMap->folders().insert(FileHandle(QString::fromUtf8(file.nativePath())).parentNativePath(),
                                     RunMap::FolderEntry{});
        }
        return;
    }
    if (count.overBound || ++count.queued >= MAX_FILE_LIMIT) {
        count.overBound = true;
        m_skipCounts.add(SkipReason::OverRunBound);
        return;
    }
    queueFile(file);
    if (runMap) {
        ++m_filesTaken;
    }
}

// A folder among the entries: walked when descending, unless it was walked before in this run.
// `listed`: met in a folder's listing (not one the walk starts from).
void BackupRun::walkEntryFolder(const FileHandle &entry, bool descend, RunMap *runMap,
                                const WalkCount &count, bool listed)
{
    // Once the bound is met, the rest of the folder waits for another run: its files are only
    // counted, its subfolders not entered.
    if (!descend || count.overBound) {
        return;
    }
    if (listed && m_walkRoots.isLinkOutside(entry)) {
        m_skipCounts.add(SkipReason::SkippedLink);
        Log::write(QStringLiteral("Skipped the link ") + shown(entry.nativePath())
                   + QStringLiteral(": it leads to '")
                   + QDir::toNativeSeparators(entry.info().symLinkTarget())
                   + QStringLiteral("', outside the folders being backed up."));
        return;
    }
    const QString walkedKey = RunMap::walkedFolderKey(entry.identityKey());
    if (runMap && runMap->contains(walkedKey)) {
        return;
    }
    if (walkFolder(entry, runMap, count.queued) && runMap) {
        runMap->insertWalkedFolder(walkedKey);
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
    const FileHandle::Entries entries = folder.entries(&readable);
    if (readable) {
        walkEntries(entries, runMap, count);
    } else {
        m_skipCounts.add(SkipReason::UnreadableFolder);
        Log::write(QStringLiteral("Skipped the folder ") + shown(folder.nativePath())
                   + (folder.info().isReadable() && folder.info().isExecutable()
                          ? QStringLiteral(": it cannot be read.")
                          : QStringLiteral(": it cannot be read (no permission).")));
    }
    return readable;
}

void BackupRun::skipUnreadableName(const QString &nativePath)
{
    m_skipCounts.add(SkipReason::UnreadableName);
    Log::write(QStringLiteral("Skipped ") + shown(nativePath)
               + QStringLiteral(": its name cannot be read or recorded (it is not valid UTF-8 or "
                                "holds control characters), so it is not backed up."));
}

void BackupRun::queueFile(const WalkedFile &file)
{
    const QByteArrayView path = file.nativePath();
    m_filesToProcess.append(path.chopped(file.name().size()), file.name(), file.modificationTime,
                            file.size);
    m_queuedPaths.insert(pathDigest(path));
}
