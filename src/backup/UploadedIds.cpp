/*
 * Keeps a text file of the server ids given to confirmed uploads and answers look-ups both ways:
 * from a local file's path, time and size to its place on the server, and back. Writing goes
 * through entryFor() and append(), which touch the file on disk and no object in memory; read()
 * builds an object from the whole file, add() filling its list and both hashes together. The
 * hashes hold positions in the list, so entries may be appended but not removed or reordered,
 * which is why compact() builds a fresh object.
 */
#include "backup/UploadedIds.h"

#include "base/Log.h"
#include "platform/AtomicFile.h"
#include "platform/FileHandle.h"
#include "platform/LocalProfile.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QVarLengthArray>

namespace {
// Letters, digits and what ids and paths commonly hold stay readable; tabs, line ends and
// percent signs (and everything beyond ASCII) are encoded.
const QByteArray KEPT = QByteArrayLiteral("/\\:. _-()[]{}!$&'*+,;=@~");

// A raw tab or line end inside a text would break the line format: "50%", a tab and "x" become
// "50%25%09x".
QByteArray encoded(const QString &text)
{
    return text.toUtf8().toPercentEncoding(KEPT);
}

QString decoded(QByteArrayView text)
{
    if (!text.contains('%'))
        return QString::fromUtf8(text);
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toByteArray()));
}

// The tab-separated fields of a line, as views of it.
QVarLengthArray<QByteArrayView, 5> fieldsOf(QByteArrayView line)
{
    QVarLengthArray<QByteArrayView, 5> fields;
    // Takes up to five fields at tabs, then the rest as one more, so a line with five or more tabs
    // gives six views and read() turns it down like one with too few. The views point into the
    // caller's bytes.
    for (qsizetype tab = line.indexOf('\t'); tab >= 0 && fields.size() < 5; tab = line.indexOf('\t')) {
        fields.append(line.first(tab));
        line = line.sliced(tab + 1);
    }
    fields.append(line);
    return fields;
}
} // namespace

QString UploadedIds::filePath()
{
    return LocalProfile::filePath(fileName());
}

QString UploadedIds::idInAnswer(const QString &answer)
{
    const QString text = answer.trimmed();
    static const QRegularExpression plainId(QStringLiteral("^[A-Za-z0-9_.:{}-]{1,200}$"));
    if (plainId.match(text).hasMatch()) {
        return text;
    }
    QDomDocument document;
    // An answer that is neither a plain id nor well-formed XML gives an empty id, and entryFor()
    // then makes no entry.
    if (!text.startsWith(QLatin1Char('<')) || !document.setContent(text)) {
        return QString();
    }
    const QDomElement root = document.documentElement();
    QString id = root.attribute(QStringLiteral("id")).trimmed();
    if (id.isEmpty()) {
        id = root.firstChildElement(QStringLiteral("id")).text().trimmed();
    }
    return plainId.match(id).hasMatch() ? id : QString();
}

void UploadedIds::recordUpload(const FileHandle &file, const QString &folderId, const QString &answer)
{
    if (const std::optional<Entry> entry = entryFor(file, folderId, answer)) {
        append({*entry});
    }
}

std::optional<UploadedIds::Entry> UploadedIds::entryFor(const FileHandle &file, const QString &folderId,
                                                        const QString &answer)
{
    const QString id = idInAnswer(answer);
    if (id.isEmpty() || folderId.isEmpty()) {
        return std::nullopt;
    }
    return Entry{file.nativePath(), file.modificationTime(), file.size(), Location{folderId, id}};
}

QByteArray UploadedIds::lineOf(const Entry &entry)
{
    return encoded(entry.path) + '\t' + QByteArray::number(entry.modified) + '\t'
        + QByteArray::number(entry.size) + '\t' + encoded(entry.location.folderId) + '\t'
        + encoded(entry.location.fileId) + '\n';
}

void UploadedIds::append(const QList<Entry> &entries)
{
    if (entries.isEmpty()) {
        return;
    }
    QByteArray lines;
    for (const Entry &entry : entries) {
        lines += lineOf(entry);
    }
    // Opened for reading too, because the last byte has to be looked at; in append mode the new
    // lines go to the end wherever that read leaves the position.
    QFile file(filePath());
    const bool opened = file.open(QIODevice::ReadWrite | QIODevice::Append);
    // A line cut short by a crash ends here, or the first new line would be read as its rest.
    if (opened && file.size() > 0 && file.seek(file.size() - 1) && file.read(1) != "\n") {
        lines.prepend('\n');
    }
    if (!opened || file.write(lines) != lines.size() || !file.flush()) {
        Log::write(QStringLiteral("Cannot keep the server ids of uploads in '")
                   + QDir::toNativeSeparators(filePath()) + QStringLiteral("': ") + file.errorString());
    }
}

