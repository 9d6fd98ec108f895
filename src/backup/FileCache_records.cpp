// The records one by one, for the jobs that check them against the server.
#include "backup/FileCache.h"

#include "backup/FileCacheRecordPaths.h"
#include "base/Log.h"

#include <QDir>
#include <QSet>
#include <QXmlStreamReader>

namespace {
// Ends each stored record. It cannot turn up inside a path, because the stored text of a path runs
// only up to the next "<".
constexpr QByteArrayView RECORD_END = "</f>\n";

// The held records, one stored record (always in the stored form) at a time.
template <typename Visit> void eachRecord(const QByteArray &records, Visit visit)
{
    QByteArrayView rest(records);
    // Each view runs from the end of the record before up to and including this one's closing
    // line, so views joined in order give the same bytes again. They point into `records`, which
    // must not change during the walk.
    for (qsizetype end = rest.indexOf(RECORD_END); end >= 0; end = rest.indexOf(RECORD_END)) {
        visit(rest.first(end + RECORD_END.size()));
        rest = rest.sliced(end + RECORD_END.size());
    }
}

// Text that is not wholly a number gives `otherwise`: with -1 as the fallback, "120" gives 120,
// while "12x" and an empty text give -1.
template <typename Text> qint64 numberOr(const Text &text, qint64 otherwise)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : otherwise;
}

FileCache::Record decode(QByteArrayView stored)
{
    FileCache::Record record;
    // The held records are in the form the cache writes: read without a general parser (a
    // verify of a large cache decodes every record), which remains for anything else.
    FileCacheRecordPaths::StoredRecord plain;
    QByteArrayView rest = stored;
    // The piece must be one record and nothing more; with bytes left over, the general reader
    // takes it from the start.
    if (FileCacheRecordPaths::takeStoredRecord(rest, plain) && rest.isEmpty()) {
        // The path is copied here, as `plain` may only point into the held bytes.
        record.path = QString::fromUtf8(plain.path).trimmed();
        record.modified = numberOr(plain.modified, -1);
        record.size = numberOr(plain.size, -1);
        return record;
    }
    QXmlStreamReader reader(stored.toByteArray());
    QString *text = nullptr;
    QString modified;
    QString size;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QStringView name = reader.name();
            // Points at the text being gathered, or at nothing for other elements. The reader may
            // deliver one text in several pieces, so they are appended.
            text = name == u"fn" ? &record.path : name == u"d" ? &modified : name == u"s" ? &size : nullptr;
        } else if (reader.isCharacters() && text) {
            text->append(reader.text());
        } else if (reader.isEndElement()) {
            text = nullptr;
        }
    }
    record.modified = numberOr(modified.trimmed(), -1);
    record.size = numberOr(size.trimmed(), -1);
    record.path = record.path.trimmed();
    return record;
}
} // namespace

// Stands outside the unnamed namespace because QSet finds it by argument-dependent lookup, in the
// namespace that FileCache belongs to.
static size_t qHash(const FileCache::Record &record, size_t seed = 0)
{
    return qHashMulti(seed, record.path, record.modified, record.size);
}

QList<FileCache::Record> FileCache::records()
{
    // Must come before m_count and m_records are used: after a load the records are in the file
    // only, until they are next needed.
    hold();
    QList<Record> out;
    out.reserve(m_count);
    eachRecord(m_records, [&out](QByteArrayView stored) { out.append(decode(stored)); });
    return out;
}

// Drops every held record whose decoded path, time and size equal one of those given, so
// duplicates go together. Both sides should come from decode(): it trims paths and turns
// unreadable numbers into -1, and a record built otherwise may not match.
QString FileCache::removeRecords(const QList<Record> &records)
{
    hold();
    const QSet<Record> removed(records.cbegin(), records.cend());
    QByteArray kept;
    kept.reserve(m_records.size());
    qsizetype dropped = 0;
    eachRecord(m_records, [&](QByteArrayView stored) {
        if (removed.contains(decode(stored)))
            ++dropped;
        else
            kept += stored;
    });
    // Nothing matched, so the file is not written again.
    if (dropped == 0)
        return QString();
    // The earlier bytes are kept until the write has succeeded, to be put back if it fails.
    const QByteArray before = std::exchange(m_records, std::move(kept));
    const qsizetype countBefore = m_count;
    const bool unwrittenBefore = m_unwritten;
    forgetFileContent();
    m_count -= dropped;
    m_unwritten = true;
    m_reusable = false;
    m_liveFiles = DigestTable();
    m_liveOrder.clear();
    m_unchecked.clear();
    const QString error = writeFileCache();
    if (!error.isNull()) {
        m_records = before;
        m_count = countBefore;
        // Put back as it was rather than cleared, since changes from before this call may still be
        // waiting to be written.
        m_unwritten = unwrittenBefore;
        return error;
    }
    Log::write(QStringLiteral("Took %1 records out of '%2'")
                   .arg(dropped)
                   .arg(QDir::toNativeSeparators(filePath())));
    return QString();
}
