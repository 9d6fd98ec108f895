// The existence checks of the records: a record whose file no longer exists is dropped, and
// after a walk only the records it did not meet are looked up.
#include "backup/FileCache.h"

#include "base/Log.h"
#include "platform/ExistenceProbe.h"
#include "backup/FileCacheRecordPaths.h"

#include <QDir>

#include <system_error>
#include <utility>

bool FileCacheRecordPaths::recordFileExists(QString &path, ExistenceProbe &probe)
{
    const auto existsAt = [&probe](const QString &candidate) {
        return !candidate.isEmpty() && !candidate.contains(QChar(u'\0'))
            && QDir::isAbsolutePath(candidate) && probe.exists(candidate);
    };
    if (existsAt(path)) {
        return true;
    }
    const QString trimmed = path.trimmed();
    if (trimmed.size() != path.size() && existsAt(trimmed)) {
        path = trimmed;
        return true;
    }
    return false;
}

namespace {
bool isPlainText(const QString &path)
{
    return !path.isEmpty() && !path.contains(QChar(u'\0')) && QDir::isAbsolutePath(path)
        && !path.front().isSpace() && !path.back().isSpace();
}
}

bool FileCacheRecordPaths::isPlainPath(QByteArrayView utf8)
{
#ifdef Q_OS_UNIX
    // Most paths are told apart without decoding them.
    if (!utf8.isEmpty() && utf8.front() == '/') {
        const auto last = static_cast<unsigned char>(utf8.back());
        if (last < 0x80) {
            return last != ' ' && (last < '\t' || last > '\r') && !utf8.contains('\0');
        }
    }
#endif
    return isPlainText(QString::fromUtf8(utf8));
}

namespace {
// Whether the file of one held record (always in the stored form) exists.
bool storedRecordExists(QByteArrayView record, ExistenceProbe &probe)
{
    const qsizetype start = record.indexOf("<fn>");
    if (start < 0) {
        return false;
    }
    record = record.sliced(start + 4);
    const qsizetype end = record.indexOf('<');
    QByteArray decoded;
    if (end < 0 || !FileCacheRecordPaths::decodeStoredText(record.first(end), decoded)) {
        return false;
    }
    QString path = QString::fromUtf8(decoded);
    return FileCacheRecordPaths::recordFileExists(path, probe);
}

constexpr QByteArrayView RECORD_END = "</f>\n";
}

bool FileCache::recordsAllExist(const QByteArray &records)
{
    ExistenceProbe probe;
    QByteArrayView rest(records);
    for (qsizetype end = rest.indexOf(RECORD_END); end >= 0; end = rest.indexOf(RECORD_END)) {
        if (!storedRecordExists(rest.first(end), probe)) {
            return false;
        }
        rest = rest.sliced(end + RECORD_END.size());
    }
    return true;
}

FileCache::Pruned FileCache::pruneRecords(QByteArray records, const QList<KeyDigest> &order,
                                          const RunMap::MetFiles &met)
{
    Pruned pruned;
    ExistenceProbe probe;
    QByteArrayView rest(records);
    const char *liveFrom = records.constData(); // live records from here on are not copied yet
    QByteArray kept;
    for (const KeyDigest &digest : order) {
        const qsizetype end = rest.indexOf(RECORD_END);
        if (end < 0) {
            break;
        }
        const QByteArrayView record = rest.first(end);
        rest = rest.sliced(end + RECORD_END.size());
        if (met.contains(digest) || storedRecordExists(record, probe)) {
            continue;
        }
        kept += QByteArrayView(liveFrom, record.data());
        liveFrom = rest.data();
        ++pruned.dropped;
    }
    if (pruned.dropped == 0) {
        pruned.records = std::move(records);
        return pruned;
    }
    kept += QByteArrayView(liveFrom, records.constData() + records.size());
    pruned.records = std::move(kept);
    return pruned;
}

void FileCache::checkRecordsNotMet(RunMap &runMap)
{
    finishRead();
    if (runMap.metEveryCachedFile()) {
        // The walk has seen every record's file: none is to be dropped.
        m_unchecked.clear();
    }
    if (m_unchecked.isEmpty()) {
        return;
    }
    // The held records go to the check rather than being shared with it: the records of
    // confirmed uploads added meanwhile would otherwise copy the whole cache with the first.
    auto check = [records = std::exchange(m_records, {}), order = std::exchange(m_unchecked, {}),
                  met = runMap.metFiles()]() mutable {
        return pruneRecords(std::move(records), order, met);
    };
    try {
        m_pruning = std::async(std::launch::async, check);
    } catch (const std::system_error &) {
        m_pruning = std::async(std::launch::deferred, check);
    }
}

bool FileCache::takePruned()
{
    Pruned pruned = m_pruning.get();
    // The records added while the check ran follow those it checked.
    pruned.records += m_records;
    m_records = std::move(pruned.records);
    if (pruned.dropped == 0) {
        return false;
    }
    Log::write(QStringLiteral("Dropping %1 records of files that no longer exist from '%2'")
                   .arg(pruned.dropped)
                   .arg(QDir::toNativeSeparators(filePath())));
    forgetFileContent();
    m_count -= pruned.dropped;
    m_reusable = false;
    m_liveFiles = DigestTable();
    m_liveOrder.clear();
    return true;
}
