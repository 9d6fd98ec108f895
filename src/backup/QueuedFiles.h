#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <deque>

// Files in the order they were added, held compactly: a walk queues files folder by folder, so
// each folder's native path is held once for its files, and each file as its name in UTF-8 with
// the modification time and size the walk found. A million queued files take a few tens of
// megabytes, and taking files off the front gives their memory back as it goes.
class QueuedFiles
{
public:
    struct File
    {
        QByteArrayView folderPrefix; // the folder's native path and the native separator, UTF-8
        QByteArrayView name;         // UTF-8
        qint64 modificationTime = 0;
        qint64 size = 0;

        QString nativePath() const
        {
            return QString::fromUtf8(folderPrefix) + QString::fromUtf8(name);
        }
    };

    bool isEmpty() const { return m_entries.empty(); }
    qsizetype size() const { return qsizetype(m_entries.size()); }
    // `folderPrefix` followed by `name` is the file's native path.
    void append(QByteArrayView folderPrefix, QByteArrayView name, qint64 modificationTime,
                qint64 size);
    void append(const File &file)
    {
        append(file.folderPrefix, file.name, file.modificationTime, file.size);
    }
    // The views stay valid until the file is taken off the list.
    File at(qsizetype i) const;
    File first() const { return at(0); }
    void removeFirst();
    void clear();
    QStringList nativePaths() const;

private:
    struct Entry
    {
        quint32 folder; // index into m_folders, counted from the first folder ever held
        quint32 chunk;  // index into m_chunks, counted the same way
        quint32 nameOffset;
        quint32 nameSize;
        qint64 modificationTime;
        qint64 size;
    };
    // Names are packed into chunks of this size (a longer name gets a chunk of its own), so that
    // the list grows without copying what it holds and without doubling its room.
    static constexpr qsizetype CHUNK_BYTES = 64 * 1024;

    std::deque<Entry> m_entries;
    std::deque<QByteArray> m_folders;
    std::deque<QByteArray> m_chunks;
    quint32 m_firstFolder = 0; // the index of m_folders.front()
    quint32 m_firstChunk = 0;  // the index of m_chunks.front()
};
