/*
 * Checks XML from the server against fixed bounds before its content is used, and words the reason
 * when it is refused. Both readers walk the text with a stream reader, count the open elements and
 * ask refusal after each token. One then builds a DOM document, the other reports the attributes
 * of the root's children without building a tree.
 */
#include "webservices/ServerXml.h"

#include <QDomDocument>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>

namespace ServerXml {

QString refusal(const QXmlStreamReader &reader, int depth)
{
    if (reader.tokenType() == QXmlStreamReader::DTD)
        return QStringLiteral("it holds a document type declaration");
    if (reader.tokenType() == QXmlStreamReader::StartElement && depth > MAX_DEPTH)
        return QStringLiteral("it nests deeper than %1 elements").arg(MAX_DEPTH);
    return QString();
}

QString errorText(const QXmlStreamReader &reader)
{
    QString text = reader.errorString();
    // The final full stop goes because callers continue the sentence with the line and column.
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

bool parse(const QString &text, QDomDocument &document, QString &problem, const QString &what)
{
    // One linear pass with the stream reader first: only a document within the bounds reaches
    // the DOM parser.
    QXmlStreamReader reader(text);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement)
            ++depth;
        else if (token == QXmlStreamReader::EndElement)
            --depth;
        const QString refused = refusal(reader, depth);
        if (!refused.isEmpty()) {
            problem = what + QStringLiteral(" could not be read: ") + refused + QLatin1Char('.');
            return false;
        }
    }
    QString error = reader.hasError() ? errorText(reader) : QString();
    int line = int(reader.lineNumber());
    int column = int(reader.columnNumber());
    // The DOM parser runs only if the stream pass found no error, and then overwrites the error
    // text and position. If it fails without giving a text, "no document" stands in, so a failure
    // is never taken for success.
    if (error.isEmpty() && !document.setContent(text, &error, &line, &column) && error.isEmpty())
        error = QStringLiteral("no document");
    if (error.isEmpty())
        return true;
    problem = what + QStringLiteral(" is not XML: ") + error + QStringLiteral(" at line ")
        + QString::number(line) + QStringLiteral(", column ") + QString::number(column);
    return false;
}

bool readRootChildren(const QString &text, const QString &what,
                      const std::function<void(const QXmlStreamAttributes &)> &child,
                      QString &problem)
{
    QXmlStreamReader reader(text);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // Depth 2 means a direct child of the root: for <a><b/><c><d/></c></a> the callback runs
        // for b and c, not for d. Children are reported as they are read, so some may already have
        // been delivered when false is returned.
        if (token == QXmlStreamReader::StartElement && ++depth == 2)
            child(reader.attributes());
        else if (token == QXmlStreamReader::EndElement)
            --depth;
        const QString refused = refusal(reader, depth);
        if (!refused.isEmpty()) {
            problem = what + QStringLiteral(" could not be read: ") + refused + QLatin1Char('.');
            return false;
        }
    }
    if (!reader.hasError())
        return true;
    problem = what + QStringLiteral(" is not XML: ") + errorText(reader) + QStringLiteral(" at line ")
        + QString::number(reader.lineNumber()) + QStringLiteral(", column ")
        + QString::number(reader.columnNumber());
    return false;
}

} // namespace ServerXml
