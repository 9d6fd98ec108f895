#include "access/UploadAnswer.h"

#include <QXmlStreamReader>

namespace {

const QString NOT_CONFIRMED = QStringLiteral("the server did not confirm the upload: ");

UploadOutcome refused(const QString &what)
{
    return {false, NOT_CONFIRMED + what};
}

bool isPlainId(const QString &text)
{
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

// Well-formed, and its root element is not "html".
bool isXmlConfirmation(const QString &text)
{
    QXmlStreamReader reader(text);
    bool root = true;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && root) {
            if (reader.name().compare(QLatin1String("html"), Qt::CaseInsensitive) == 0)
                return false;
            root = false;
        }
    }
    return !reader.hasError() && !root;
}

} // namespace

namespace UploadAnswer {

UploadOutcome check(const QString &answer, const QString &contentType, bool acceptEmpty)
{
    const QString text = answer.trimmed();
    if (text.isEmpty())
        return acceptEmpty ? UploadOutcome{true, {}} : refused(QStringLiteral("the answer was empty."));
    const QString start = text.simplified().left(120);
    const bool htmlType = contentType.trimmed().startsWith(QLatin1String("text/html"), Qt::CaseInsensitive);
    const bool htmlPage = text.startsWith(QLatin1String("<!DOCTYPE html"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("<html"), Qt::CaseInsensitive);
    if (htmlType || htmlPage || text.size() > MAX_CONFIRMATION_CHARS)
        return refused(start);
    const bool confirmed =
        text.startsWith(QLatin1Char('<')) ? isXmlConfirmation(text) : isPlainId(text);
    return confirmed ? UploadOutcome{true, {}} : refused(start);
}

} // namespace UploadAnswer
