#include "backup/FileCache.h"

#include "base/Log.h"
#include "platform/AtomicFile.h"
#include "platform/FileHandle.h"
#include "platform/LocalProfile.h"
#include "backup/FileCacheText.h"
#include "backup/RunMap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    m_liveFiles = DigestTable();
    m_liveOrder = read.order;
    m_unchecked = std::move(read.order);
    if (runMap && read.parsed) {
        // Shared with the run map's copy, which never changes it.
        m_liveFiles = read.files;
        m_stamp = read.stamp;
        m_reusable = true;
        runMap->insertCached(read.files);
    }
    return read.removed || read.journal;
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
    finishReadLeavingCheck();
    if (m_pruning.valid() && takePruned()) {
        writeFileCache();
    }
}

void FileCache::finishReadLeavingCheck()
{
    if (m_reading.valid()) {
        takeRead();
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
        runMap->insertCached(m_liveFiles);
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
    holdWhileChecked();
}

void FileCache::holdWhileChecked()
{
    finishReadLeavingCheck();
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
    m_liveFiles = DigestTable();
    m_liveOrder.clear();
}

QString FileCache::addToFileCache(const FileHandle &file)
{
    // A save's first addition does not wait for the check of the records the walk did not meet.
    holdWhileChecked();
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
    finishReadLeavingCheck();
    if (m_pruning.valid()) {
        takePruned(); // what it dropped is left out of this write
    }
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
    finishReadLeavingCheck();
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
    m_liveFiles = DigestTable();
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
