/*
 * Turns the platform's stop events into one signal on the event loop, with a self-pipe on Unix, a
 * console control handler on Windows and, elsewhere, no handler at all. The handlers are plain
 * functions, so what they share with the object sits in file-level variables: the flag that the
 * first event sets, the exit code for a later one, and the pipe or the object pointer. That state
 * belongs to the process, so only one instance may live at a time.
 */
#include "headless/StopSignals.h"

#include <QSocketNotifier>

#include <csignal>

#ifdef Q_OS_UNIX
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <windows.h>
#endif

namespace {
volatile sig_atomic_t stopping = 0;
int exitCodeAtOnce = 1;
}

#ifdef Q_OS_UNIX
namespace {
int pipeEnds[2] = {-1, -1};
const int STOP_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

void onStopSignal(int number)
{
    // _exit() runs no exit handlers and no static destructors, which could deadlock or corrupt
    // state inside a signal handler.
    if (stopping) {
        ::_exit(exitCodeAtOnce);
    }
    stopping = 1;
    // write() may change errno, and the interrupted code may be just about to read it.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}
}

StopSignals::StopSignals(int exitCode, QObject *parent)
    : QObject(parent)
{
    exitCodeAtOnce = exitCode;
    stopping = 0;
    if (::pipe(pipeEnds) != 0) {
        return;
    }
    // Close-on-exec keeps the pipe out of child processes; non-blocking means the handler can
    // never hang in write().
    for (const int end : pipeEnds) {
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    }
    m_notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::readPipe);
    // The handlers go in last: a signal before this point finds no half-built pipe or notifier.
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : STOP_SIGNALS) {
        ::sigaction(number, &action, nullptr);
    }
}

StopSignals::~StopSignals()
{
    if (pipeEnds[0] < 0) {
        return;
    }
    // The handlers stay: from now on the loop reads no pipe, and a signal ends the process at
    // once, with the same exit code, rather than by the signal's default action.
    stopping = 1;
    // The notifier goes before the descriptor it watches is closed.
    delete m_notifier;
    for (int &end : pipeEnds) {
        ::close(end);
        end = -1;
    }
}

void StopSignals::readPipe()
{
    unsigned char byte = 0;
    if (::read(pipeEnds[0], &byte, 1) == 1) {
        emit stopRequested(byte);
    }
}
#elif defined(Q_OS_WIN)
namespace {
// Becomes null when the object is destroyed, so a request still queued then does nothing.
QPointer<StopSignals> current;

// Runs on a thread of its own: the request crosses to the event loop's thread queued.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT
        && event != CTRL_SHUTDOWN_EVENT) {
        return FALSE;
    }
    if (stopping) {
        ::ExitProcess(UINT(exitCodeAtOnce));
    }
    stopping = 1;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { if (current) emit current->stopRequested(SIGINT); },
        Qt::QueuedConnection);
    return TRUE;
}
}

StopSignals::StopSignals(int exitCode, QObject *parent)
    : QObject(parent)
{
    exitCodeAtOnce = exitCode;
    stopping = 0;
    current = this;
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopSignals::~StopSignals()
{
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
}

void StopSignals::readPipe() {}
#else
StopSignals::StopSignals(int exitCode, QObject *parent)
    : QObject(parent)
{
    exitCodeAtOnce = exitCode;
}

StopSignals::~StopSignals() = default;

void StopSignals::readPipe() {}
#endif
