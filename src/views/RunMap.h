#pragma once

#include "platform/FileHandle.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

// The map of one backup run. It answers, with one hash lookup each, whether a file is backed
// up or already examined in this run (its identity key), and whether a folder has been walked
// (its identity key followed by "f"). For the upload step it also keeps, per device folder
// path, the folder's entry: the last file examined in it, until the upload step turns it into
// the folder's group.
class RunMap
{
public:
    struct FolderEntry {
        // The examined file (isGroup false: exactly one file), or the upload group's files.
        QList<FileHandle> files;
        bool isGroup = false;
    };

    bool contains(const QString &key) const
    {
        return m_keys.contains(key) || m_cachedKeys.contains(key);
    }
    // A key examined or walked in this run.
    void insert(const QString &key) { m_keys.insert(key); }
    // The keys of the backed-up file cache's records, and their files (cachedFile()), moved in.
    void insertCached(QSet<QString> &&keys, QSet<size_t> &&files)
    {
        if (m_cachedKeys.isEmpty()) {
            m_cachedKeys = std::move(keys);
            m_cachedFiles = std::move(files);
        } else {
            m_cachedKeys.unite(keys);
            m_cachedFiles.unite(files);
        }
    }
    static size_t cachedFile(const QString &key, const QString &nativePath)
    {
        return qHashMulti(0, key, nativePath);
    }
    qsizetype keyCount() const { return m_keys.size() + m_cachedKeys.size(); }
    // Whether the walk passes the file over: its key was examined in this run (the same file
    // reached by another path), or the cache holds a record of this key at this path. Another
    // file elsewhere with the same name, time and size is not backed up by that record: its
    // content may differ.
    bool isBackedUp(const QString &key, const QString &nativePath) const
    {
        return m_keys.contains(key)
            || (m_cachedKeys.contains(key) && m_cachedFiles.contains(cachedFile(key, nativePath)));
    }

    static QString walkedFolderKey(const QString &folderKey) { return folderKey + QLatin1Char('f'); }

    // Device folder native path -> its entry.
    QHash<QString, FolderEntry> &folders() { return m_folders; }
    const QHash<QString, FolderEntry> &folders() const { return m_folders; }

private:
    QSet<QString> m_keys;
    QSet<QString> m_cachedKeys;
    QSet<size_t> m_cachedFiles;
    QHash<QString, FolderEntry> m_folders;
};
