#pragma once

#include <QObject>

// The state of one session's backup as its front end shows it, and the session's stop: what
// the run, the save and the upload queue read to know whether the user has stopped. The session
// owns it and hands it to its run and its save; nobody else sets it.
class RunControl : public QObject
{
    Q_OBJECT

public:
    // What a press of the Backup button does follows from it: Ready starts a run, the others
    // stop the one under way (Failed is what a failed run leaves).
    enum class RunState {
        Ready,   // nothing runs
        Running, // a run or a save is under way
        Failed,  // the last run or save failed
    };
    Q_ENUM(RunState)

    explicit RunControl(QObject *parent = nullptr);

    RunState state() const { return m_state; }
    // Whether a press is taken now (a cache load cannot be stopped half way, a walk in one step
    // cannot be interrupted).
    bool isEnabled() const { return m_enabled; }
    void setState(RunState state, bool enabled);
    // The state kept, taken or refused presses.
    void setEnabled(bool enabled) { setState(m_state, enabled); }

    // Set by a stop and cleared by the next start: every step of the run and the save, and the
    // upload queue, look at it the next time they run.
    bool isStopped() const { return m_stopped; }
    void setStopped(bool stopped);

signals:
    void stateChanged(RunControl::RunState state, bool enabled);
    void stoppedChanged(bool stopped);

private:
    RunState m_state = RunState::Ready;
    bool m_enabled = true;
    bool m_stopped = false;
};
