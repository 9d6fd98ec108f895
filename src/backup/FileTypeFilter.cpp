/*
 * Tests a file by its name and size against a set of extensions read once from a resource. The
 * overloads for a file handle and for a UTF-8 name both lead to the one taking a QStringView,
 * which refuses the rejected names first, then looks the lower-cased extension up, and lastly asks
 * for a size above zero. The set is built on first use and only read after that.
 */
#include "backup/FileTypeFilter.h"

#include "platform/FileHandle.h"

#include <QFile>

#include <iterator>

namespace {
QSet<QString> loadAcceptedExtensions()
{
    QSet<QString> extensions;
    QFile file(QStringLiteral(":/backup/accepted_extensions.txt"));
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("The accepted extension list is missing from the resources");
    }
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        // Blank lines are skipped, so the empty extension is written as a pair of quotes. It is
        // what a name ending in a dot has, such as "notes.".
        extensions.insert(line == QLatin1String("\"\"") ? QString(QLatin1String("")) : line);
    }
    return extensions;
}

bool equalsIgnoringCase(QStringView text, QLatin1String lowerText)
{
    return text.compare(lowerText, Qt::CaseInsensitive) == 0;
}

// Temporary files and the media scanner's and gallery's own files are never backed up.
bool isRejected(QStringView name, QStringView extension)
{
    return equalsIgnoringCase(extension, QLatin1String("tmp"))
        || equalsIgnoringCase(extension, QLatin1String("temp"))
        || equalsIgnoringCase(name, QLatin1String("photos.sqlite"))
        || equalsIgnoringCase(name, QLatin1String(".nomedia"))
        || equalsIgnoringCase(name, QLatin1String("snapshots.db"));
}
}

const QSet<QString> &FileTypeFilter::acceptedExtensions()
{
    // The resource lives in a static library: make sure its registration is linked in.
    static const QSet<QString> extensions = [] {
        // Called here and not in loadAcceptedExtensions(), because the macro cannot be used inside
        // a namespace. It must run before the resource is opened, or the load ends in qFatal().
        Q_INIT_RESOURCE(FileTypeFilter);
        return loadAcceptedExtensions();
    }();
    return extensions;
}

bool FileTypeFilter::isSafeExtension(const QString &extension)
{
    return acceptedExtensions().contains(extension);
}

bool FileTypeFilter::accepts(const FileHandle &file)
{
    return accepts(QStringView(file.name()), file.size());
}

bool FileTypeFilter::accepts(QStringView name, qint64 size)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A name without a dot skips the name and extension tests, and only its size decides. With
    // "a.tar.GZ" the extension is "GZ", looked up as "gz".
    if (dot >= 0) {
        const QStringView extension = name.mid(dot + 1);
        if (isRejected(name, extension)) {
            return false;
        }
        // Most extensions are short and ASCII: lower-cased on the stack, looked up without a copy.
        char16_t lowered[16];
        // Up to 16 characters fit; a longer extension, or one with a character beyond ASCII, goes
        // through toLower() below.
        bool ascii = extension.size() <= qsizetype(std::size(lowered));
        for (qsizetype i = 0; ascii && i < extension.size(); ++i) {
            const char16_t c = extension[i].unicode();
            ascii = c < 0x80;
            lowered[i] = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
        }
        const bool accepted = ascii
            ? isSafeExtension(QString::fromRawData(reinterpret_cast<const QChar *>(lowered),
                                                   extension.size()))
            : isSafeExtension(extension.toString().toLower());
        if (!accepted) {
            return false;
        }
    }
    return size > 0;
}

bool FileTypeFilter::accepts(QByteArrayView utf8Name, qint64 size)
{
    // An ASCII name is widened on the stack; any other is decoded (case rules beyond ASCII).
    char16_t widened[256];
    // Counted in bytes, which for an ASCII name is also the number of characters. At 257 bytes
    // even an ASCII name is decoded instead.
    bool ascii = utf8Name.size() <= qsizetype(std::size(widened));
    for (qsizetype i = 0; ascii && i < utf8Name.size(); ++i) {
        ascii = static_cast<unsigned char>(utf8Name[i]) < 0x80;
        widened[i] = char16_t(utf8Name[i]);
    }
    if (ascii) {
        return accepts(QStringView(widened, utf8Name.size()), size);
    }
    // The decoded string is a temporary that lives until the call returns, so the view of it stays
    // valid throughout.
    return accepts(QStringView(QString::fromUtf8(utf8Name)), size);
}
