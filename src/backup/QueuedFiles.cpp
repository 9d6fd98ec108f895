/*
 * Packs names into shared byte chunks and folder paths into one list, with an entry per file
 * pointing into both. Entries carry running numbers that are never renumbered: append() adds the
 * count of what was dropped, and at() subtracts it again.
 */
#include "backup/QueuedFiles.h"

void QueuedFiles::append(QByteArrayView folderPrefix, QByteArrayView name, qint64 modificationTime,
                         qint64 size)
{
    if (m_folders.empty() || QByteArrayView(m_folders.back()) != folderPrefix) {
        m_folders.emplace_back(folderPrefix.toByteArray());
    }
    // A chunk's room is reserved up front and a name that would overrun it starts a new chunk, so
    // append() below never moves bytes that views from at() point into.
    if (m_chunks.empty() || m_chunks.back().size() + name.size() > CHUNK_BYTES) {
        QByteArray &chunk = m_chunks.emplace_back();
        chunk.reserve(qMax(CHUNK_BYTES, name.size()));
    }
    QByteArray &chunk = m_chunks.back();
    // With 5 folders dropped and 2 held, the newest gets number 5 + 2 - 1 = 6; at() finds it at 6
    // - 5 = 1.
    const Entry entry = {m_firstFolder + quint32(m_folders.size() - 1),
                         m_firstChunk + quint32(m_chunks.size() - 1), quint32(chunk.size()),
                         quint32(name.size()), modificationTime, size};
    chunk.append(name);
    m_entries.push_back(entry);
}

QueuedFiles::File QueuedFiles::at(qsizetype i) const
{
    const Entry &entry = m_entries.at(size_t(i));
    const QByteArray &chunk = m_chunks.at(entry.chunk - m_firstChunk);
    return {m_folders.at(entry.folder - m_firstFolder),
            QByteArrayView(chunk).sliced(entry.nameOffset, entry.nameSize), entry.modificationTime,
            entry.size};
}

// The list must not be empty.
void QueuedFiles::removeFirst()
{
    m_entries.pop_front();
    if (m_entries.empty()) {
        clear();
        return;
    }
    // The folders and chunks before the new first file's are no longer referred to.
    const Entry &next = m_entries.front();
    for (; m_firstFolder < next.folder; ++m_firstFolder) {
        m_folders.pop_front();
    }
    for (; m_firstChunk < next.chunk; ++m_firstChunk) {
        m_chunks.pop_front();
    }
}

void QueuedFiles::clear()
{
    m_entries.clear();
    m_firstFolder += quint32(m_folders.size());
    m_firstChunk += quint32(m_chunks.size());
    m_folders.clear();
    m_chunks.clear();
}

QStringList QueuedFiles::nativePaths() const
{
    QStringList paths;
    paths.reserve(size());
    for (qsizetype i = 0; i < size(); ++i) {
        paths.append(at(i).nativePath());
    }
    return paths;
}
