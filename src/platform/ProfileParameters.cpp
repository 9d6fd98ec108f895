/*
 * Answers reads from the launch arguments first and the profile document second, and turns writes
 * into a changed document and a saved file. Both setters take one path: ensureDocument() provides
 * a document with a root, they build an element from cleaned text, and replaceSetting() swaps it
 * in and saves. m_matchesFile ties this together: a save is skipped only while the document is
 * known to equal the file, so after a failed save or setDocument() the next setter writes again.
 * Reads do not load the profile, so a document must be loaded or set before profile values are
 * found.
 */
#include "platform/ProfileParameters.h"

#include "platform/Host.h"
#include "platform/LocalProfile.h"

#include <QTextStream>

namespace {
// The element's own text: its direct text and CDATA children, not the text inside child
// elements.
QString ownText(const QDomElement &element)
{
    QString text;
    for (QDomNode node = element.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isText()) { // CDATA sections are text nodes too
            text += node.toText().data();
        }
    }
    return text;
}

// The characters XML 1.0 allows: tab, line feed, carriage return and everything from U+0020 up
// except the surrogates, U+FFFE and U+FFFF.
bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
        || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// XML 1.0 cannot hold most control characters, not even as character references: a value
// holding one would make the written profile unreadable, so such characters are dropped.
QString xmlSafe(const QString &value)
{
    QString safe;
    safe.reserve(value.size());
    // Goes by whole code points: the two UTF-16 halves of a character beyond U+FFFF, tested
    // singly, would both fall in the surrogate range and be dropped.
    for (const char32_t c : value.toUcs4()) {
        if (isXmlChar(c)) {
            safe += QString::fromUcs4(&c, 1);
        }
    }
    return safe;
}

// Looks only at direct children of the root, so a nested element of the same name is not taken for
// a setting. The elements returned are handles to the document's own nodes, which lets
// replaceSetting() remove them.
QList<QDomElement> topLevelElements(const QDomDocument &document, const QString &name)
{
    QList<QDomElement> found;
    const QDomElement root = document.documentElement();
    for (QDomElement element = root.firstChildElement(); !element.isNull();
         element = element.nextSiblingElement()) {
        if (element.tagName().compare(name, Qt::CaseInsensitive) == 0) {
            found.append(element);
        }
    }
    return found;
}

QString serialized(const QDomElement &element)
{
    QString text;
    QTextStream stream(&text);
    // An indent of -1 adds no line breaks or spaces, so two elements can be compared as plain
    // text.
    element.save(stream, -1);
    return text;
}

// Whether the profile already holds this setting exactly, and once: writing it again would
// only cost a sync of the file (a login stores five settings that rarely change).
bool holdsAlready(const QDomDocument &document, const QString &key, const QDomElement &setting)
{
    const QList<QDomElement> existing = topLevelElements(document, key);
    // The tag name is part of the compared text, so case counts here though not in the lookup: a
    // stored LoginId is rewritten as loginId.
    return existing.size() == 1 && serialized(existing.first()) == serialized(setting);
}
}

void ProfileParameters::readLocalProfile()
{
    m_document = LocalProfile::readLocalProfile();
    // When reading failed and ensureDocument() puts in the default profile, the flag stays false,
    // so even setting loginId to an empty text, which changes nothing, creates the file.
    m_matchesFile = !m_document.isNull();
}

void ProfileParameters::writeLocalProfile()
{
    m_matchesFile = LocalProfile::writeLocalProfile(m_document);
}

QString ProfileParameters::getParameterValue(const QString &name) const
{
    if (name.isEmpty()) {
        return QString();
    }
    const QString argument = launchArgument(name);
    // Null, not empty, is the test: "-server:" gives an empty value that still overrides the
    // profile.
    if (!argument.isNull()) {
        return argument;
    }
    if (m_document.isNull()) {
        return QString();
    }
    // Cuts the first character whatever it is, so the name must come with its hyphen: "-server"
    // looks up server.
    const QList<QDomElement> elements = topLevelElements(m_document, name.mid(1));
    if (elements.isEmpty()) {
        return QString();
    }
    const QString text = ownText(elements.first());
    return text.isEmpty() ? QString() : text;
}

