#pragma once

#include <QString>

// A text as one line: control characters (C0, DEL, C1, and the Unicode line and paragraph
// separators) written as escapes, a line feed as \n, a carriage return as \r, a tab as \t and
// any other as \xNN or \uNNNN. Texts from a server reach the headless output and the log this
// way, so that a line feed inside a message cannot forge a line of its own.
namespace EscapedText {

QString oneLine(const QString &text);

} // namespace EscapedText
