#pragma once

#include "backup/DigestTable.h"
#include "backup/FileLookupKey.h"
#include "backup/KeyDigest.h"

#include <QBitArray>
#include <QByteArrayView>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QStringView>

// The map of one backup run. It answers, with one hash lookup each, whether a file is backed
// up or already examined in this run (its identity key), and whether a folder has been walked
// (its identity key followed by "f"). For the upload step it also keeps, per device folder
// path, whether a save has grouped the folder's files: a folder with files examined in this run
// gets one new server folder from the first save that sends them; what is still pending of it
// at a later save goes into that save's folder named with the batch name. Keys are held as
// their digests.
class RunMap
{
public:
    struct FolderEntry {
        bool grouped = false;
    };

    // Keys and files are digested as UTF-8, the form in which the walk meets names and the file
    // cache stores them, so that neither converts them to do so.
    static KeyDigest digest(QByteArrayView key)
    {
        return {qHash(key, seeds().first), qHash(key, seeds().second)};
    }
    static KeyDigest digest(QStringView key) { return digest(QByteArrayView(key.toUtf8())); }
    // A file by its path, time and size, in one pass over the text. The seeds take in the
    // path's length: "a1" with "23" is not "a12" with "3".
    static KeyDigest digest(const FileLookupKey &file)
    {
        const size_t length = size_t(file.pathSize());
        return {qHash(file.text(), seeds().first ^ length), qHash(file.text(), seeds().second ^ length)};
    }

    // A key examined in this run, or a folder walked in it.
    bool contains(const QString &key) const { return contains(digest(key)); }
    bool contains(const KeyDigest &key) const
    {
        return m_keys.contains(key) || m_walkedFolders.contains(key);
    }
    // A key examined in this run.
    void insert(const QString &key) { insert(digest(key)); }
    void insert(const KeyDigest &key) { m_keys.insert(key); }
    // A folder walked in this run, by its key followed by "f".
    void insertWalkedFolder(const QString &key) { m_walkedFolders.insert(digest(key)); }
    // The digests of the backed-up file cache's records (each record's path, time and size),
    // before a walk: records met by an earlier walk count as not met again.
    void insertCached(const DigestTable &files)
    {
        m_cachedFiles.unite(files);
        m_metSlots = QBitArray();
        m_metCount = 0;
    }
    qsizetype cachedFileCount() const { return m_cachedFiles.size(); }
    // Whether the walk passes the file over: its key was examined in this run (the same file
    // reached by another path), or the cache holds a record of this file at this path with
    // this time and size. Another file elsewhere with the same name, time and size is not
    // backed up by that record: its content may differ.
    // A record that passes a file over is kept as met: its file exists, as the walk has just seen.
    bool isBackedUp(const FileLookupKey &file)
    {
        if (!m_keys.isEmpty() && m_keys.contains(digest(file.identityKey()))) {
            return true;
        }
        const qsizetype slot = m_cachedFiles.isEmpty() ? -1 : m_cachedFiles.find(digest(file));
        if (slot < 0) {
            return false;
        }
        markMet(slot);
        return true;
    }
    // The same for a file given by its identity key and native path.
    bool isBackedUp(const QString &key, const QString &nativePath)
    {
        const QByteArray path = nativePath.toUtf8();
        const QByteArray keyText = key.toUtf8();
        FileLookupKey file;
        file.setRecord(path, {}, {});
        if (!keyText.startsWith(file.name())) {
            return m_keys.contains(digest(keyText)); // a key of another name: no record matches
        }
        file.setRecord(path, QByteArrayView(keyText).sliced(file.name().size()), {});
        return isBackedUp(file);
    }
    // Whether isBackedUp() has met every cached record.
    bool metEveryCachedFile() const { return m_metCount == m_cachedFiles.size(); }
    // The cached records isBackedUp() has met, as they stand: a copy that shares the table, for
    // a check on another thread.
    struct MetFiles {
        DigestTable files;
        QBitArray marks;
        bool contains(const KeyDigest &file) const
        {
            const qsizetype slot = files.find(file);
            return slot >= 0 && slot < marks.size() && marks.testBit(slot);
        }
    };
    MetFiles metFiles() const { return {m_cachedFiles, m_metSlots}; }

    static QString walkedFolderKey(const QString &folderKey) { return folderKey + QLatin1Char('f'); }

    // Device folder native path -> its entry.
    QHash<QString, FolderEntry> &folders() { return m_folders; }
    const QHash<QString, FolderEntry> &folders() const { return m_folders; }

private:
    struct Seeds {
        size_t first;
        size_t second;
    };
    static const Seeds &seeds()
    {
        static const Seeds drawn = {size_t(QRandomGenerator::system()->generate64()),
                                    size_t(QRandomGenerator::system()->generate64())};
        return drawn;
    }

    void markMet(qsizetype slot)
    {
        if (m_metSlots.isEmpty()) {
            m_metSlots.resize(m_cachedFiles.capacity());
        }
        if (!m_metSlots.testBit(slot)) {
            m_metSlots.setBit(slot);
            ++m_metCount;
        }
    }

    DigestTable m_keys; // a cache load examines every file of the device
    QSet<KeyDigest> m_walkedFolders;
    // Shared with the file cache, which keeps them for its next read; the marks of the records
    // met are the run map's own.
    DigestTable m_cachedFiles;
    QBitArray m_metSlots;
    qsizetype m_metCount = 0;
    QHash<QString, FolderEntry> m_folders;
};
