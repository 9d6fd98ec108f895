/*
 * Turns message keys and arguments into the fault records that calls report. Each builder picks a
 * fixed code, takes a short string for the user from the table and composes a longer detail for
 * the log. text() does the lookup and the filling for them, so the order of the arguments must
 * match the numbers in the template.
 */
#include "soap/Messaging.h"

#include "base/EscapedText.h"

#include <QHash>
#include <QStringList>

namespace {

const QHash<QString, QString> &bundle()
{
    // Built once, on first use. The reasons, such as "it is empty", start in lower case and have
    // no final full stop because they are set into the unreadableAnswer texts, which supply it.
    static const QHash<QString, QString> texts = {
        {QStringLiteral("httpRequestError"), QStringLiteral("HTTP request error")},
        {QStringLiteral("httpRequestError.details"),
         QStringLiteral("The request to the server failed: {0}")},
        {QStringLiteral("securityError"), QStringLiteral("Security error")},
        {QStringLiteral("securityError.details"),
         QStringLiteral("The secure connection to {0} could not be verified: {1}")},
        {QStringLiteral("requestTimedOut"), QStringLiteral("Request timed out")},
        {QStringLiteral("requestTimedOut.details"),
         QStringLiteral("The server did not answer within {0} seconds. URL: {1}")},
        {QStringLiteral("requestTimedOut.abortError"),
         QStringLiteral("Abortable HTTP Channel request timed out: {0}")},
        {QStringLiteral("connectTimedOut"),
         QStringLiteral("No connection to the server within {0} seconds")},
        {QStringLiteral("messageSendError"), QStringLiteral("The request could not be sent")},
        {QStringLiteral("httpStatus"), QStringLiteral("HTTP status {0}")},
        {QStringLiteral("unreadableAnswer"),
         QStringLiteral("The server's answer could not be read: {0}.")},
        {QStringLiteral("unreadableAnswer.details"),
         QStringLiteral("The server's answer could not be read: {0}. URL: {1}")},
        {QStringLiteral("unreadableAnswer.start"), QStringLiteral(" The answer begins: {0}")},
        {QStringLiteral("malformedResponse"),
         QStringLiteral("it is not a SOAP response ({0})")},
        {QStringLiteral("responseTooLarge"),
         QStringLiteral("it is larger than {0} MiB")},
        {QStringLiteral("emptyResponse"), QStringLiteral("it is empty")},
        {QStringLiteral("redirectedAnswer"),
         QStringLiteral("it is a redirect (HTTP {0}) to {1}, which calls do not follow")},
        {QStringLiteral("redirectedAnswer.noAddress"), QStringLiteral("no address")},
        {QStringLiteral("htmlResponse"), QStringLiteral("it is an HTML page, not a SOAP response")},
    };
    return texts;
}

} // namespace

namespace Messaging {

QString text(const QString &key, const QStringList &arguments)
{
    QString result = bundle().value(key, key);
    // One pass over the template, so that an argument holding "{1}" is not filled again.
    QString filled;
    filled.reserve(result.size());
    for (qsizetype i = 0; i < result.size(); ++i) {
        if (result[i] == QLatin1Char('{')) {
            const qsizetype close = result.indexOf(QLatin1Char('}'), i);
            bool ok = false;
            // Without a closing brace, close is -1 and the index becomes -1; text between the
            // braces that is not a number leaves ok false.
            const int index = close > i ? result.mid(i + 1, close - i - 1).toInt(&ok) : -1;
            // A placeholder with no matching argument is not dropped: its brace is copied below
            // and the rest follows as ordinary text, so "{2}" with two arguments stays "{2}".
            if (ok && index >= 0 && index < arguments.size()) {
                filled += arguments[index];
                // The loop's own increment then steps past the closing brace.
                i = close;
                continue;
            }
        }
        filled += result[i];
    }
    return filled;
}

FaultRecord httpRequestError(const QString &errorText, const QString &url)
{
    // The template has a single placeholder, so the address is joined to the error text first:
    // "refused" and address U give "The request to the server failed: refused. URL: U". rootCause
    // keeps the bare error text.
    return {QLatin1String(HTTP_REQUEST_ERROR_CODE), text(QStringLiteral("httpRequestError")),
            text(QStringLiteral("httpRequestError.details"),
                 {errorText + QStringLiteral(". URL: ") + url}),
            errorText};
}

FaultRecord securityError(const QString &errorText, const QString &destination)
{
    // The destination fills {0} and the error {1}, the reverse of the parameter order.
    return {QLatin1String(SECURITY_ERROR_CODE), text(QStringLiteral("securityError")),
            text(QStringLiteral("securityError.details"), {destination, errorText}), errorText};
}

FaultRecord requestTimedOut(int seconds, const QString &url)
{
    // rootCause stays null, as the transport gave no error text of its own.
    return {QLatin1String(REQUEST_TIMEOUT_CODE), text(QStringLiteral("requestTimedOut")),
            text(QStringLiteral("requestTimedOut.details"), {QString::number(seconds), url}),
            QString()};
}

FaultRecord unreadableAnswer(const QString &reason, const QString &url,
                             const QByteArray &answerStart)
{
    QString detail = text(QStringLiteral("unreadableAnswer.details"), {reason, url});
    if (!answerStart.isEmpty()) {
        // With its control characters escaped: a binary answer stays one line of the log.
        detail += text(QStringLiteral("unreadableAnswer.start"),
                       {EscapedText::oneLine(QString::fromUtf8(answerStart))});
    }
    // With the reason "it is empty" the user reads "The server's answer could not be read: it is
    // empty."
    return {QLatin1String(UNREADABLE_ANSWER_CODE), text(QStringLiteral("unreadableAnswer"), {reason}),
            detail, reason};
}

FaultRecord messageSendError(const QString &errorText)
{
    // There is no details template here; the raw error text serves as both detail and root cause.
    return {QLatin1String(MESSAGE_SEND_CODE), text(QStringLiteral("messageSendError")), errorText,
            errorText};
}

} // namespace Messaging