void UploadedIds::add(Entry entry)
{
    // Taken before the append, the size is the new entry's position. insert() replaces the value
    // an equal key had, which is how a later line wins. The move comes last because the keys copy
    // their texts from the entry.
    const qsizetype index = m_entries.size();
    m_byFile.insert(FileKey{entry.path, entry.modified, entry.size}, index);
    m_byServerId.insert(ServerKey{entry.location.folderId, entry.location.fileId}, index);
    m_entries.append(std::move(entry));
}

UploadedIds UploadedIds::read()
{
    UploadedIds ids;
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        return ids;
    }
    const QByteArray content = file.readAll();
    file.close();
    ids.m_entries.reserve(content.count('\n') + 1);
    // A server folder holds many files: their entries share its id's text.
    QHash<QByteArrayView, QString> folderIds;
    // Lines, fields and the keys of folderIds are all views into content, which must stay
    // unchanged until the loop ends.
    QByteArrayView rest(content);
    while (!rest.isEmpty()) {
        const qsizetype end = rest.indexOf('\n');
        const QByteArrayView line = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        const QVarLengthArray<QByteArrayView, 5> fields = fieldsOf(line);
        if (fields.size() != 5) {
            continue; // a line cut short by a crash, or an empty one
        }
        auto folderId = folderIds.find(fields[3]);
        if (folderId == folderIds.end()) {
            folderId = folderIds.insert(fields[3], decoded(fields[3]));
        }
        bool timeOk = false;
        bool sizeOk = false;
        Entry entry{decoded(fields[0]), fields[1].toLongLong(&timeOk), fields[2].toLongLong(&sizeOk),
                    Location{*folderId, decoded(fields[4])}};
        if (!timeOk || !sizeOk || entry.path.isEmpty() || entry.location.fileId.isEmpty()) {
            continue;
        }
        ids.add(std::move(entry));
    }
    // Every rebuild of the cache and every upload sent again adds lines for files recorded
    // before: once the lines a later one replaces outnumber the others, the file keeps only the
    // last line of each file.
    if (ids.m_entries.size() - ids.m_byFile.size() > ids.m_byFile.size()) {
        // With 10 entries for 4 files, 6 are replaced ones and 6 > 4 compacts; with 8 entries, 4 >
        // 4 does not.
        ids.compact();
    }
    return ids;
}

void UploadedIds::compact()
{
    UploadedIds kept;
    QByteArray lines;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry &entry = m_entries.at(i);
        // An entry stays only when its position is the one m_byFile holds for its key: of one
        // file's entries at 0 and 3, the one at 3 is kept. Those kept stay in their old order.
        if (m_byFile.value(FileKey{entry.path, entry.modified, entry.size}) == i) {
            lines += lineOf(entry);
            kept.add(entry);
        }
    }
    // A failed rewrite is only logged; the object in memory is reduced all the same, and find()
    // answers as before.
    if (const QString error = AtomicFile::replace(filePath(), {lines}); !error.isNull()) {
        Log::write(QStringLiteral("Cannot compact the server ids of uploads in '")
                   + QDir::toNativeSeparators(filePath()) + QStringLiteral("': ") + error);
    }
    *this = std::move(kept);
}

std::optional<UploadedIds::Location> UploadedIds::find(const QString &path, qint64 modified,
                                                       qint64 size) const
{
    const auto found = m_byFile.constFind(FileKey{path, modified, size});
    if (found == m_byFile.constEnd()) {
        return std::nullopt;
    }
    return m_entries.at(*found).location;
}

// The pointer leads into m_entries: it holds only while this object lives and takes in no further
// entry.
const UploadedIds::Entry *UploadedIds::uploadedFrom(const QString &folderId, const QString &fileId) const
{
    const auto found = m_byServerId.constFind(ServerKey{folderId, fileId});
    return found == m_byServerId.constEnd() ? nullptr : &m_entries.at(*found);
}

QList<QString> UploadedIds::folderIds() const
{
    QSet<QString> folders;
    for (const Entry &entry : m_entries) {
        folders.insert(entry.location.folderId);
    }
    return QList<QString>(folders.cbegin(), folders.cend());
}
