/*
 * Works out which folders a backup run walks and builds the diagnostic listing of them.
 * candidateRoots takes the user's own folders on a Linux desktop, and otherwise the fixed paths
 * followed by typical folders or root directories. getFoldersToProcess adds the admitted folders
 * below those roots, sharing one map of listed folders across all of them. That list is built back
 * to front, so foldersToProcessListing reads it from its end. hasParentToIgnore is a separate test
 * on the names above a single entry.
 */
#include "backup/FolderDiscovery.h"

#include "base/Log.h"
#include "platform/Host.h"

#include <QDir>
#include <QSet>

#include <exception>

namespace {
// Always the first candidates, in this order, whether or not they exist.
const char *const FIXED_ROOTS[] = {
    "/storage/external_SD",
    "/storage/external_SD/DCIM",
    "/storage/external_SD/DCIM/Camera",
    "/storage/sdcard0",
};

bool isTypicalFolderName(const QString &lowerName)
{
    static const QSet<QString> names = {
        QStringLiteral("my pictures"), QStringLiteral("my videos"), QStringLiteral("downloads"),
        QStringLiteral("links"),       QStringLiteral("favorites"), QStringLiteral("contacts"),
        QStringLiteral("videos"),      QStringLiteral("my music"),  QStringLiteral("music"),
        QStringLiteral("cookies"),     QStringLiteral("pictures"),  QStringLiteral("saved games"),
        QStringLiteral("templates"),   QStringLiteral("movies"),    QStringLiteral("public"),
        QStringLiteral("sites"),
    };
    return names.contains(lowerName);
}

// The system folders: never a candidate root in all-folders mode, and never listed (nor their
// children) in the diagnostic listing. The listing's root step keeps "vendor".
bool isSystemName(const QString &lowerName, bool withVendor = true)
{
    static const QSet<QString> names = {
        QStringLiteral("proc"),    QStringLiteral("sys"), QStringLiteral("system"),
        QStringLiteral("android"), QStringLiteral("d"),   QStringLiteral("etc"),
    };
    return names.contains(lowerName) || (withVendor && lowerName == QLatin1String("vendor"));
}

QString lowerName(const FileHandle &handle)
{
    return handle.name().toLower();
}
}

bool FolderDiscovery::isAllFoldersMode(const QString &backupAllFolders)
{
    // The setting is compared without trimming, so "TRUE" turns the mode on, while " true", "1" or
    // an empty string leave the typical folders.
    return backupAllFolders.toLower() == QLatin1String("true")
        && !Host::instance().osDescription().toLower().contains(QLatin1String("windows"));
}

QList<FileHandle> FolderDiscovery::candidateRoots(const QString &backupAllFolders)
{
    return candidateRoots(backupAllFolders, Purpose::Run);
}

QList<FileHandle> FolderDiscovery::candidateRoots(const QString &backupAllFolders, Purpose purpose)
{
    QList<FileHandle> roots;
    const Host &host = Host::instance();
    if (host.isLinuxDesktop()) {
        // The user's own files only: every root of the file system would take the walk into
        // /usr, /proc, /dev and other users' folders.
        const QStringList folders = isAllFoldersMode(backupAllFolders)
            ? QStringList{host.homeDirectory()} + host.removableMediaDirectories()
            : host.userFolders();
        for (const QString &folder : folders) {
            roots.append(FileHandle(folder));
        }
        return roots;
    }
    for (const char *fixedRoot : FIXED_ROOTS) {
        roots.append(FileHandle(host.devicePath(QString::fromLatin1(fixedRoot))));
    }
    if (isAllFoldersMode(backupAllFolders)) {
        appendRootDirectories(roots, purpose);
    } else {
        appendTypicalFolders(roots);
    }
    return roots;
}

void FolderDiscovery::appendTypicalFolders(QList<FileHandle> &roots)
{
    const Host &host = Host::instance();
    const QString documents = host.documentsDirectory();
    if (!documents.isEmpty()) {
        roots.append(FileHandle(documents));
    }
    // An exception from the desktop lookup is caught here and not in the caller, so the home
    // subfolders below are still gathered.
    try {
        const QString desktop = host.desktopDirectory();
        if (desktop.isEmpty()) {
            Log::write(QStringLiteral("The desktop directory is not available."));
        } else {
            roots.append(FileHandle(desktop));
        }
    } catch (const std::exception &error) {
        Log::write(QString::fromUtf8(error.what()));
    }
    const QString homePath = host.homeDirectory();
    if (homePath.isEmpty()) {
        return;
    }
    bool readable = false;
    const QList<FileHandle> entries = FileHandle(homePath).listing(&readable);
    if (!readable) {
        Log::write(QStringLiteral("Cannot list the home directory '")
                   + QDir::toNativeSeparators(homePath) + QStringLiteral("'."));
        return;
    }
    // Entries are taken from the last to the first: a home directory listed as Downloads, Music,
    // notes gives the roots Music, Downloads.
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (it->isDirectory() && isTypicalFolderName(lowerName(*it))) {
            roots.append(*it);
        }
    }
}

