#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class FileHandle;

// Where the server put each file it confirmed: the server folder's id and the file's own id,
// kept in "uploadedids.txt" in the private storage folder beside the file cache (whose format
// other clients share, so it carries no ids). One line per upload, appended as it is confirmed:
// the file's native path, its modification time in ms and its size as recorded in the cache,
// the folder id and the file id, separated by tabs, each text percent-encoded. A later line for
// the same file wins; the lines it replaces are dropped from the file once they are the greater
// part of it. A line lost in a crash only means the file is found by its name instead.
class UploadedIds
{
public:
    static QString fileName() { return QStringLiteral("uploadedids.txt"); }

    struct Location
    {
        QString folderId;
        QString fileId;
    };
    struct Entry
    {
        QString path;
        qint64 modified = -1;
        qint64 size = -1;
        Location location;
    };

    // The id an upload answer gives the stored file: a plain id, or the "id" attribute or child
    // of an XML answer's root element. Empty when it gives none.
    static QString idInAnswer(const QString &answer);
    // Appends the location of a confirmed upload of the file (its handle's time and size, as the
    // cache records them); does nothing when the answer holds no id. Failures are logged.
    static void recordUpload(const FileHandle &file, const QString &folderId, const QString &answer);
    // The entry recordUpload() appends, for callers that append several at once; none when the
    // answer holds no id.
    static std::optional<Entry> entryFor(const FileHandle &file, const QString &folderId,
                                         const QString &answer);
    static void append(const QList<Entry> &entries);

    // Everything recorded so far (a missing or unreadable file: nothing).
    static UploadedIds read();

    std::optional<Location> find(const QString &path, qint64 modified, qint64 size) const;
    // The local file a server file was uploaded from (the last one recorded for it).
    const Entry *uploadedFrom(const QString &folderId, const QString &fileId) const;
    // The server folders that hold recorded files.
    QList<QString> folderIds() const;
    bool isEmpty() const { return m_entries.isEmpty(); }

private:
    static QString filePath();
    static QByteArray lineOf(const Entry &entry);
    void add(Entry entry);
    // Rewrites the file, atomically, with only the last line of each file, and keeps only those.
    void compact();

    // The keys share the entries' texts: no second text of each of 100,000 uploads.
    struct FileKey
    {
        QString path;
        qint64 modified = -1;
        qint64 size = -1;
        friend bool operator==(const FileKey &, const FileKey &) = default;
        friend size_t qHash(const FileKey &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.path, key.modified, key.size);
        }
    };
    struct ServerKey
    {
        QString folderId;
        QString fileId;
        friend bool operator==(const ServerKey &, const ServerKey &) = default;
        friend size_t qHash(const ServerKey &key, size_t seed = 0) { return qHashMulti(seed, key.folderId, key.fileId); }
    };

    QList<Entry> m_entries;
    QHash<FileKey, qsizetype> m_byFile;     // -> index of its last entry
    QHash<ServerKey, qsizetype> m_byServerId;
};
