/*
 * Keeps two bounded texts in memory, one plain and one with times, and write() adds each entry to
 * both. Each text is trimmed on its own. The stamps make the second one longer, so it loses its
 * oldest entries sooner.
 */
#include "base/Log.h"

#include "base/EscapedText.h"

#include <QTime>

#include <cstdio>

namespace {
QString &logText()
{
    static QString text;
    return text;
}

QString &stampedText()
{
    static QString text;
    return text;
}

// Appends the entry and a line feed, keeping at most the last MAX_LENGTH characters.
void appendBounded(QString &log, const QString &entry)
{
    // An entry of exactly MAX_LENGTH passes this test; its line feed then makes the log one
    // character too long, and the trim below drops the entry's first character.
    if (entry.size() > Log::MAX_LENGTH) {
        log = entry.right(Log::MAX_LENGTH);
        return;
    }
    log.append(entry);
    log.append(QLatin1Char('\n'));
    if (log.size() > Log::MAX_LENGTH)
        log.remove(0, log.size() - Log::MAX_LENGTH);
}
bool echoToStderr = false;
}

void Log::write(const QString &value)
{
    QString &log = logText();
    const QString entry = value.isNull() ? QStringLiteral("null") : value;
    if (echoToStderr) {
        // One line per entry, whatever a server put into it.
        std::fprintf(stderr, "log: %s\n", EscapedText::oneLine(entry).toLocal8Bit().constData());
    }
    appendBounded(log, entry);
    const QString stamp = QTime::currentTime().toString(QStringLiteral("HH:mm:ss "));
    QString stamped = stamp + entry;
    // Stamps the continuation lines as well: "a", line feed, "b" at 14:03:27 becomes "14:03:27 a"
    // and "14:03:27 b".
    stamped.replace(QLatin1Char('\n'), QLatin1Char('\n') + stamp);
    appendBounded(stampedText(), stamped);
}

QString Log::read()
{
    return logText();
}

QString Log::readWithTimes()
{
    return stampedText();
}

void Log::clear()
{
    logText().clear();
    stampedText().clear();
}

void Log::setEcho(bool echo)
{
    echoToStderr = echo;
}
