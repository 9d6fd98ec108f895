/*
 * Reads the kernel's text about this process and resets its recorded peak, so a test can measure
 * one stretch of work.
 */
#include "PeakMemory.h"

#include <QFile>

void PeakMemory::reset()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

qint64 PeakMemory::status(const QByteArray &key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // "VmHWM:   2048 kB" leaves "2048" after trimming and splitting, and 2048 * 1024 gives
        // 2097152 bytes.
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}
