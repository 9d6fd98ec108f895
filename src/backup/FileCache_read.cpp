// Reading the cache file and its journal: the stored form this class writes, read without a
// general parser, and any other form a cache may take.
#include "backup/FileCache.h"

#include "platform/ExistenceProbe.h"
#include "backup/FileCacheRecordPaths.h"
#include "backup/FileCacheText.h"
#include "backup/FileLookupKey.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {
using namespace FileCacheText;

using Record = FileCacheRecordPaths::StoredRecord;

// Reads one record element (any name): the texts of its first fn, d and s children. White space
// around the numbers carries no meaning (a hand-edited or other writer's cache may have it).
Record readRecord(QXmlStreamReader &xml)
{
    Record record;
    bool havePath = false;
    bool haveModified = false;
    bool haveSize = false;
    while (xml.readNextStartElement()) {
        const QStringView name = xml.name();
        if (!havePath && name == QLatin1String("fn")) {
            record.path = xml.readElementText(QXmlStreamReader::IncludeChildElements).toUtf8();
            havePath = true;
        } else if (!haveModified && name == QLatin1String("d")) {
            record.modified =
                xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed().toUtf8();
            haveModified = true;
        } else if (!haveSize && name == QLatin1String("s")) {
            record.size =
                xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed().toUtf8();
            haveSize = true;
        } else {
            xml.skipCurrentElement();
        }
    }
    return record;
}

// What a read gathers before it is kept: the live records in their stored form, and their digests.
struct Loaded {
    Loaded(ExistenceProbe *existence, bool withFiles, bool afterWalk = false)
        : probe(existence)
        , collectFiles(withFiles)
        , checkAfterWalk(afterWalk)
    {
    }

    // Without a probe the records are taken as they are: no existence check, no digests.
    ExistenceProbe *probe; // records are checked in file order, most in the folder of the one before
    // Without a probe, whether `files` is gathered all the same (a journal's records are compared
    // with the file's).
    bool collectFiles;
    // With a probe: a record with a plain absolute path is not checked now but after the walk,
    // which meets most recorded files anyway (`order` then holds each kept record's digest).
    bool checkAfterWalk;
    QList<KeyDigest> order;
    QByteArray records;
    // The latest records taken in their stored form, one after another in the bytes read: they
    // are copied into `records` only when a record that is not (or not next to them) follows.
    QByteArrayView verbatim;
    qsizetype count = 0;
    DigestTable files;
    bool removed = false;
    bool rewritten = false; // a record was taken in another form than the one read

    // Takes one record as read; `stored` is its text when that is already the stored form. A
    // journal's record that the file holds already (the journal outlived a write that folded it
    // in) is passed over.
    void take(Record &record, QByteArrayView stored = {}, bool fromJournal = false)
    {
        if (probe && !(checkAfterWalk && FileCacheRecordPaths::isPlainPath(record.path))) {
            QString path = QString::fromUtf8(record.path);
            const qsizetype length = path.size();
            if (!FileCacheRecordPaths::recordFileExists(path, *probe)) {
                removed = true;
                return;
            }
            if (path.size() != length) {
                record.path = path.toUtf8();
                stored = {};
            }
        }
        if (probe || collectFiles) {
            lookupKey.setRecord(record.path, record.modified, record.size);
            const KeyDigest file = RunMap::digest(lookupKey);
            if (!files.insert(file) && fromJournal) {
                return;
            }
            if (checkAfterWalk) {
                order.append(file);
            }
        }
        if (stored.isEmpty()) {
            flushVerbatim();
            appendRecord(records, record.path, record.modified, record.size);
            rewritten = true;
        } else if (!verbatim.isEmpty() && verbatim.end() == stored.begin()) {
            verbatim = QByteArrayView(verbatim.begin(), stored.end());
        } else {
            flushVerbatim();
            verbatim = stored;
        }
        ++count;
    }

    // The kept records in their stored form. When they are one run of the bytes read (a file
    // this class wrote, with no record dropped or only dropped at its ends), that is the bytes
    // themselves, trimmed in place: a large cache is not held twice while it is read.
    QByteArray takeRecords(QByteArray &bytes)
    {
        if (records.isEmpty() && !verbatim.isEmpty()) {
            const qsizetype start = verbatim.data() - bytes.constData();
            bytes.truncate(start + verbatim.size());
            bytes.remove(0, start);
            verbatim = {};
            return std::move(bytes);
        }
        flushVerbatim();
        return std::move(records);
    }

private:
    void flushVerbatim()
    {
        records += verbatim;
        verbatim = {};
    }

