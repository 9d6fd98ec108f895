#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The stored form of the backed-up file cache, as its writer puts it: the opening and closing of
// the document and one record's text.
namespace FileCacheText {
inline constexpr char OPENING[] = "<filecache>\n  <saved>\n";
inline constexpr char CLOSING[] = "  </saved>\n</filecache>\n";
inline constexpr char EMPTY[] = "<filecache></filecache>\n";
inline constexpr qsizetype OPENING_SIZE = sizeof(OPENING) - 1;

// Appends a UTF-8 text with the characters the writer stores as entities replaced.
inline void appendEscaped(QByteArray &out, QByteArrayView text)
{
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char *entity = nullptr;
        switch (text[i]) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        // A raw carriage return would be read back as a line feed.
        case '\r': entity = "&#13;"; break;
        default: continue;
        }
        out += text.sliced(runStart, i - runStart);
        out += entity;
        runStart = i + 1;
    }
    out += text.sliced(runStart);
}

// Appends one record; the path may come in two pieces (a folder and a name), written as one.
inline void appendRecord(QByteArray &out, QByteArrayView path, QByteArrayView modified,
                         QByteArrayView size, QByteArrayView pathEnd = {})
{
    out += "    <f>\n      <fn>";
    appendEscaped(out, path);
    appendEscaped(out, pathEnd);
    out += "</fn>\n      <d>";
    appendEscaped(out, modified);
    out += "</d>\n      <s>";
    appendEscaped(out, size);
    out += "</s>\n    </f>\n";
}
}
