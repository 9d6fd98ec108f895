/*
 * Turns the model's per-file change signals into whole console lines. fileChanged() compares each
 * file with what was last noted under its path: a new state or reason gets the line of lineFor(),
 * while a file that is still being sent gets a percentage line once the interval has passed.
 */
#include "headless/PipedProgress.h"

#include "headless/ConsoleLine.h"

#include <QElapsedTimer>

namespace {
using FileState = ProgressModel::FileState;

QString sendingLine(const ProgressModel::FileProgress &file)
{
    return QStringLiteral("Sending ") + file.path + QStringLiteral(" (")
        + ProgressModel::byteText(file.size) + QLatin1Char(')');
}
} // namespace

PipedProgress::PipedProgress(const ProgressModel &model, ConsoleLine &console, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_console(console)
{
    // Shared with the lambda, which keeps the timer alive for as long as the clock is in use.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    m_clock = [started] { return started->elapsed(); };
    connect(&m_model, &ProgressModel::fileChanged, this, &PipedProgress::fileChanged);
}

QString PipedProgress::lineFor(const ProgressModel::FileProgress &file)
{
    switch (file.state) {
    case FileState::Waiting:
        // Only a file that was tried waits with a reason: it is tried again.
        return file.reason.isEmpty() ? QString()
                                     : QStringLiteral("Waiting to send ") + file.path
                                           + QStringLiteral(" again: ") + file.reason;
    case FileState::Sending:
        return sendingLine(file);
    case FileState::Confirming:
        return QStringLiteral("Sent ") + file.path + QStringLiteral(", ") + ProgressModel::CONFIRMING;
    case FileState::Saved:
        return QStringLiteral("Saved ") + file.path;
    case FileState::Failed:
        return QStringLiteral("Not saved: ") + file.path + QStringLiteral(": ") + file.reason;
    }
    return QString();
}

void PipedProgress::fileChanged(int index)
{
    if (index < 0 || index >= m_model.files().size()) {
        return;
    }
    const ProgressModel::FileProgress &file = m_model.files().at(index);
    const qint64 now = m_clock();
    // Asked before operator[] below, which inserts a default entry and would make every file look
    // seen.
    const bool seen = m_shown.contains(file.path);
    Shown &shown = m_shown[file.path];
    QString line;
    // The reason counts too: a file that waits again for a different reason gets a new line
    // although its state is the same.
    if (!seen || shown.state != file.state || shown.reason != file.reason) {
        shown.state = file.state;
        shown.reason = file.reason;
        line = lineFor(file);
    } else if (file.state == FileState::Sending && now - shown.at >= PROGRESS_INTERVAL_MS) {
        // A long transfer says how far it has come, now and then.
        const qint64 sent = file.size * file.percent / 100;
        // Multiplying before dividing keeps the precision: 2000 bytes at 40% give 2000 * 40 / 100
        // = 800.
        line = QStringLiteral("Sending ") + file.path + QStringLiteral(": ")
            + QString::number(file.percent) + QStringLiteral("%, ") + ProgressModel::byteText(sent)
            + QStringLiteral(" of ") + ProgressModel::byteText(file.size);
    }
    // Only a printed line moves the time on: after one at 0 ms, changes at 4000 and 9999 stay
    // silent and one at 10000 prints.
    if (!line.isEmpty()) {
        shown.at = now;
        m_console.printLine(line);
    }
}
