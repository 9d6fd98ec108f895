#include "headless/PasswordPrompt.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <csignal>
#include <cstdio>
#include <string>
#include <termios.h>
#include <unistd.h>
#endif

namespace PasswordPrompt {

#ifdef Q_OS_UNIX
namespace {
termios savedTerminal;

void restoreAndExit(int signal)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    const char lineFeed = '\n';
    (void)!write(STDERR_FILENO, &lineFeed, 1);
    _exit(128 + signal);
}
} // namespace

std::optional<QString> readFromTerminal()
{
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedTerminal) != 0)
        return std::nullopt;
    termios quiet = savedTerminal;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(signal, restoreAndExit);
    // Echo goes off (and what was typed before the question is dropped) before the prompt
    // shows: a password typed or pasted as soon as "Password: " appears is read, not discarded.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::fputs("Password: ", stderr);
    std::fflush(stderr);
    std::string line;
    for (int c; (c = std::fgetc(stdin)) != EOF && c != '\n';)
        line += char(c);
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(signal, SIG_DFL);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromLocal8Bit(line.data(), qsizetype(line.size()));
}
#else
std::optional<QString> readFromTerminal()
{
    return std::nullopt;
}
#endif

} // namespace PasswordPrompt
