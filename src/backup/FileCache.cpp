#include "backup/FileCache.h"

#include "base/Log.h"
#include "platform/AtomicFile.h"
#include "platform/ExistenceProbe.h"
#include "platform/FileHandle.h"
#include "platform/LocalProfile.h"
#include "backup/FileCacheText.h"
#include "backup/RunMap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>
#include <iterator>
#include <system_error>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {
using namespace FileCacheText;
// From this size on, the next version of the file is prepared while records are added (a
// smaller file is written whole in less time than a worker thread takes to start).
constexpr qsizetype PREPARED_FROM_BYTES = 256 * 1024;

}

namespace {
// Whether XML can carry the text.
bool isRecordable(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x20) {
            if (c != u'\r' && c != u'\t' && c != u'\n') {
                return false;
            }
        } else if (c >= 0xD800) {
            if (c == 0xFFFE || c == 0xFFFF) {
                return false;
            }
            if (QChar::isHighSurrogate(c)) {
                if (i + 1 >= text.size() || !QChar::isLowSurrogate(text[i + 1].unicode())) {
                    return false;
                }
                ++i;
            } else if (QChar::isLowSurrogate(c)) {
                return false;
            }
        }
    }
    return true;
}
}

bool FileCache::canRecord(QStringView text)
{
    return isRecordable(text);
}

bool FileCache::canRecord(QByteArrayView utf8)
{
    for (const char byte : utf8) {
        const auto c = static_cast<unsigned char>(byte);
        if (c >= 0x80) {
            return canRecord(QStringView(QString::fromUtf8(utf8)));
        }
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            return false;
        }
    }
    return true;
}

namespace {
// A new record, built once per upload: the path converted to UTF-8 once, the numbers written
// as bytes. Empty when XML cannot carry the path.
QByteArray newRecord(QStringView path, qint64 modified, qint64 size)
{
    QByteArray out;
    if (!isRecordable(path)) {
        return out;
    }
    const QByteArray utf8 = path.toUtf8();
    out.reserve(64 + utf8.size());
    appendRecord(out, utf8, QByteArray::number(modified), QByteArray::number(size));
    return out;
}

// The last component of a native path in UTF-8.
QByteArrayView lastComponent(QByteArrayView path)
{
    qsizetype separator = path.lastIndexOf('/');
#ifdef Q_OS_WIN
    separator = std::max(separator, path.lastIndexOf('\\'));
#endif
    return path.sliced(separator + 1);
}

// Whether a file exists at the record's path. An empty, relative or otherwise invalid path
// counts as a file that does not exist. Readers ignore white space around element texts, so a
// record written with it is tried without it as well.
bool recordFileExists(QString &path, ExistenceProbe &probe)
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

// A path that recordFileExists() would look up as it is: checking it later gives the same answer.
bool isPlainPath(const QString &path)
{
    return !path.isEmpty() && !path.contains(QChar(u'\0')) && QDir::isAbsolutePath(path)
        && !path.front().isSpace() && !path.back().isSpace();
}

bool isPlainPath(QByteArrayView utf8)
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
    return isPlainPath(QString::fromUtf8(utf8));
}

// A record's texts in UTF-8, the numbers without the white space around them. They may refer to
// the bytes read (QByteArray::fromRawData), which outlive the record.
struct Record {
    QByteArray path;
    QByteArray modified;
    QByteArray size;
};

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

// What a read gathers before it is kept: the live records in their stored form, and their keys.
struct Loaded {
    Loaded(ExistenceProbe *existence, bool withFiles, bool afterWalk = false)
        : probe(existence)
        , collectFiles(withFiles)
        , checkAfterWalk(afterWalk)
    {
    }

    // Without a probe the records are taken as they are: no existence check, no keys.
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
    QSet<KeyDigest> keys;
    QSet<KeyDigest> files;
    bool removed = false;
    bool rewritten = false; // a record was taken in another form than the one read

