/*
 * Writes a job's output to one stream in two ways, chosen once by m_terminal. On a terminal,
 * status and progress both end in draw, which rewrites the current line, and endLine has to run
 * before anything else is printed. Piped, lines go through pipedWritten, which flushes at once or
 * leaves it to the timer.
 */
#include "headless/ConsoleLine.h"

#include "base/EscapedText.h"

#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {
// Erases from the cursor to the end of the line.
const QLatin1String ERASE_TO_END("\x1b[K");
}

// The least width of 10 keeps the cut in draw positive. The stream is held by reference and
// flushed in the destructor, so it must outlive this object.
ConsoleLine::ConsoleLine(QTextStream &out, bool terminal, int width)
    : m_out(out)
    , m_terminal(terminal)
    , m_width(qMax(width, 10))
{
    m_pipedFlush.setSingleShot(true);
    m_pipedFlush.setInterval(PIPED_FLUSH_INTERVAL_MS);
    QObject::connect(&m_pipedFlush, &QTimer::timeout, [this]() { flushPiped(); });
}

ConsoleLine::~ConsoleLine()
{
    flushPiped();
}

// With lines at 0, 3 and 40 ms, the first is flushed at once, the second starts the timer, and the
// third goes out with it at about 103 ms.
void ConsoleLine::pipedWritten()
{
    m_pipedUnflushed = true;
    if (!m_sinceFlushed.isValid() || m_sinceFlushed.elapsed() >= PIPED_FLUSH_INTERVAL_MS) {
        flushPiped();
    } else if (!m_pipedFlush.isActive()) {
        m_pipedFlush.start();
    }
}

void ConsoleLine::flushPiped()
{
    m_pipedFlush.stop();
    if (m_pipedUnflushed) {
        m_out.flush();
        m_pipedUnflushed = false;
    }
    m_sinceFlushed.start();
}

bool ConsoleLine::stdoutIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(STDOUT_FILENO) != 0;
#endif
}

int ConsoleLine::terminalWidth()
{
#ifndef Q_OS_WIN
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
#endif
    return 80;
}

QString ConsoleLine::printable(const QString &text)
{
    return EscapedText::oneLine(text);
}

void ConsoleLine::status(const QString &text)
{
    if (text.isEmpty()) {
        // Forgetting the text lets the same one be printed again after a clearing.
        m_lastStatus.clear();
        return;
    }
    if (text == m_lastStatus) {
        return;
    }
    if (!m_terminal) {
        // While uploads run, the per-file lines tell the progress; the status line's byte
        // counts would name no file.
        if (m_progressShown) {
            return;
        }
        m_lastStatus = text;
        m_out << printable(text) << '\n';
        pipedWritten();
        return;
    }
    // Remembered even while the progress line hides it, so repeating it later draws nothing.
    m_lastStatus = text;
    if (!m_progressShown) {
        draw(text);
    }
}

void ConsoleLine::progress(const QString &line, bool force)
{
    progress([&line] { return line; }, force);
}

void ConsoleLine::progress(const std::function<QString()> &makeLine, bool force)
{
    if (!m_terminal) {
        m_progressShown = true;
        return;
    }
    // The first call after progressEnded is drawn whatever the interval, because m_progressShown
    // is false then.
    if (m_progressShown && !force && m_sinceDrawn.isValid()
        && m_sinceDrawn.elapsed() < REDRAW_INTERVAL_MS) {
        return;
    }
    m_progressShown = true;
    draw(makeLine());
}

void ConsoleLine::progressEnded()
{
    m_progressShown = false;
}

void ConsoleLine::draw(const QString &text)
{
    QString shown = printable(text);
    // At width 80, 79 characters fit whole; longer texts become 76 and three dots, leaving the
    // last column free.
    if (shown.size() >= m_width) {
        shown = shown.left(m_width - 4) + QStringLiteral("...");
    }
    m_out << '\r' << shown << ERASE_TO_END;
    m_out.flush();
    m_lineInPlace = true;
    m_sinceDrawn.start();
}

void ConsoleLine::endLine()
{
    flushPiped();
    if (m_lineInPlace) {
        m_out << '\n';
        m_out.flush();
        m_lineInPlace = false;
    }
}

void ConsoleLine::printLine(const QString &line)
{
    printFields({line});
}

void ConsoleLine::printFields(const QStringList &fields)
{
    QStringList shown;
    for (const QString &field : fields) {
        shown.append(printable(field));
    }
    if (!m_terminal) {
        // A line per file and state: written out with the lines that follow it quickly.
        m_out << shown.join(QLatin1Char('\t')) << '\n';
        pipedWritten();
        return;
    }
    endLine();
    m_out << shown.join(QLatin1Char('\t')) << '\n';
    m_out.flush();
}
