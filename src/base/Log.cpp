#include "base/Log.h"

#include "base/EscapedText.h"

#include <cstdio>

namespace {
QString &logText()
{
    static QString text;
    return text;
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
    if (entry.size() > MAX_LENGTH) {
        log = entry.right(MAX_LENGTH);
        return;
    }
    log.append(entry);
    log.append(QLatin1Char('\n'));
    if (log.size() > MAX_LENGTH) {
        log.remove(0, log.size() - MAX_LENGTH);
    }
}

QString Log::read()
{
    return logText();
}

void Log::clear()
{
    logText().clear();
}

void Log::setEcho(bool echo)
{
    echoToStderr = echo;
}
