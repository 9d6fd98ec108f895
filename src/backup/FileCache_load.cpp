// A cache load: its records go to the next version of the file as they come, so that a load of
// many files does not hold them all in memory, and that version is put in place at its end.
#include "backup/FileCache.h"

#include "platform/AtomicFile.h"
#include "platform/FileHandle.h"
#include "backup/FileCacheText.h"

#ifdef Q_OS_UNIX
#include <cerrno>
#include <unistd.h>
#endif

namespace {
// Records are written to the new file in pieces of about this size.
constexpr qsizetype LOAD_WRITE_BYTES = 1024 * 1024;
}

void FileCache::startLoad()
{
    reset();
#ifdef Q_OS_UNIX
    m_streaming = true;
    m_loadError.clear();
    m_loadFd = AtomicFile::createBeside(AtomicFile::resolvedTarget(filePath()), m_loadTemporary,
                                        m_loadError);
    m_loadBuffer.reserve(LOAD_WRITE_BYTES + 4096);
    m_loadBuffer = FileCacheText::OPENING;
#endif
}

void FileCache::addExaminedRecord(QByteArrayView folderPrefix, QByteArrayView name, qint64 modified,
                                  qint64 size)
{
    if (!canRecord(folderPrefix) || !canRecord(name)) {
        // Refused there, and logged.
        addExaminedFile(FileHandle(QString::fromUtf8(folderPrefix) + QString::fromUtf8(name)));
        return;
    }
    const QByteArray modifiedText = QByteArray::number(modified);
    const QByteArray sizeText = QByteArray::number(size);
    if (m_streaming) {
        FileCacheText::appendRecord(m_loadBuffer, folderPrefix, modifiedText, sizeText, name);
        recordStreamed();
        return;
    }
    QByteArray record;
    FileCacheText::appendRecord(record, folderPrefix, modifiedText, sizeText, name);
    hold();
    holdRecord(record);
}

void FileCache::recordStreamed()
{
    ++m_count;
    m_unwritten = true;
#ifdef Q_OS_UNIX
    if (m_loadBuffer.size() >= LOAD_WRITE_BYTES) {
        if (m_loadFd >= 0 && m_loadError.isNull() && !AtomicFile::writeAll(m_loadFd, m_loadBuffer)) {
            m_loadError = AtomicFile::systemError("cannot write", errno);
        }
        m_loadBuffer.resize(0);
    }
#endif
}

QString FileCache::finishLoad()
{
    QString error = m_loadError;
#ifdef Q_OS_UNIX
    if (m_loadFd >= 0 && error.isNull()) {
        // Closes the file whatever the outcome.
        error = AtomicFile::finish(m_loadFd, m_loadTemporary, AtomicFile::resolvedTarget(filePath()),
                                   {QByteArrayView(m_loadBuffer),
                                    QByteArrayView(FileCacheText::CLOSING)});
        m_loadFd = -1;
    }
#endif
    // The file holds the records now (or, on failure, its earlier ones): they are read from it
    // when next needed.
    reset();
    m_held = false;
    if (!error.isNull()) {
        return writeFailure(error);
    }
    dropJournal();
    return error;
}

void FileCache::dropLoad()
{
    m_streaming = false;
#ifdef Q_OS_UNIX
    if (m_loadFd >= 0) {
        ::close(m_loadFd);
        ::unlink(m_loadTemporary.constData());
    }
#endif
    m_loadFd = -1;
    m_loadBuffer = QByteArray();
}
