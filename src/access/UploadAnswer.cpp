/*
 * Judges from the text and content type of an upload's answer whether the server confirmed the
 * upload. `check` turns away empty answers, web pages and overlong texts, then treats what is left
 * as XML or as a plain id; whatever fits neither is refused with the start of the answer as the
 * reason. The page test also serves `meansServerAway`, which the operator's setting can switch
 * off.
 */
#include "access/UploadAnswer.h"

#include "platform/OperatorSettings.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {

const QString NOT_CONFIRMED = QStringLiteral("the server did not confirm the upload: ");

UploadOutcome refused(const QString &what)
{
    return {false, NOT_CONFIRMED + what};
}

bool isPlainId(const QString &text)
{
    // Letters, digits and these marks are allowed, and at least one digit is required: "{3F-A1}"
    // passes, "OK" fails for want of a digit and "id 12" fails on the space.
    static const QString PUNCTUATION = QStringLiteral("-_.:{}");
    bool digit = false;
    for (const QChar c : text) {
        if (c.isDigit())
            digit = true;
        else if (!(c.isLetter() || PUNCTUATION.contains(c)))
            return false;
    }
    return digit;
}

bool namedLikeAFailure(QStringView name)
{
    // Part of a name is enough, so "SOAPFault" and "IOException" both match.
    return name.contains(QLatin1String("error"), Qt::CaseInsensitive)
        || name.contains(QLatin1String("fault"), Qt::CaseInsensitive)
        || name.contains(QLatin1String("exception"), Qt::CaseInsensitive);
}

// Well-formed, its root is not "html", and neither the root nor its first element (nor, in a
// SOAP envelope, the body's first element) is named like a failure: <Error>, <soap:Fault>,
// <result><exception/></result>.
bool isXmlConfirmation(const QString &text)
{
    QXmlStreamReader reader(text);
    int depth = 0;
    int elements = 0;
    bool envelope = false;
    bool inBody = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        ++elements;
        // The name comes without its prefix, so a prefixed Fault is compared as plain "Fault".
        const QStringView name = reader.name();
        if (elements == 1) {
            if (name.compare(QLatin1String("html"), Qt::CaseInsensitive) == 0)
                return false;
            envelope = name == QLatin1String("Envelope");
        }
        // Counts the root (element 1, depth 1) and its first child (element 2, depth 2). A later
        // child is element 3 at depth 2 and is not tested.
        const bool rootOrFirst = elements <= 2 && depth == elements;
        const bool firstInBody = inBody && depth == 3;
        if ((rootOrFirst || firstInBody) && namedLikeAFailure(name))
            return false;
        // Set after the test, so it holds for just the next start element. With Envelope, Header,
        // Body and Fault, the Body sets it and the Fault at depth 3 is caught.
        inBody = envelope && depth == 2 && name == QLatin1String("Body");
    }
    // The loop also ends on a parse error, so a truncated document is told apart only here.
    return !reader.hasError() && elements > 0;
}
} // namespace

namespace UploadAnswer {

const QString PAGE_INSTEAD_OF_SERVER =
    QStringLiteral("A web page answered in place of the server (a portal or a proxy).");

bool isPage(const QString &answer, const QString &contentType)
{
    const QString text = answer.trimmed();
    if (!text.startsWith(QLatin1Char('<')))
        return false;
    const QString type = contentType.trimmed();
    // Only the start is compared, because parameters such as a charset may follow the type.
    if (type.startsWith(QLatin1String("text/html"), Qt::CaseInsensitive)
        || type.startsWith(QLatin1String("application/xhtml"), Qt::CaseInsensitive))
        return true;
    // An XML declaration and comments may come first.
    static const QRegularExpression HTML_START(
        QStringLiteral("^(<\\?xml[^>]*\\?>\\s*)?(<!--.*?-->\\s*)*<(!DOCTYPE\\s+html|html)[\\s>/]"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // Only the first 4096 characters are searched, which bounds the work on a long answer.
    return HTML_START.match(QStringView(text).left(4096)).hasMatch();
}

bool meansServerAway(const QString &answer, const QString &contentType)
{
    return OperatorSettings::instance().uploadConfirmation()
        != OperatorSettings::UploadConfirmation::Text
        && isPage(answer, contentType);
}

UploadOutcome check(const QString &answer, const QString &contentType, bool acceptEmpty)
{
    const QString text = answer.trimmed();
    if (text.isEmpty())
        return acceptEmpty ? UploadOutcome{true, {}} : refused(QStringLiteral("the answer was empty."));
    const QString start = text.simplified().left(120);
    const QString type = contentType.trimmed();
    const bool htmlType = type.startsWith(QLatin1String("text/html"), Qt::CaseInsensitive)
        || type.startsWith(QLatin1String("application/xhtml"), Qt::CaseInsensitive);
    // The type is tested apart from isPage, which wants a leading "<": a bare "4711" sent as
    // text/html is refused here.
    if (htmlType || isPage(text, contentType) || text.size() > MAX_CONFIRMATION_CHARS)
        return refused(start);
    // The first character picks the test, so malformed XML is not tried again as an id.
    const bool confirmed =
        text.startsWith(QLatin1Char('<')) ? isXmlConfirmation(text) : isPlainId(text);
    return confirmed ? UploadOutcome{true, {}} : refused(start);
}

} // namespace UploadAnswer
