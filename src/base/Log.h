#pragma once

#include <QString>

// The in-memory client log: one text of at most MAX_LENGTH characters (16-bit units), entries
// separated by line feeds, no levels, no time stamps (a copy with the time of each entry is kept
// for the log view). Never written to disk. Passwords, digests
// and pass phrases must never be written here.
class Log
{
public:
    static constexpr qsizetype MAX_LENGTH = 1024 * 1024;

    // Appends the text and a line feed; a null text appends "null". A text longer than
    // MAX_LENGTH replaces the log with its last MAX_LENGTH characters and no line feed.
    static void write(const QString &value);
    static QString read();
    // The same entries, each line of an entry led by the time it was written ("14:03:27 "),
    // for a person reading the log; bounded like the log itself.
    static QString readWithTimes();
    static void clear();

    // When set, every entry is echoed to standard error as well (headless --verbose).
    static void setEcho(bool echo);
};
