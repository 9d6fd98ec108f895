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

    bool contains(const QString &key) const { return m_keys.contains(key); }
    void insert(const QString &key) { m_keys.insert(key); }
    // Adds every key of the set (moving it when this map holds no key yet).
    void insertAll(QSet<QString> &&keys)
    {
        if (m_keys.isEmpty()) {
            m_keys = std::move(keys);
        } else {
            m_keys.unite(keys);
        }
    }
    qsizetype keyCount() const { return m_keys.size(); }

    static QString walkedFolderKey(const QString &folderKey) { return folderKey + QLatin1Char('f'); }

    // Device folder native path -> its entry.
    QHash<QString, FolderEntry> &folders() { return m_folders; }
    const QHash<QString, FolderEntry> &folders() const { return m_folders; }

private:
    QSet<QString> m_keys;
    QHash<QString, FolderEntry> m_folders;
};