    FileLookupKey lookupKey; // kept, so that a record's digest costs no allocation
};

}

bool FileCacheRecordPaths::decodeStoredText(QByteArrayView raw, QByteArray &out)
{
    if (raw.contains('\r') || !raw.isValidUtf8()) {
        return false;
    }
    if (!raw.contains('&')) {
        out = QByteArray::fromRawData(raw.data(), raw.size());
        return true;
    }
    static const std::pair<QByteArrayView, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&#13;", '\r'},
    };
    QByteArray decoded;
    decoded.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            decoded += raw[i];
            continue;
        }
        const auto entity = std::find_if(std::begin(entities), std::end(entities),
                                         [&](const auto &e) { return raw.sliced(i).startsWith(e.first); });
        if (entity == std::end(entities)) {
            return false;
        }
        decoded += entity->second;
        i += entity->first.size() - 1;
    }
    out = decoded;
    return true;
}

namespace {
bool expect(QByteArrayView &rest, QByteArrayView text)
{
    if (!rest.startsWith(text)) {
        return false;
    }
    rest = rest.sliced(text.size());
    return true;
}

// Takes the bytes up to the next "<" off the front of `rest`.
bool takeText(QByteArrayView &rest, QByteArrayView &raw)
{
    const qsizetype end = rest.indexOf('<');
    if (end < 0) {
        return false;
    }
    raw = rest.first(end);
    rest = rest.sliced(end);
    return true;
}

// The text up to the next "<", with the entities the writer uses replaced.
bool storedText(QByteArrayView &rest, QByteArray &out)
{
    QByteArrayView raw;
    return takeText(rest, raw) && FileCacheRecordPaths::decodeStoredText(raw, out);
}

// A number's text as stored, without the white space around it; false when it holds anything
// but ASCII (the general reader trims the white space of every script).
bool storedNumber(QByteArrayView &rest, QByteArray &out)
{
    QByteArrayView raw;
    if (!takeText(rest, raw)) {
        return false;
    }
    for (const char c : raw) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '&' || c == '\r') {
            return false;
        }
    }
    const QByteArrayView trimmed = raw.trimmed();
    out = QByteArray::fromRawData(trimmed.data(), trimmed.size());
    return true;
}

// One record as this class writes it, taken off the front of `rest`. White space around the
// numbers carries no meaning, as for the general reader. False when the bytes are not exactly
// that form (`rest` is then left anywhere).
bool readStoredRecord(QByteArrayView &rest, Record &record)
{
    return expect(rest, "    <f>\n      <fn>") && storedText(rest, record.path)
        && expect(rest, "</fn>\n      <d>") && storedNumber(rest, record.modified)
        && expect(rest, "</d>\n      <s>") && storedNumber(rest, record.size)
        && expect(rest, "</s>\n    </f>\n");
}
}

bool FileCacheRecordPaths::takeStoredRecord(QByteArrayView &rest, StoredRecord &record)
{
    return readStoredRecord(rest, record);
}

