// The result check every result handler starts with, and the error dialog it opens.
#include "base/ResultCheck.h"

#include "base/Alert.h"
#include "base/DialogPresenter.h"
#include "base/ServerResultError.h"

#include <QRegularExpression>

namespace {

const QLatin1String FRIENDLY_MARKER("friendly error:");
constexpr qsizetype FRIENDLY_CUT = 16; // the marker and the character after it
const QLatin1String NESTED_MARKER("; nested exception is:");
const QLatin1String TYPE_MARKER("EXCEPTION TYPE:");
const QLatin1String BYTE_PREFIX("An error occurred on the server: ");
constexpr qsizetype BYTE_PREFIX_LENGTH = 33;

// The first maxLength characters of the text, lowercased: the part the keyword search sees.
QString probeOf(const QString &text, int maxLength)
{
    return text.left(qMax(maxLength, 0)).toLower();
}

bool holdsErrorWord(const QString &probe)
{
    return probe.contains(QLatin1String("exception")) || probe.contains(QLatin1String("error"))
        || probe.contains(QLatin1String("fault")) || probe.contains(QLatin1String("throwable"));
}

// The text cut before the first occurrence of the marker (ignoring case) when it lies past the
// very start; the whole text otherwise. With `fallback`, a text without the first marker is cut
// at the fallback marker instead.
QString cutBefore(const QString &text, QLatin1String marker, QLatin1String fallback = {})
{
    qsizetype at = text.indexOf(marker, 0, Qt::CaseInsensitive);
    if (at < 0 && !fallback.isEmpty())
        at = text.indexOf(fallback, 0, Qt::CaseInsensitive);
    return at > 0 ? text.left(at) : text;
}

// A dotted class name whose last part names an exception, error or throwable, and its colon.
const QRegularExpression &exceptionClass()
{
    static const QRegularExpression pattern(QStringLiteral(
        "^\\s*(?:[A-Za-z_$][\\w$]*\\.)+[\\w$]*(?:Exception|Error|Throwable|Fault)\\s*:\\s*"));
    return pattern;
}

void checkText(QObject *parent, const QString &text, bool showDialog, int maxLength)
{
    if (text.isEmpty() || text.startsWith(QLatin1Char('<')))
        return;
    const QString probe = probeOf(text, maxLength);
    if (!holdsErrorWord(probe))
        return;
    QString message;
    QString kind;
    if (probe.startsWith(FRIENDLY_MARKER)) {
        message = text.mid(FRIENDLY_CUT);
        kind = QStringLiteral("friendly");
    } else {
        message = ResultCheck::withoutExceptionClass(cutBefore(text, NESTED_MARKER, TYPE_MARKER));
    }
    if (showDialog)
        ResultCheck::showErrorDialog(parent, message, kind);
    throw ServerResultError(text, message);
}

void checkBytes(QObject *parent, const QByteArray &bytes, bool showDialog, int maxLength)
{
    if (bytes.size() <= BYTE_PREFIX_LENGTH)
        return;
    if (QString::fromUtf8(bytes.left(BYTE_PREFIX_LENGTH)) != BYTE_PREFIX)
        return;
    const QString full = QString::fromUtf8(bytes);
    const QString rest = full.mid(BYTE_PREFIX_LENGTH);
    if (rest.isEmpty() || rest.startsWith(QLatin1Char('<')))
        return;
    const QString probe = probeOf(rest, maxLength);
    QString message = rest;
    // Any answer behind the prefix is an error; the four words only change what is shown.
    if (holdsErrorWord(probe))
        message = probe.startsWith(FRIENDLY_MARKER) ? rest.mid(FRIENDLY_CUT)
                                                    : cutBefore(full, NESTED_MARKER);
    if (message.startsWith(BYTE_PREFIX))
        message = BYTE_PREFIX + ResultCheck::withoutExceptionClass(message.mid(BYTE_PREFIX_LENGTH));
    else
        message = ResultCheck::withoutExceptionClass(message);
    if (showDialog)
        ResultCheck::showErrorDialog(parent, message);
    throw ServerResultError(full, message);
}

} // namespace

void ResultCheck::checkResultForException(QObject *parent, const QVariant &result, bool showDialog,
                                          int maxLength)
{
    switch (result.typeId()) {
    case QMetaType::QString:
        checkText(parent, result.toString(), showDialog, maxLength);
        break;
    case QMetaType::QByteArray:
        checkBytes(parent, result.toByteArray(), showDialog, maxLength);
        break;
    default:
        break; // nothing, an XML object, a number: never an error
    }
}

QString ResultCheck::withoutExceptionClass(const QString &text)
{
    const QRegularExpressionMatch match = exceptionClass().match(text);
    // A text that is nothing but the class name keeps it: it is all there is to tell.
    if (!match.hasMatch() || match.capturedLength() == text.size())
        return text;
    return text.mid(match.capturedLength());
}

void ResultCheck::showErrorDialog(QObject *parent, const QString &text, const QString &kind,
                                  const QString &lineBreak)
{
    Q_UNUSED(parent)
    DialogPresenter::show(errorDialog(text, kind, lineBreak));
}

DialogPresenter::Dialog ResultCheck::errorDialog(const QString &text, const QString &kind,
                                                 const QString &lineBreak)
{
    DialogPresenter::Dialog dialog;
    dialog.text = DialogPresenter::displayText(text);
    dialog.kind = kind;
    dialog.lineBreak = lineBreak;
    dialog.buttons = Alert::buttonsFor(Alert::OK);
    return dialog;
}