    // Takes one record as read; `stored` is its text when that is already the stored form. A
    // journal's record that the file holds already (the journal outlived a write that folded it
    // in) is passed over.
    void take(Record &record, QByteArrayView stored = {}, bool fromJournal = false)
    {
        if (probe && !(checkAfterWalk && isPlainPath(QByteArrayView(record.path)))) {
            QString path = QString::fromUtf8(record.path);
            const qsizetype length = path.size();
            if (!recordFileExists(path, *probe)) {
                removed = true;
                return;
            }
            if (path.size() != length) {
                record.path = path.toUtf8();
                stored = {};
            }
        }
        if (probe || collectFiles) {
            const QByteArrayView name = lastComponent(record.path);
            keyText.assign(name.data(), size_t(name.size()));
            keyText.append(record.modified.constData(), size_t(record.modified.size()));
            keyText.append(record.size.constData(), size_t(record.size.size()));
            const KeyDigest key = RunMap::digest(QByteArrayView(keyText.data(), qsizetype(keyText.size())));
            const KeyDigest file = RunMap::digest(key, record.path);
            if (fromJournal && files.contains(file)) {
                return;
            }
            if (probe) {
                keys.insert(key);
            }
            files.insert(file);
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

    std::string keyText; // kept, so that a record's key costs no allocation
};

// An element text as the writer stores it: UTF-8 with the entities appendEscaped() writes,
// decoded to UTF-8 (without a copy when it holds no entity: the text then refers to `raw`).
// False for anything else, which the general reader may read otherwise (a raw carriage return
// is a line feed to it, bytes that are not UTF-8 an error).
bool decodeStoredText(QByteArrayView raw, QByteArray &out)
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
    return takeText(rest, raw) && decodeStoredText(raw, out);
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

QDomDocument FileCache::getDefaultProfile()
{
    QDomDocument document;
    document.appendChild(document.createElement(QStringLiteral("filecache")));
    return document;
}

QDomDocument FileCache::getFileCacheXML()
{
    return LocalProfile::readLocalProfile(fileName());
}

QString FileCache::filePath()
{
    return LocalProfile::filePath(fileName());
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
            if (check) {
                loaded.keys.reserve(bytes.size() / 96); // about the size of one stored record
                loaded.files.reserve(bytes.size() / 96);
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
    read.keys = std::move(loaded.keys);
    read.files = std::move(loaded.files);
    read.order = std::move(loaded.order);
    read.removed = loaded.removed;
    return read;
}

bool FileCache::take(Read &&read, RunMap *runMap)
{
    for (const QString &entry : std::as_const(read.log)) {
        Log::write(entry);
    }
    forgetFileContent();
    m_held = true;
    m_records = std::move(read.records);
    m_count = read.count;
    if (read.asStored) {
        m_fileHolds = read.fileHolds;
        m_fileStamp = read.stamp;
    }
    // The journal's records reach the file with the next write.
    m_unwritten = read.journal;
    m_reusable = false;
    m_liveKeys.clear();
    m_liveFiles.clear();
    m_liveOrder = read.order;
    m_unchecked = std::move(read.order);
    if (runMap && read.parsed) {
        // Shared with the run map's copies until either changes.
        m_liveKeys = read.keys;
        m_liveFiles = read.files;
        m_stamp = read.stamp;
        m_reusable = true;
        runMap->insertCached(std::move(read.keys), std::move(read.files));
    }
    return read.removed || read.journal;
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
    if (end < 0 || !decodeStoredText(record.first(end), decoded)) {
        return false;
    }
    QString path = QString::fromUtf8(decoded);
    return recordFileExists(path, probe);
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

FileCache::Pruned FileCache::pruneRecords(const QByteArray &records, const QList<KeyDigest> &order,
                                          const QSet<KeyDigest> &met)
{
    Pruned pruned;
    ExistenceProbe probe;
    QByteArrayView rest(records);
    const char *liveFrom = records.constData(); // live records from here on are not copied yet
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
        pruned.kept += QByteArrayView(liveFrom, record.data());
        liveFrom = rest.data();
        ++pruned.dropped;
    }
    pruned.checkedBytes = rest.data() - records.constData();
    if (pruned.dropped > 0) {
        pruned.kept += QByteArrayView(liveFrom, rest.data());
    }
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
    auto check = [records = m_records, order = std::exchange(m_unchecked, {}),
                  met = runMap.takeMetFiles()] { return pruneRecords(records, order, met); };
    try {
        m_pruning = std::async(std::launch::async, check);
    } catch (const std::system_error &) {
        m_pruning = std::async(std::launch::deferred, check);
    }
}

void FileCache::takePruned()
{
    Pruned pruned = m_pruning.get();
    if (pruned.dropped == 0) {
        return;
    }
    Log::write(QStringLiteral("Dropping %1 records of files that no longer exist from '%2'")
                   .arg(pruned.dropped)
                   .arg(QDir::toNativeSeparators(filePath())));
    forgetFileContent();
    pruned.kept += QByteArrayView(m_records).sliced(pruned.checkedBytes);
    m_records = std::move(pruned.kept);
    m_count -= pruned.dropped;
    m_reusable = false;
    m_liveKeys.clear();
    m_liveFiles.clear();
    m_liveOrder.clear();
    writeFileCache();
}

void FileCache::readFileCache(RunMap &runMap)
{
    readFileCacheInBackground(runMap);
    finishRead();
}

void FileCache::readFileCacheInBackground(RunMap &runMap, ExistenceChecks checks)
{
    finishRead();
    m_readingInto = &runMap;
    const bool afterWalk = checks == ExistenceChecks::AfterWalk;
    // With the digests of all held records, their check can wait for the walk too.
    const bool orderKnown = afterWalk && m_liveOrder.size() == m_count;
    // The worker gets copies: the held records are shared with it, not changed, until the read
    // is taken.
    auto read = [path = filePath(), reusable = m_reusable, stamp = m_stamp, records = m_records,
                 afterWalk, orderKnown] {
        if (reusable && stampOf(path) == stamp && !hasJournalRecords(path)
            && (orderKnown || recordsAllExist(records))) {
            Read reused;
            reused.reused = true;
            reused.checkAfterWalk = orderKnown;
            return reused;
        }
        return readFile(path, true, afterWalk);
    };
    try {
        m_reading = std::async(std::launch::async, read);
    } catch (const std::system_error &) {
        m_reading = std::async(std::launch::deferred, read); // no thread to spare: read when taken
    }
}

void FileCache::finishRead()
{
    if (m_reading.valid()) {
        takeRead();
    }
    if (m_pruning.valid()) {
        takePruned();
    }
}

void FileCache::takeRead()
{
    Read read = m_reading.get();
    RunMap *const runMap = std::exchange(m_readingInto, nullptr);
    if (read.reused) {
        Log::write(QStringLiteral("Using the file cache read before: '")
                   + QDir::toNativeSeparators(filePath())
                   + QStringLiteral("' and the files it records are unchanged"));
        m_held = true;
        runMap->insertCached(QSet<KeyDigest>(m_liveKeys), QSet<KeyDigest>(m_liveFiles));
        m_unchecked = read.checkAfterWalk ? m_liveOrder : QList<KeyDigest>();
        return;
    }
    if (take(std::move(read), runMap)) {
        writeFileCache();
    }
}

void FileCache::hold()
{
    finishRead();
    if (m_held) {
        return;
    }
    if (m_reusable && stampOf(filePath()) == m_stamp && !hasJournalRecords(filePath())) {
        m_held = true;
        return;
    }
    take(readFile(filePath(), false), nullptr);
}

FileCache::Stamp FileCache::stampOf(const QString &path)
{
    Stamp stamp;
#ifdef Q_OS_UNIX
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        stamp = {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                 qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec, quint64(st.st_ino)};
    }
#else
    const QFileInfo info(path);
    if (info.exists()) {
        stamp = {info.size(), info.lastModified().toMSecsSinceEpoch(),
                 info.metadataChangeTime().toMSecsSinceEpoch(), 0};
    }
#endif
    return stamp;
}

QByteArray FileCache::recordOf(const FileHandle &file)
{
    const QString path = file.nativePath();
    QByteArray record = newRecord(path, file.modificationTime(), file.size());
    if (record.isEmpty()) {
        // Such a record would make the whole file unreadable.
        Log::write(QStringLiteral("Cannot record '") + path
                   + QStringLiteral("' in the file cache: its name holds characters XML cannot carry."));
    }
    return record;
}

void FileCache::holdRecord(const QByteArray &record)
{
    if (m_streaming) {
        m_loadBuffer += record;
        recordStreamed();
        return;
    }
    if (!m_unwritten && m_fileHolds >= PREPARED_FROM_BYTES) {
        m_next.prepare(filePath(), OPENING_SIZE + m_fileHolds);
    }
    m_records += record;
    ++m_count;
    m_unwritten = true;
    m_reusable = false;
    m_liveKeys.clear();
    m_liveFiles.clear();
    m_liveOrder.clear();
}

QString FileCache::addToFileCache(const FileHandle &file)
{
    hold();
    const QByteArray record = recordOf(file);
    if (record.isEmpty()) {
        return QStringLiteral("its name holds characters XML cannot carry");
    }
    if (const QString error = journalRecord(record); !error.isNull()) {
        return error;
    }
    holdRecord(record);
    return QString();
}

void FileCache::addExaminedFile(const FileHandle &file)
{
    hold();
    if (const QByteArray record = recordOf(file); !record.isEmpty()) {
        holdRecord(record);
    }
}

QString FileCache::writeFileCache()
{
    finishRead();
    if (m_streaming) {
        if (m_count > 0) {
            return finishLoad();
        }
        dropLoad(); // an empty cache is written as such
    }
    if (!m_held) {
        return QString();
    }
    const QString path = filePath();
    QString error;
    if (m_count == 0) {
        m_next.discard();
        error = AtomicFile::replace(path, {QByteArrayView(EMPTY)});
    } else if (m_fileHolds >= 0 && stampOf(path) == m_fileStamp && m_next.isReadyFor(path)
               && m_next.kept() == OPENING_SIZE + m_fileHolds) {
        // The copy was made of the file as this cache last wrote or read it.
        error = m_next.commit(path, {QByteArrayView(m_records).sliced(m_fileHolds),
                                     QByteArrayView(CLOSING)});
    } else {
        m_next.discard();
        error = AtomicFile::replace(path, {QByteArrayView(OPENING), QByteArrayView(m_records),
                                           QByteArrayView(CLOSING)});
    }
    if (error.isNull()) {
        m_fileHolds = m_count == 0 ? -1 : m_records.size();
        m_fileStamp = stampOf(path);
        m_unwritten = false;
        dropJournal();
        // The file now holds exactly the records of the last read (dead ones dropped).
        if (m_reusable) {
            m_stamp = m_fileStamp;
        }
        return error;
    }
    return writeFailure(error);
}

QString FileCache::checkWritable()
{
    finishRead();
    if (!m_journal.isOpen()) {
        if (const QString error = openJournal(); !error.isNull()) {
            return error;
        }
    }
    const QString error = AtomicFile::checkReplaceable(filePath());
    return error.isNull() ? error : writeFailure(error);
}

QString FileCache::writeFailure(const QString &error)
{
    const QString message = QStringLiteral("Cannot write '") + QDir::toNativeSeparators(filePath())
        + QStringLiteral("': ") + error;
    Log::write(message);
    return message;
}

void FileCache::forgetFileContent()
{
    m_fileHolds = -1;
    m_next.discard();
}

void FileCache::reset()
{
    finishRead();
    dropLoad();
    forgetFileContent();
    m_held = true;
    m_records.clear();
    m_count = 0;
    m_unwritten = false;
    m_reusable = false;
    m_liveKeys.clear();
    m_liveFiles.clear();
    m_liveOrder.clear();
    m_unchecked.clear();
}

void FileCache::release()
{
    finishRead();
    dropLoad();
    m_held = false;
    m_unwritten = false;
    m_unchecked.clear();
    if (!m_reusable) {
        forgetFileContent();
        m_records.clear();
        m_count = 0;
        m_liveOrder.clear();
    }
}
