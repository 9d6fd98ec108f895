/*
 * Keeps the process-wide failover record, whose quiet period runs on a single-shot timer that is
 * dropped before another starts.
 */
#include "webservices/FailoverState.h"

FailoverState &FailoverState::instance()
{
    static FailoverState state;
    return state;
}

void FailoverState::startQuietPeriod(const std::function<void()> &expired)
{
    stopQuietTimer();
    skipAskSwitch = true;
    skipAskTimer = new QTimer;
    skipAskTimer->setSingleShot(true);
    skipAskTimer->setInterval(m_quietInterval);
    // The end of the timer does not clear skipAskSwitch by itself; that is left to `expired`.
    QObject::connect(skipAskTimer, &QTimer::timeout, skipAskTimer, expired);
    skipAskTimer->start();
}

void FailoverState::stopQuietTimer()
{
    if (skipAskTimer) {
        skipAskTimer->stop();
        skipAskTimer->deleteLater();
    }
    skipAskTimer = nullptr;
}

void FailoverState::reset()
{
    stopQuietTimer();
    showingFailoverDialog = false;
    skipAskSwitch = false;
    lastAsk = -1;
    m_quietInterval = QUIET_INTERVAL;
}
