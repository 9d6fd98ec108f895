// The cache's journal: where each confirmed upload's record goes at once, and how it is folded
// into the cache and removed.
#include "backup/FileCache.h"

#include "base/Log.h"
#include "platform/AtomicFile.h"
#include "platform/LocalProfile.h"

#include <QDir>
#include <QFileInfo>

QString FileCache::journalPathOf(const QString &cachePath)
{
    return QFileInfo(cachePath).absoluteDir().filePath(journalName());
}

QString FileCache::openJournal()
{
    const QString path = journalPathOf(filePath());
    const QString error = m_journal.open(path, &FileCache::journalWholeLength);
    if (error.isNull()) {
        return error;
    }
    const QString message = QStringLiteral("Cannot write '") + QDir::toNativeSeparators(path)
        + QStringLiteral("': ") + error;
    Log::write(message);
    return message;
}

QString FileCache::journalRecord(QByteArrayView record)
{
    if (!m_journal.isOpen()) {
        if (const QString error = openJournal(); !error.isNull()) {
            return error;
        }
    }
    const QString error = m_journal.append(record);
    if (error.isNull()) {
        return error;
    }
    const QString message = QStringLiteral("Cannot write '")
        + QDir::toNativeSeparators(m_journal.path()) + QStringLiteral("': ") + error;
    Log::write(message);
    return message;
}

bool FileCache::hasJournalRecords(const QString &cachePath)
{
    return QFileInfo(journalPathOf(cachePath)).size() > 0;
}

void FileCache::dropJournal()
{
    const QString path = journalPathOf(filePath());
    if (const QString error = m_journal.remove(path); !error.isNull()) {
        // Its records are read again with the file's, and those the file holds passed over.
        Log::write(QStringLiteral("Cannot remove '") + QDir::toNativeSeparators(path)
                   + QStringLiteral("': ") + error);
    }
}

QString FileCache::foldJournal()
{
    finishRead();
    if (m_streaming) {
        return QString(); // the load's end writes them
    }
    if (!m_unwritten) {
        const QFileInfo journal(journalPathOf(filePath()));
        if (!journal.exists()) {
            return QString();
        }
        if (journal.size() == 0) {
            dropJournal();
            return QString();
        }
        // Records that another process appended: read again, with the file's.
        m_reusable = false;
        release();
        hold();
    }
    return writeFileCache();
}

void FileCache::recoverAtStart()
{
    AtomicFile::removeLeftovers(LocalProfile::filePath(LocalProfile::mainProfileName()));
    AtomicFile::removeLeftovers(filePath());
    FileCache cache;
    cache.foldJournal();
}

