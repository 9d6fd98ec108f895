/*
 * Trims a message piece, then adds or takes off its closing full stop.
 */
#include "platform/Sentence.h"

namespace Sentence {

QString of(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.endsWith(QLatin1Char('.')) || trimmed.endsWith(QLatin1Char('!'))
        || trimmed.endsWith(QLatin1Char('?')))
        return trimmed;
    return trimmed + QLatin1Char('.');
}

QString withoutFullStop(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Takes off one stop at most: "Wait..." becomes "Wait..", and "Done!" stays.
    return trimmed.endsWith(QLatin1Char('.')) ? trimmed.chopped(1) : trimmed;
}

} // namespace Sentence
