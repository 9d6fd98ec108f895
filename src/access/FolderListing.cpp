#include "access/FolderListing.h"

#include "soap/ServerXml.h"

#include <QDomDocument>
#include <QDomElement>
#include <QTimeZone>

namespace {

// A name without its namespace prefix.
QString localName(const QString &name)
{
    return name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
}

// An attribute, else the text of a child element, whose name is one of `names` (any case).
QString field(const QDomElement &element, const QStringList &names)
{
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr attribute = attributes.item(i).toAttr();
        if (names.contains(localName(attribute.name()), Qt::CaseInsensitive))
            return attribute.value().trimmed();
    }
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement()) {
        if (names.contains(localName(child.tagName()), Qt::CaseInsensitive))
            return child.text().trimmed();
    }
    return QString();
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

void collect(const QDomElement &parent, FolderListing &listing)
{
    static const QStringList ID{QStringLiteral("id")};
    static const QStringList NAME{QStringLiteral("name")};
    static const QStringList KIND{QStringLiteral("type"), QStringLiteral("kind")};
    static const QStringList SIZE{QStringLiteral("size")};
    static const QStringList MODIFIED{QStringLiteral("modified"), QStringLiteral("modificationTime"),
                                      QStringLiteral("lastModified"), QStringLiteral("dateModified"),
                                      QStringLiteral("mtime")};
    static const QStringList SHA256{QStringLiteral("sha256"), QStringLiteral("sha-256"),
                                    QStringLiteral("sha_256")};
    for (QDomElement element = parent.firstChildElement(); !element.isNull();
         element = element.nextSiblingElement()) {
        const QString id = field(element, ID);
        const QString name = field(element, NAME);
        if (id.isEmpty() || name.isEmpty()) {
            // A wrapper around the entries ("<children><child .../></children>").
            collect(element, listing);
            continue;
        }
        // What lies inside an entry belongs to it, not to this folder.
        FolderListing::Entry entry{id, name, std::nullopt, field(element, SHA256).toLower(),
                                   timeOf(field(element, MODIFIED))};
        bool number = false;
        const qint64 size = field(element, SIZE).toLongLong(&number);
        if (number && size >= 0)
            entry.size = size;
        if (field(element, KIND).compare(QLatin1String("folder"), Qt::CaseInsensitive) == 0)
            listing.folders.append(entry);
        else
            listing.files.append(entry);
    }
}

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
    QDomDocument document;
    if (!ServerXml::parse(answer, document, problem, QStringLiteral("The folder listing")))
        return std::nullopt;
    FolderListing listing;
    collect(document.documentElement(), listing);
    return listing;
}
