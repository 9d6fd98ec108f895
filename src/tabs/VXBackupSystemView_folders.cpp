/*
 * Lists the native paths of the folders discovered for a backup setting, in the reverse of the
 * order FolderDiscovery returns them.
 */
#include "tabs/VXBackupSystemView.h"

#include "backup/FolderDiscovery.h"

QStringList VXBackupSystemView::foldersToProcessListing(const QString &backupAllFolders)
{
    const QList<FileHandle> folders = FolderDiscovery::getFoldersToProcess(backupAllFolders);
    QStringList lines;
    lines.reserve(folders.size());
    for (auto folder = folders.crbegin(); folder != folders.crend(); ++folder) {
        lines.append(folder->nativePath());
    }
    return lines;
}
