/*
 * Tracks one server folder per key through its request: add() tells the caller what to do, and
 * created() or failed() hands back the files that waited.
 */
#include "views/ServerFolders.h"

QString ServerFolders::key(const Target &target, const QString &deviceFolder)
{
    // A separator that neither an address, an id nor a path holds.
    const QChar separator(0);
    return target.server + separator + target.queueId + separator + target.typeId + separator
        + deviceFolder;
}

ServerFolders::Need ServerFolders::add(const QString &key, const QList<FileHandle> &files,
                                       QString *folderId)
{
    const auto known = m_folders.find(key);
    if (known == m_folders.end()) {
        m_folders.insert(key, Folder{QString(), files});
        return Need::Request;
    }
    // An empty id means that the request is still out.
    if (!known->id.isEmpty()) {
        *folderId = known->id;
        return Need::Known;
    }
    known->waiting.append(files);
    return Need::Waiting;
}

QList<FileHandle> ServerFolders::created(const QString &key, const QString &folderId)
{
    Folder &folder = m_folders[key];
    folder.id = folderId;
    // Taking the files out leaves the list empty, so they are not handed over twice.
    return std::exchange(folder.waiting, {});
}

QList<FileHandle> ServerFolders::failed(const QString &key)
{
    // Removing the entry makes the next add() return Request again.
    return m_folders.take(key).waiting;
}

QList<FileHandle> ServerFolders::waitingFiles() const
{
    QList<FileHandle> files;
    for (const Folder &folder : m_folders) {
        files.append(folder.waiting);
    }
    return files;
}

void ServerFolders::dropWaiting()
{
    // The entries stay, so created() can still store the id.
    for (Folder &folder : m_folders) {
        folder.waiting.clear();
    }
}
