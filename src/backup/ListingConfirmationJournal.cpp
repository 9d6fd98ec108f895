/*
 * Stores answered uploads as tab-separated text lines and reads them back in a later run. add
 * appends what line builds, and read hands the file's bytes to parse, which undoes that form, so
 * line and parse must agree on the fields and their order. Opening for append and parsing both use
 * wholeLength to tell complete lines from a last one that was cut short.
 */
#include "backup/ListingConfirmationJournal.h"

#include "base/Log.h"
#include "platform/LocalProfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

// Marks the lines of this form; a line of any other form is passed over.
const QByteArray VERSION = QByteArrayLiteral("v1");
constexpr int FIELDS = 8;
// Longer files are no journal of this program's: they are not read.
constexpr qint64 MAX_BYTES = 64 * 1024 * 1024;

QByteArray field(const QString &text)
{
    // Tabs, line ends and percent signs encoded: a field never splits a line.
    return QUrl::toPercentEncoding(text, QByteArrayLiteral(" /:.{}-_"));
}

QString text(const QByteArray &bytes)
{
    // Percent signs are undone before the UTF-8 is read, since a letter such as é was written byte
    // by byte, as %C3%A9.
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

qint64 wholeLength(QByteArrayView content)
{
    // Without a line end lastIndexOf gives -1, so the length is 0 and nothing counts as whole.
    return content.lastIndexOf('\n') + 1;
}

} // namespace

QString ListingConfirmationJournal::path()
{
    return LocalProfile::filePath(fileName());
}

QByteArray ListingConfirmationJournal::line(const Entry &entry)
{
    return VERSION + '\t' + field(entry.server) + '\t' + field(entry.folderId) + '\t'
        + field(entry.answerId) + '\t' + QByteArray::number(entry.size) + '\t'
        + QByteArray::number(entry.modificationTime) + '\t' + field(entry.sha256) + '\t'
        + field(entry.path) + '\n';
}

QList<ListingConfirmationJournal::Entry> ListingConfirmationJournal::parse(const QByteArray &content)
{
    QList<Entry> entries;
    const QByteArray whole = content.left(wholeLength(content));
    for (const QByteArray &row : whole.split('\n')) {
        const QList<QByteArray> parts = row.split('\t');
        // The split leaves an empty row after the last line end; it has one part and is dropped
        // here.
        if (parts.size() != FIELDS || parts.at(0) != VERSION)
            continue;
        bool sizeRead = false;
        bool timeRead = false;
        Entry entry{text(parts.at(1)), text(parts.at(2)), text(parts.at(3)),
                    parts.at(4).toLongLong(&sizeRead), parts.at(5).toLongLong(&timeRead),
                    text(parts.at(6)), text(parts.at(7))};
        // An empty digest or answer id is accepted. A number that does not parse, or an empty path
        // or folder, drops this entry and no other.
        if (sizeRead && timeRead && !entry.path.isEmpty() && !entry.folderId.isEmpty())
            entries.append(entry);
    }
    return entries;
}

QList<ListingConfirmationJournal::Entry> ListingConfirmationJournal::read()
{
    QFile file(path());
    if (!file.exists() || file.size() > MAX_BYTES || !file.open(QIODevice::ReadOnly))
        return {};
    return parse(file.readAll());
}

void ListingConfirmationJournal::add(const Entry &entry)
{
    QString error;
    if (!m_file.isOpen())
        error = m_file.open(path(), &wholeLength);
    if (error.isNull())
        error = m_file.append(line(entry));
    // Set even after a failure, since the attempt may have left a file that clear has to remove.
    m_present = true;
    if (!error.isNull())
        Log::write(QStringLiteral("Cannot write '%1': %2")
                       .arg(QDir::toNativeSeparators(path()), error));
}

void ListingConfirmationJournal::clear()
{
    // m_present starts false, so a file left by an earlier run is found by the exists check.
    if (!m_present && !QFileInfo::exists(path()))
        return;
    m_present = false;
    if (const QString error = m_file.remove(path()); !error.isNull())
        Log::write(QStringLiteral("Cannot remove '%1': %2")
                       .arg(QDir::toNativeSeparators(path()), error));
}
