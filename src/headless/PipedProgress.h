#pragma once

#include "backup/ProgressModel.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class ConsoleLine;

// The upload progress of a headless backup whose output is piped (cron's mail, the journal):
// one line per file for each state it reaches, naming the file ("Sending /home/u/a.jpg
// (2.0 MB)", "Saved /home/u/a.jpg", "Not saved: /home/u/b.jpg: <reason>"), and while a file is
// sent, one more line every PROGRESS_INTERVAL_MS at most ("Sending /home/u/a.jpg: 40%, 820 KB of
// 2.0 MB"). Lines are printed as the states change, so they keep the order things happened in.
// A new state is one more entry of lineFor().
class PipedProgress : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 PROGRESS_INTERVAL_MS = 10000;
    using Clock = std::function<qint64()>;

    PipedProgress(const ProgressModel &model, ConsoleLine &console, QObject *parent = nullptr);
    // Milliseconds from any fixed start (tests pass their own).
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // The line for the file's state, or empty when the state is not worth a line of its own.
    static QString lineFor(const ProgressModel::FileProgress &file);

private:
    struct Shown
    {
        ProgressModel::FileState state = ProgressModel::FileState::Waiting;
        QString reason;
        qint64 at = -1; // when the last line about it was printed
    };
    void fileChanged(int index);

    const ProgressModel &m_model;
    ConsoleLine &m_console;
    Clock m_clock;
    QHash<QString, Shown> m_shown;
};
