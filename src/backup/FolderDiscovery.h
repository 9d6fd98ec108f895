#pragma once

#include "platform/FileHandle.h"
#include "backup/WalkRoots.h"

#include <QHash>
#include <QList>
#include <QString>

// Where on the device a backup run looks for files, and which folders it keeps out of. The
// platform's directories, roots and fixed device paths come from the host layer.
//
// Two modes: typical folders (the fixed device roots, the documents and desktop directories and
// the typical subfolders of the home directory) and all folders (the fixed device roots and
// every root directory but the system ones). All-folders mode needs the backupAllFolders
// setting "true" (any case) and is never used on Windows. On a Linux desktop the typical
// folders are the user's XDG folders and all folders are the home folder and the mounted
// removable media; the device paths are not used there.
class FolderDiscovery
{
public:
    static bool isAllFoldersMode(const QString &backupAllFolders);

    // The candidate roots a run walks, in order; some may not exist, some may repeat.
    static QList<FileHandle> candidateRoots(const QString &backupAllFolders);

    // Every candidate root and every admitted folder below it, for the diagnostic listing
    // (which is shown from the end of this list).
    static QList<FileHandle> getFoldersToProcess(const QString &backupAllFolders);
    // That list as the System menu's folder listing writes it: one native path a line, from
    // its end.
    static QStringList foldersToProcessListing(const QString &backupAllFolders);

    // The admitted folders below `folder`, depth first, each folder's subfolders in reverse
    // listing order. `listed` maps the identity key of every folder admitted so far in one
    // listing to its handle: a folder whose key is there is not listed again. A link to a
    // folder that is already on the current line of descent is not followed, nor one that
    // leads outside `roots` (the folder itself when none are given), as in a run's walk.
    static QList<FileHandle> getSubFolders(const FileHandle &folder,
                                           QHash<QString, FileHandle> &listed,
                                           const WalkRoots *roots = nullptr);

    // True when a folder above the entry (parent, grandparent, ... up to the root) has an
    // ignored name; the entry's own name is not tested.
    static bool hasParentToIgnore(const FileHandle &entry);
    // Whether a lower-cased folder name is one that keeps the walk out of everything below it.
    static bool isIgnoredAncestorName(const QString &lowerName);

private:
    enum class Purpose { Run, Listing };
    static QList<FileHandle> candidateRoots(const QString &backupAllFolders, Purpose purpose);
    static void appendTypicalFolders(QList<FileHandle> &roots);
    static void appendRootDirectories(QList<FileHandle> &roots, Purpose purpose);
    static void appendSubFolders(const FileHandle &folder, QHash<QString, FileHandle> &listed,
                                 const WalkRoots &roots, QList<QByteArray> &descent,
                                 QList<FileHandle> &result);
};
