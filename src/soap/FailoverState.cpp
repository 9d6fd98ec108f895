/*
 * Runs the quiet timer and works out the growing resend pauses.
 */
#include "soap/FailoverState.h"

#include <QRandomGenerator>

#include <algorithm>

FailoverState &FailoverState::instance()
{
    static FailoverState state;
    return state;
}

// When the time is up only `expired` runs; skipAskSwitch stays set unless that callback clears it.
void FailoverState::startQuietPeriod(const std::function<void()> &expired)
{
    stopQuietTimer();
    skipAskSwitch = true;
    skipAskTimer = new QTimer;
    skipAskTimer->setSingleShot(true);
    skipAskTimer->setInterval(m_quietInterval);
    QObject::connect(skipAskTimer, &QTimer::timeout, skipAskTimer, expired);
    skipAskTimer->start();
}

void FailoverState::stopQuietTimer()
{
    if (skipAskTimer) {
        skipAskTimer->stop();
        // Deferred deletion allows a call from within the timer's own timeout.
        skipAskTimer->deleteLater();
    }
    skipAskTimer = nullptr;
}

int FailoverState::nextResendPause()
{
    const int pause = m_resendPause;
    m_resendPause = std::min(m_maxResendPause, pause * 2);
    // The bound is exclusive, hence the + 1: a pause of 500 gives 250 plus 0 to 250, and the next
    // is drawn from 500 to 1000.
    return pause / 2 + int(QRandomGenerator::global()->bounded(pause - pause / 2 + 1));
}

void FailoverState::setResendPauses(int first, int max)
{
    m_firstResendPause = first;
    m_maxResendPause = max;
    m_resendPause = first;
}

void FailoverState::reset()
{
    stopQuietTimer();
    showingFailoverDialog = false;
    skipAskSwitch = false;
    lastAsk = -1;
    m_quietInterval = QUIET_INTERVAL;
    setResendPauses(FIRST_RESEND_PAUSE, MAX_RESEND_PAUSE);
}
