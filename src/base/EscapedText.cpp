/*
 * Makes characters that are invisible or change the layout harmless to display, either by spelling
 * them out or by removing them. Both functions rely on isHidden() to pick the characters, so a
 * range added there changes the log and the dialogs together.
 */
#include "base/EscapedText.h"

namespace {

bool isHidden(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029
        || (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e)
        || (c >= 0x2066 && c <= 0x2069) || c == 0xfeff;
}

} // namespace

namespace EscapedText {

QString oneLine(const QString &text)
{
    qsizetype first = 0;
    while (first < text.size() && !isHidden(text[first].unicode()))
        ++first;
    // Nothing to escape, so the text is returned without building a new one.
    if (first == text.size())
        return text;
    QString line = text.left(first);
    line.reserve(text.size() + 8);
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!isHidden(c))
            line += QChar(c);
        else if (c == u'\n')
            line += QLatin1String("\\n");
        else if (c == u'\r')
            line += QLatin1String("\\r");
        else if (c == u'\t')
            line += QLatin1String("\\t");
        else if (c < 0x100)
            line += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else
            line += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
    }
    return line;
}

QString forDialog(const QString &text)
{
    QString shown = text;
    // Carriage returns are removed too, so a CR LF pair leaves just the line feed.
    shown.removeIf([](QChar c) {
        return isHidden(c.unicode()) && c != QLatin1Char('\n') && c != QLatin1Char('\t');
    });
    return shown;
}

} // namespace EscapedText
