#pragma once

#include <QString>

// Texts from a server or a device may hold characters that change how the text around them
// looks: control characters (C0, DEL, C1, the Unicode line and paragraph separators), the bidi
// controls (U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), which reorder what follows, and
// the zero-width characters (U+200B to U+200D, U+FEFF), which hide inside a name.
namespace EscapedText {

// The text as one line with every such character written as an escape: a line feed as \n, a
// carriage return as \r, a tab as \t and any other as \xNN or \uNNNN. Texts reach the headless
// output and the log this way, so that a line feed inside a message cannot forge a line of its
// own and a bidi override cannot turn the rest of the line around.
QString oneLine(const QString &text);

// The text for a dialog: every such character removed, except the line feeds and tabs that lay
// out a message.
QString forDialog(const QString &text);

} // namespace EscapedText
