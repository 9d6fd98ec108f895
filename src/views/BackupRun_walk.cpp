// The walk of a backup run: one step that looks at every candidate root and queues the files
// that are eligible and not yet backed up.
#include "views/BackupRun.h"

#include "views/FileTypeFilter.h"
#include "views/FolderDiscovery.h"

void BackupRun::addFiles(const QList<FileHandle> &entries, bool descend, RunMap *runMap)
{
    m_walkedFolders.clear();
    ensureTreeRoot();
    walk(entries, descend, runMap, 0, false);
}

// Looks at the entries in order. `count` is the number of files queued along the line of
// descent so far; it is not carried back to the caller. With `ancestorsChecked` the entries
// share one parent whose own name and ancestors have been found not to be ignored.
void BackupRun::walk(const QList<FileHandle> &entries, bool descend, RunMap *runMap, int count,
                     bool ancestorsChecked)
{
    for (const FileHandle &entry : entries) {
        if (!entry.exists()) {
            continue;
        }
        const bool folder = entry.isDirectory();
        if (runMap && !folder && !FileTypeFilter::accepts(entry)) {
            continue;
        }
        if (!ancestorsChecked && FolderDiscovery::hasParentToIgnore(entry)) {
            continue;
        }
        const QString key = entry.identityKey();
        if (!folder) {
            if ((runMap && runMap->contains(key)) || m_queuedPaths.contains(entry.nativePath())) {
                continue;
            }
            if (++count >= MAX_FILE_LIMIT) {
                break; // the rest of this folder, subfolders included, waits for another run
            }
            queueFile(entry);
            continue;
        }
        if (!descend) {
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
        return true; // everything inside is ignored
    }
    bool readable = false;
    const QList<FileHandle> listing = folder.listing(&readable);
    if (readable) {
        walk(listing, true, runMap, count, true);
    }
    return readable;
}

void BackupRun::queueFile(const FileHandle &file)
{
    m_filesToProcess.append(file);
    m_queuedPaths.insert(file.nativePath());
}
