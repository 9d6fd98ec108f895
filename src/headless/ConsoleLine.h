#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include <functional>

// Standard output of a headless job. Piped or redirected, every status-line text is printed
// on a line of its own, once per change, except while uploads run (PipedProgress prints their
// lines then); lines that follow each other quickly (a file examined, or a small file sent,
// every few microseconds) are written out together, at most PIPED_FLUSH_INTERVAL_MS after the
// first of them, and always before a dialog is printed. On a terminal the status texts and, while uploads
// run, the progress line share one line that is rewritten in place (at most every
// REDRAW_INTERVAL_MS), cut to the terminal's width so that it never wraps. Whatever else is
// printed (a whole line here, a dialog on standard error) first ends the line in place.
class ConsoleLine
{
public:
    static constexpr qint64 REDRAW_INTERVAL_MS = 100;
    static constexpr int PIPED_FLUSH_INTERVAL_MS = 100;

    ConsoleLine(QTextStream &out, bool terminal, int width = 80);
    ~ConsoleLine();
    ConsoleLine(const ConsoleLine &) = delete;
    ConsoleLine &operator=(const ConsoleLine &) = delete;

    // Whether standard output is a terminal, and how many columns it has (80 when unknown).
    static bool stdoutIsTerminal();
    static int terminalWidth();
    // The text with every control character written as \xNN: texts from the device and the
    // server cannot move the cursor or change the terminal.
    static QString printable(const QString &text);

    bool isTerminal() const { return m_terminal; }

    // A status-line text; an empty text clears the line.
    void status(const QString &text);
    // The progress line while uploads run (drawn on a terminal only; piped, it only holds the
    // status texts back). With `force` it is drawn at once, however soon after the last drawing.
    void progress(const QString &line, bool force = false);
    // The same, with the line made only when it is drawn: most changes of progress are not.
    void progress(const std::function<QString()> &makeLine, bool force = false);
    // Uploads have ended: status texts take the line again.
    void progressEnded();
    // Prints a whole line below whatever is in place.
    void printLine(const QString &line);
    // Prints the fields as one line, separated by tabs.
    void printFields(const QStringList &fields);
    // Leaves the line in place as it stands; the next output starts on a new line.
    void endLine();

private:
    void draw(const QString &text);
    // A line was put into the stream, piped: written out at once after a quiet spell, else
    // with the lines that follow it, within PIPED_FLUSH_INTERVAL_MS.
    void pipedWritten();
    // Writes out the piped lines not yet written.
    void flushPiped();

    QTextStream &m_out;
    bool m_terminal;
    int m_width;
    QString m_lastStatus;
    bool m_lineInPlace = false;
    bool m_progressShown = false;
    QElapsedTimer m_sinceDrawn;
    QElapsedTimer m_sinceFlushed;
    QTimer m_pipedFlush;
    bool m_pipedUnflushed = false;
};
