#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QStringView>

#include <utility>

// What the run map holds of a key (or of a key and a path): two 64-bit hashes under seeds drawn
// at random for each process. A backed-up record costs 16 bytes instead of a string, and two
// keys are never taken for one another in practice (the chance is about one in 2^128 a lookup).
struct KeyDigest {
    quint64 first = 0;
    quint64 second = 0;
    friend bool operator==(const KeyDigest &, const KeyDigest &) = default;
};

inline size_t qHash(const KeyDigest &digest, size_t seed = 0) noexcept
{
    return size_t(digest.first) ^ seed;
}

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

    // Keys and paths are digested as UTF-8, the form in which the walk meets names and the file
    // cache stores them, so that neither converts them to do so.
    static KeyDigest digest(QByteArrayView key)
    {
        return {qHash(key, seeds().first), qHash(key, seeds().second)};
    }
    static KeyDigest digest(QStringView key) { return digest(QByteArrayView(key.toUtf8())); }
    // A key together with the native path of its file, from the digest of the key.
    static KeyDigest digest(const KeyDigest &key, QByteArrayView nativePath)
    {
        return {qHash(nativePath, key.first), qHash(nativePath, key.second)};
    }
    static KeyDigest digest(QStringView key, QStringView nativePath)
    {
        return digest(digest(key), QByteArrayView(nativePath.toUtf8()));
    }

    bool contains(const QString &key) const { return contains(digest(key)); }
    bool contains(const KeyDigest &key) const
    {
        return m_keys.contains(key) || m_cachedKeys.contains(key);
    }
    // A key examined or walked in this run.
    void insert(const QString &key) { insert(digest(key)); }
    void insert(const KeyDigest &key) { m_keys.insert(key); }
    // The digests of the backed-up file cache's records: their keys, and their keys with their
    // paths; moved in.
    void insertCached(QSet<KeyDigest> &&keys, QSet<KeyDigest> &&files)
    {
        if (m_cachedKeys.isEmpty()) {
            m_cachedKeys = std::move(keys);
            m_cachedFiles = std::move(files);
        } else {
            m_cachedKeys.unite(keys);
            m_cachedFiles.unite(files);
        }
    }
    qsizetype keyCount() const { return m_keys.size() + m_cachedKeys.size(); }
    // Whether the walk passes the file over: its key was examined in this run (the same file
    // reached by another path), or the cache holds a record of this key at this path. Another
    // file elsewhere with the same name, time and size is not backed up by that record: its
    // content may differ.
    // A record that passes a file over is kept as met: its file exists, as the walk has just seen.
    bool isBackedUp(const QString &key, const QString &nativePath)
    {
        return isBackedUp(digest(key), QByteArrayView(nativePath.toUtf8()));
    }
    bool isBackedUp(const KeyDigest &key, QByteArrayView nativePath)
    {
        if (m_keys.contains(key)) {
            return true;
        }
        // Looked up by key and path at once: one probe of a large table, not two.
        const KeyDigest file = digest(key, nativePath);
        if (!m_cachedFiles.contains(file)) {
            return false;
        }
        if (m_metFiles.isEmpty()) {
            m_metFiles.reserve(m_cachedFiles.size()); // most records are met on a backed-up device
        }
        m_metFiles.insert(file);
        return true;
    }
    // Whether isBackedUp() has met every cached record.
    bool metEveryCachedFile() const { return m_metFiles.size() == m_cachedFiles.size(); }
    // The digests (key and path) of the cached records that isBackedUp() has met, taken out.
    QSet<KeyDigest> takeMetFiles() { return std::exchange(m_metFiles, {}); }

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

    QSet<KeyDigest> m_keys;
    QSet<KeyDigest> m_cachedKeys;
    QSet<KeyDigest> m_cachedFiles;
    QSet<KeyDigest> m_metFiles;
    QHash<QString, FolderEntry> m_folders;
};
