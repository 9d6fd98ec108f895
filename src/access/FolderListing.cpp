#include "access/FolderListing.h"

#include "soap/ServerXml.h"

#include <QTimeZone>
#include <QXmlStreamReader>

#include <array>

namespace {

enum Field { ID, NAME, KIND, SIZE, MODIFIED, SHA256, FIELDS };

// The field an attribute or element of this name gives (any case, without a namespace prefix),
// or FIELDS when none.
int fieldNamed(QStringView qualifiedName)
{
    struct Name
    {
        QLatin1StringView text;
        Field field;
    };
    static constexpr Name NAMES[] = {
        {QLatin1StringView("id"), ID},
        {QLatin1StringView("name"), NAME},
        {QLatin1StringView("type"), KIND},
        {QLatin1StringView("kind"), KIND},
        {QLatin1StringView("size"), SIZE},
        {QLatin1StringView("modified"), MODIFIED},
        {QLatin1StringView("modificationTime"), MODIFIED},
        {QLatin1StringView("lastModified"), MODIFIED},
        {QLatin1StringView("dateModified"), MODIFIED},
        {QLatin1StringView("mtime"), MODIFIED},
        {QLatin1StringView("sha256"), SHA256},
        {QLatin1StringView("sha-256"), SHA256},
        {QLatin1StringView("sha_256"), SHA256},
    };
    const QStringView name = qualifiedName.mid(qualifiedName.lastIndexOf(QLatin1Char(':')) + 1);
    for (const Name &known : NAMES) {
        if (name.size() == known.text.size() && name.compare(known.text, Qt::CaseInsensitive) == 0)
            return known.field;
    }
    return FIELDS;
}

std::optional<QDateTime> timeOf(const QString &text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    bool number = false;
    const qint64 value = text.toLongLong(&number);
    if (number) {
        if (value < 0) {
            return std::nullopt;
        }
        // Seconds until the year 5138; milliseconds from 1973 on.
        return QDateTime::fromMSecsSinceEpoch(text.size() < 12 ? value * 1000 : value, QTimeZone::utc());
    }
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        return std::nullopt;
    }
    if (time.timeSpec() == Qt::LocalTime) {
        time.setTimeZone(QTimeZone::utc());
    }
    return time;
}

// An element open while the answer is read. Its fields come from its attributes, else from the
// text of its first child element of the field's name; whether it is an entry is known only at
// its end.
struct OpenElement
{
    std::array<QString, FIELDS> fields;
    std::array<bool, FIELDS> given{};
    int fieldOfParent = FIELDS; // the field this element's text gives its parent
    QString text;               // all text inside it, kept when it gives a field
    // What had been listed when it began: entries found inside an entry belong to it, not to
    // the folder, and are dropped at its end.
    qsizetype files = 0;
    qsizetype folders = 0;
    qsizetype withoutKind = 0;

    void give(int field, const QString &value)
    {
        if (field < FIELDS && !given[field]) {
            given[field] = true;
            fields[field] = value.trimmed();
        }
    }
};

// Builds the listing token by token: one pass, no document.
class ListingReader
{
public:
    void token(const QXmlStreamReader &reader, int depth)
    {
        switch (reader.tokenType()) {
        case QXmlStreamReader::StartElement:
            started(reader, depth);
            break;
        case QXmlStreamReader::Characters:
            if (m_collecting > 0) {
                for (OpenElement &element : m_open) {
                    if (element.fieldOfParent < FIELDS)
                        element.text += reader.text();
                }
            }
            break;
        case QXmlStreamReader::EndElement:
            ended(depth);
            break;
        default:
            break;
        }
    }

    FolderListing take()
    {
        m_listing.everyKindGiven = m_withoutKind == 0;
        return std::move(m_listing);
    }

private:
    void started(const QXmlStreamReader &reader, int depth)
    {
        OpenElement element;
        // The root is the folder itself: what it says of itself is no entry.
        if (depth > 1) {
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                element.give(fieldNamed(attribute.qualifiedName()), attribute.value().toString());
            element.fieldOfParent = fieldNamed(reader.qualifiedName());
            if (element.fieldOfParent < FIELDS)
                ++m_collecting;
        }
        element.files = m_listing.files.size();
        element.folders = m_listing.folders.size();
        element.withoutKind = m_withoutKind;
        m_open.append(std::move(element));
    }

    void ended(int depth)
    {
        OpenElement element = m_open.takeLast();
        if (depth == 1)
            return;
        if (element.fieldOfParent < FIELDS) {
            --m_collecting;
            m_open.last().give(element.fieldOfParent, element.text);
        }
        if (element.fields[ID].isEmpty() || element.fields[NAME].isEmpty())
            return; // a wrapper around entries ("<children><child .../></children>")
        m_listing.files.resize(element.files);
        m_listing.folders.resize(element.folders);
        m_withoutKind = element.withoutKind;
        FolderListing::Entry entry{element.fields[ID], element.fields[NAME], std::nullopt,
                                   element.fields[SHA256].toLower(), timeOf(element.fields[MODIFIED])};
        bool number = false;
        const qint64 size = element.fields[SIZE].toLongLong(&number);
        if (number && size >= 0)
            entry.size = size;
        const QString &kind = element.fields[KIND];
        if (kind.isEmpty())
            ++m_withoutKind;
        if (kind.compare(QLatin1String("folder"), Qt::CaseInsensitive) == 0)
            m_listing.folders.append(std::move(entry));
        else
            m_listing.files.append(std::move(entry));
    }

    FolderListing m_listing;
    QList<OpenElement> m_open;
    int m_collecting = 0; // open elements whose text gives a field
    qsizetype m_withoutKind = 0;
};

} // namespace

bool FolderListing::holds(const QString &name, qint64 size, const QString &sha256) const
{
    for (const Entry &entry : files) {
        if (entry.name != name)
            continue;
        if (entry.size && size >= 0 && *entry.size != size)
            continue;
        if (!entry.sha256.isEmpty() && !sha256.isEmpty()
            && entry.sha256.compare(sha256, Qt::CaseInsensitive) != 0)
            continue;
        return true;
    }
    return false;
}

std::optional<FolderListing> FolderListing::read(const QString &answer, QString &problem)
{
    ListingReader reader;
    const bool read = ServerXml::readTokens(
        answer, QStringLiteral("The folder listing"),
        [&reader](const QXmlStreamReader &xml, int depth) { reader.token(xml, depth); }, problem);
    if (!read)
        return std::nullopt;
    return reader.take();
}
