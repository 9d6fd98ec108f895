/*
 * Holds the run's state and stop flag; setState() signals on every call, setStopped() only on a
 * change.
 */
#include "backup/RunControl.h"

RunControl::RunControl(QObject *parent)
    : QObject(parent)
{
}

void RunControl::setState(RunState state, bool enabled)
{
    m_state = state;
    m_enabled = enabled;
    emit stateChanged(state, enabled);
}

void RunControl::setStopped(bool stopped)
{
    if (m_stopped == stopped) {
        return;
    }
    m_stopped = stopped;
    emit stoppedChanged(stopped);
}
