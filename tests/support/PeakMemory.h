// This process's own memory, from /proc/self: its resident size, its peak since the last reset.
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace PeakMemory {

constexpr qint64 MiB = 1024 * 1024;

// A sanitizer's shadow memory and quarantine make the process's peak say nothing about the
// client's, so tests do not check it there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool CHECKED = false;
#else
constexpr bool CHECKED = true;
#endif

// Starts a new peak: the kernel sets VmHWM back to the present resident size.
void reset();
// A size of /proc/self/status ("VmHWM:", "VmRSS:") in bytes, -1 when there is none.
qint64 status(const QByteArray &key);
inline qint64 peak() { return status("VmHWM:"); }
inline qint64 resident() { return status("VmRSS:"); }

} // namespace PeakMemory