namespace {

// Reads a file written by this class, without a general XML parser (a cache of many records is
// read at the start of every run). False when the bytes are not exactly that form: the general
// reader then reads the whole file.
bool readStoredForm(const QByteArray &bytes, Loaded &loaded)
{
    if (bytes == EMPTY) {
        return true;
    }
    QByteArrayView rest(bytes);
    if (!expect(rest, OPENING)) {
        return false;
    }
    while (!rest.startsWith(CLOSING)) {
        const char *start = rest.data();
        Record record;
        if (!readStoredRecord(rest, record)) {
            return false;
        }
        loaded.take(record, QByteArrayView(start, rest.data()));
    }
    return expect(rest, CLOSING) && rest.isEmpty();
}

// Takes the whole records at the front of a journal; returns how many bytes they fill (a record
// cut short by a kill or a crash may follow them).
qsizetype readJournal(QByteArrayView journal, Loaded *loaded)
{
    QByteArrayView rest = journal;
    for (;;) {
        QByteArrayView next = rest;
        Record record;
        if (!readStoredRecord(next, record)) {
            return journal.size() - rest.size();
        }
        if (loaded) {
            // Copied: the records of a journal are not the bytes of the file.
            loaded->take(record, {}, true);
        }
        rest = next;
    }
}

// Reads any form the cache may take: any root name, "saved" in any case and several of them,
// any record name, white space anywhere. Returns a null text, or the parse error.
QString readAnyForm(const QByteArray &bytes, Loaded &loaded)
{
    QXmlStreamReader xml(bytes);
    if (xml.readNextStartElement()) {
        while (xml.readNextStartElement()) {
            if (xml.name().compare(QLatin1String("saved"), Qt::CaseInsensitive) != 0) {
                xml.skipCurrentElement();
                continue;
            }
            while (xml.readNextStartElement()) {
                Record record = readRecord(xml);
                loaded.take(record);
            }
        }
    }
    while (!xml.atEnd()) {
        xml.readNext();
    }
    if (!xml.hasError()) {
        return QString();
    }
    return xml.errorString() + QStringLiteral(" at line ") + QString::number(xml.lineNumber())
        + QStringLiteral(", column ") + QString::number(xml.columnNumber());
}
}

qint64 FileCache::journalWholeLength(QByteArrayView content)
{
    return qint64(readJournal(content, nullptr));
}

namespace {
// The whole content of a file; empty when it is missing or cannot be read.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
}

FileCache::Read FileCache::readFile(const QString &path, bool check, bool afterWalk)
{
    Read read;
    // Before the read: a file replaced while it is read is not taken for the one read.
    read.stamp = stampOf(path);
    const QString shownPath = QDir::toNativeSeparators(path);
    read.log.append(QStringLiteral("Reading data from '") + shownPath + QStringLiteral("'"));
    // Confirmed uploads that a killed run left in the journal belong to the cache too.
    const QString journalPath = journalPathOf(path);
    const QByteArray journal = contentOf(journalPath);

    // Records are checked as they are read, but none of the file's is kept unless the whole file
    // parses: a damaged file is an empty cache.
    ExistenceProbe probe;
    ExistenceProbe *const checking = check ? &probe : nullptr;
    const bool compared = !journal.isEmpty();
    Loaded loaded(checking, compared, afterWalk);
    QByteArray bytes;
    QFile file(path);
    if (file.exists()) {
        if (file.open(QIODevice::ReadOnly)) {
            bytes = file.readAll();
        }
        if (!file.isOpen() || file.error() != QFileDevice::NoError) {
            read.log.append(QStringLiteral("Cannot read '") + shownPath + QStringLiteral("': ")
                            + file.errorString());
            bytes.clear();
        } else {
            if (check || compared) {
                loaded.files.reserve(bytes.size() / 128); // about the size of one stored record
            }
            if (readStoredForm(bytes, loaded)) {
                read.parsed = true;
                read.asStored = !loaded.removed && !loaded.rewritten && loaded.count > 0;
            } else {
                loaded = Loaded(checking, compared, afterWalk);
                const QString error = readAnyForm(bytes, loaded);
                if (error.isNull()) {
                    read.parsed = true;
                } else {
                    read.log.append(QStringLiteral("Cannot parse '") + shownPath
                                    + QStringLiteral("': ") + error);
                    loaded = Loaded(checking, compared, afterWalk);
                }
            }
        }
    }
    if (read.asStored) {
        read.fileHolds = loaded.records.size() + loaded.verbatim.size();
    }
    if (!journal.isEmpty()) {
        const qsizetype before = loaded.count;
        const qsizetype whole = readJournal(journal, &loaded);
        read.journal = true;
        read.parsed = true;
        read.log.append(QStringLiteral("Taking %1 records of confirmed uploads from '%2'")
                            .arg(loaded.count - before)
                            .arg(QDir::toNativeSeparators(journalPath)));
        if (whole < journal.size()) {
            read.log.append(QStringLiteral("Leaving out the last %1 bytes of '%2': a record cut short")
                                .arg(journal.size() - whole)
                                .arg(QDir::toNativeSeparators(journalPath)));
        }
    }
    read.records = loaded.takeRecords(bytes);
    read.count = loaded.count;
    read.files = std::move(loaded.files);
    read.order = std::move(loaded.order);
    read.removed = loaded.removed;
    return read;
}
