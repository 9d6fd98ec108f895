#include "soap/ServerXml.h"

#include <QDomDocument>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>

#include <functional>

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
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

namespace {

// Reads the whole text once, in linear time, calling `visit` for each token within the bounds
// with the depth of the elements open, an element's own start and end included (the root is 1).
// False, with the problem told, as soon as the text goes beyond the bounds.
bool scanWithinBounds(QXmlStreamReader &reader, const QString &what,
                      const std::function<void(int depth)> &visit, QString &problem)
{
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement)
            ++depth;
        const QString refused = refusal(reader, depth);
        if (!refused.isEmpty()) {
            problem = what + QStringLiteral(" could not be read: ") + refused + QLatin1Char('.');
            return false;
        }
        visit(depth);
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    return true;
}

QString notXml(const QString &what, const QString &error, qint64 line, qint64 column)
{
    return what + QStringLiteral(" is not XML: ") + error + QStringLiteral(" at line ")
        + QString::number(line) + QStringLiteral(", column ") + QString::number(column);
}

} // namespace

bool parse(const QString &text, QDomDocument &document, QString &problem, const QString &what)
{
    // One linear pass with the stream reader first: only a document within the bounds reaches
    // the DOM parser.
    QXmlStreamReader reader(text);
    if (!scanWithinBounds(reader, what, [](int) {}, problem))
        return false;
    QString error = reader.hasError() ? errorText(reader) : QString();
    int line = int(reader.lineNumber());
    int column = int(reader.columnNumber());
    if (error.isEmpty() && !document.setContent(text, &error, &line, &column) && error.isEmpty())
        error = QStringLiteral("no document");
    if (error.isEmpty())
        return true;
    problem = notXml(what, error, line, column);
    return false;
}

bool readTokens(const QString &text, const QString &what,
                const std::function<void(const QXmlStreamReader &, int depth)> &token,
                QString &problem)
{
    QXmlStreamReader reader(text);
    if (!scanWithinBounds(reader, what, [&reader, &token](int depth) { token(reader, depth); }, problem))
        return false;
    if (!reader.hasError())
        return true;
    problem = notXml(what, errorText(reader), reader.lineNumber(), reader.columnNumber());
    return false;
}

bool readRootChildren(const QString &text, const QString &what,
                      const std::function<void(const QXmlStreamAttributes &)> &child,
                      QString &problem)
{
    return readTokens(
        text, what,
        [&child](const QXmlStreamReader &reader, int depth) {
            if (depth == 2 && reader.isStartElement())
                child(reader.attributes());
        },
        problem);
}

} // namespace ServerXml