QString ProfileParameters::launchArgument(const QString &name)
{
    // Case-insensitive comparison folds one character at a time, so the value starts right
    // after the name's own length and the colon.
    const QString prefix = name + QLatin1Char(':');
    const QStringList arguments = Host::instance().launchArguments();
    // The first matching argument wins when one is given twice.
    for (const QString &argument : arguments) {
        if (argument.startsWith(prefix, Qt::CaseInsensitive)) {
            const QString value = argument.mid(prefix.size());
            // Null tells callers that there is no such argument, so an argument with nothing after
            // the colon must not return it.
            return value.isNull() ? QStringLiteral("") : value;
        }
    }
    return QString();
}

QStringList ProfileParameters::getParameterValues(const QString &key) const
{
    QStringList values;
    if (key.isEmpty() || m_document.isNull()) {
        return values;
    }
    for (const QDomElement &element : topLevelElements(m_document, key)) {
        for (QDomElement item = element.firstChildElement(); !item.isNull();
             item = item.nextSiblingElement()) {
            // Unlike ownText(), text() also gathers the text of nested elements.
            const QString text = item.text();
            if (!text.isEmpty()) {
                values.append(text);
            }
        }
    }
    return values;
}

void ProfileParameters::ensureDocument()
{
    if (m_document.isNull()) {
        readLocalProfile();
        if (m_document.isNull()) {
            m_document = getDefaultProfile();
        }
    }
    // A document that is not null can still lack a root, and appending a setting to a null element
    // would do nothing.
    if (m_document.documentElement().isNull()) {
        m_document.appendChild(m_document.createElement(QStringLiteral("vxbackupprofile")));
    }
}

void ProfileParameters::replaceSetting(const QString &key, const QDomElement &setting)
{
    if (m_matchesFile && holdsAlready(m_document, key, setting)) {
        return;
    }
    QDomElement root = m_document.documentElement();
    // The list is complete before the first removal, so removing elements does not break the walk
    // from sibling to sibling.
    for (const QDomElement &element : topLevelElements(m_document, key)) {
        root.removeChild(element);
    }
    root.appendChild(setting);
    writeLocalProfile();
}

void ProfileParameters::setLocalProfileValue(const QString &key, const QString &value)
{
    if (key.isEmpty()) {
        return;
    }
    ensureDocument();
    QDomElement element = m_document.createElement(key);
    const QString text = xmlSafe(value);
    if (!text.isEmpty()) {
        element.appendChild(m_document.createTextNode(text));
    }
    replaceSetting(key, element);
}

void ProfileParameters::setLocalProfileValues(const QString &key, const QStringList &values)
{
    if (key.isEmpty()) {
        return;
    }
    ensureDocument();
    QDomElement element = m_document.createElement(key);
    for (const QString &value : values) {
        const QString text = xmlSafe(value);
        // Tested after xmlSafe(), so an item made only of forbidden characters is skipped too.
        // When no item is left, an empty element replaces the old list.
        if (text.isEmpty()) {
            continue;
        }
        QDomElement item = m_document.createElement(QStringLiteral("value"));
        item.appendChild(m_document.createTextNode(text));
        element.appendChild(item);
    }
    replaceSetting(key, element);
}

QString ProfileParameters::getLoginId() const
{
    return getParameterValue(QStringLiteral("-loginId"));
}

QString ProfileParameters::getServer() const
{
    return getParameterValue(QStringLiteral("-server"));
}

QString ProfileParameters::getSecure() const
{
    return getParameterValue(QStringLiteral("-secure"));
}

QString ProfileParameters::getEnvironment() const
{
    return getParameterValue(QStringLiteral("-environment"));
}

QString ProfileParameters::getBackupAllFolders() const
{
    return getParameterValue(QStringLiteral("-backupAllFolders"));
}

QString ProfileParameters::getSetProcessLimit() const
{
    return getParameterValue(QStringLiteral("-processLimit"));
}

QDomDocument ProfileParameters::getDefaultProfile()
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("vxbackupprofile"));
    root.appendChild(document.createElement(QStringLiteral("loginId")));
    document.appendChild(root);
    return document;
}