void FolderDiscovery::appendRootDirectories(QList<FileHandle> &roots, Purpose purpose)
{
    const Host &host = Host::instance();
    QStringList rootPaths;
    try {
        rootPaths = host.rootDirectories();
    } catch (const std::exception &error) {
        // The list keeps what it has gathered.
        Log::write(QString::fromUtf8(error.what()));
        return;
    }
    bool haveStorage = false;
    bool haveMnt = false;
    for (auto it = rootPaths.crbegin(); it != rootPaths.crend(); ++it) {
        const FileHandle root(*it);
        const QString name = lowerName(root);
        // The flags below are set only for roots that pass this test, so a "storage" root that is
        // not a directory still leaves the fixed path to be checked.
        if (!root.isDirectory() || name.isEmpty() || isSystemName(name, purpose == Purpose::Run)) {
            continue;
        }
        roots.append(root);
        haveStorage = haveStorage || name == QLatin1String("storage");
        haveMnt = haveMnt || name == QLatin1String("mnt");
    }
    // `present` means that the loop already added a root of that name; nothing is appended then,
    // which keeps the folder from being a root twice. Otherwise the path must exist.
    const auto appendIfPresent = [&](bool present, const char *fixedPath) {
        const FileHandle folder(host.devicePath(QString::fromLatin1(fixedPath)));
        if (!present && folder.exists()) {
            roots.append(folder);
        }
    };
    appendIfPresent(haveStorage, "/storage");
    appendIfPresent(haveMnt, "/mnt");
}

// For roots A and B the result is B, B's subfolders reversed, A, A's subfolders reversed. Read
// from the end this gives A's subfolders, A, B's subfolders, B: the roots in candidate order, each
// after its subfolders.
QList<FileHandle> FolderDiscovery::getFoldersToProcess(const QString &backupAllFolders)
{
    const QList<FileHandle> roots = candidateRoots(backupAllFolders, Purpose::Listing);
    QList<FileHandle> result;
    // Only subfolders enter this map, not the roots. The last root is handled first, so what lies
    // in DCIM/Camera is listed under that root and not again under DCIM.
    QHash<QString, FileHandle> listed;
    const WalkRoots walkRoots(roots);
    for (auto root = roots.crbegin(); root != roots.crend(); ++root) {
        result.append(*root);
        const QList<FileHandle> subFolders = getSubFolders(*root, listed, &walkRoots);
        for (auto it = subFolders.crbegin(); it != subFolders.crend(); ++it) {
            result.append(*it);
        }
    }
    return result;
}

QList<FileHandle> FolderDiscovery::getSubFolders(const FileHandle &folder,
                                                 QHash<QString, FileHandle> &listed,
                                                 const WalkRoots *roots)
{
    QList<FileHandle> result;
    // The line of descent starts with the folder itself, so a link straight back to it is caught
    // as well.
    QList<QByteArray> descent{folder.fileId()};
    appendSubFolders(folder, listed, roots ? *roots : WalkRoots({folder}), descent, result);
    return result;
}

void FolderDiscovery::appendSubFolders(const FileHandle &folder,
                                       QHash<QString, FileHandle> &listed,
                                       const WalkRoots &roots, QList<QByteArray> &descent,
                                       QList<FileHandle> &result)
{
    if (!folder.isDirectory()) {
        return;
    }
    const QList<FileHandle> entries = folder.listing();
    // The recursion does not enter a system-named folder, so this is true only for a starting
    // folder, such as the "vendor" root, which is listed with nothing below it.
    const bool parentExcluded = isSystemName(lowerName(folder));
    for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) {
        if (!entry->isDirectory()) {
            continue;
        }
        const QString key = entry->identityKey();
        if (listed.contains(key) || parentExcluded || isSystemName(lowerName(*entry))) {
            continue;
        }
        const QByteArray id = entry->fileId();
        // Empty ids are not compared, as two folders without one would look the same. With a
        // descent of [a, b], a link in b that has the id of a is skipped.
        if ((!id.isEmpty() && descent.contains(id)) || roots.isLinkOutside(*entry)) {
            continue; // a link back up the line of descent, or out of the walked folders
        }
        result.append(*entry);
        listed.insert(key, *entry);
        // Pushed even when the id is empty, so that removeLast below takes off this entry's own id
        // and not its parent's.
        descent.append(id);
        appendSubFolders(*entry, listed, roots, descent, result);
        descent.removeLast();
    }
}

// Wider than isSystemName: the names in the set must match whole, so "d" is ignored and "docs" is
// not, while "thumbnail" and "cache" count anywhere in the name, as in "webcache2".
bool FolderDiscovery::isIgnoredAncestorName(const QString &lowerName)
{
    static const QSet<QString> names = {
        QStringLiteral(".thumbnails"),  QStringLiteral(".plugins"),
        QStringLiteral(".metadata"),    QStringLiteral("com.android.gallery3d"),
        QStringLiteral("com.android.browser"), QStringLiteral("proc"),
        QStringLiteral("sys"),          QStringLiteral("system"),
        QStringLiteral("android"),      QStringLiteral("d"),
        QStringLiteral("tasks"),        QStringLiteral("vendor"),
        QStringLiteral("etc"),
    };
    return names.contains(lowerName) || lowerName.contains(QLatin1String("thumbnail"))
        || lowerName.contains(QLatin1String("cache"));
}

// Climbs from the parent and stops at the first ignored name. For /storage/Android/data/x.jpg it
// tests "data", then "android", and returns true; for /home/u/cache.txt it tests only "u" and
// "home" and returns false.
bool FolderDiscovery::hasParentToIgnore(const FileHandle &entry)
{
    for (FileHandle ancestor = entry.parent(); !ancestor.isNull(); ancestor = ancestor.parent()) {
        const QString name = lowerName(ancestor);
        if (!name.isEmpty() && isIgnoredAncestorName(name)) {
            return true;
        }
    }
    return false;
}

QStringList FolderDiscovery::foldersToProcessListing(const QString &backupAllFolders)
{
    const QList<FileHandle> folders = getFoldersToProcess(backupAllFolders);
    QStringList lines;
    lines.reserve(folders.size());
    for (auto folder = folders.crbegin(); folder != folders.crend(); ++folder) {
        lines.append(folder->nativePath());
    }
    return lines;
}
