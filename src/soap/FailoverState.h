#pragma once

#include <QPointer>
#include <QTimer>

#include <functional>

// What the connection-failure handling remembers between failures, one copy for the whole
// process and shared by every web-service core: whether the switch question is on screen, the
// quiet period that follows a No or Cancel answer, and the last answer. Logging out keeps it.
class FailoverState
{
public:
    // The length of the quiet period after a No or Cancel answer.
    static constexpr int QUIET_INTERVAL = 60000;
    // Resends to a server that keeps failing pause first about half a second, then twice as
    // long after each further failure, up to half a minute; any answer starts again from the
    // first pause. Each pause is drawn between half its length and its length, so that many
    // clients of one failing server do not come back in step.
    static constexpr int FIRST_RESEND_PAUSE = 500;
    static constexpr int MAX_RESEND_PAUSE = 30000;

    static FailoverState &instance();

    // The switch question is on screen and not answered yet.
    bool showingFailoverDialog = false;
    // The quiet period is on: no question is asked.
    bool skipAskSwitch = false;
    // The last answer (Alert::YES, NO or CANCEL); -1 while a question is open.
    int lastAsk = -1;

    // Starts the quiet period, restarting its timer when one runs; `expired` runs when it ends.
    void startQuietPeriod(const std::function<void()> &expired);
    // Stops and drops the quiet timer (the flags stay).
    void stopQuietTimer();
    bool isQuietTimerRunning() const { return skipAskTimer && skipAskTimer->isActive(); }

    // The pause before the next resend (milliseconds); the one after it will be longer.
    int nextResendPause();
    // A server answered (a result, a SOAP fault or an unreadable answer): the next resend pause
    // is the first again.
    void answerArrived() { m_resendPause = m_firstResendPause; }

    // Test hooks: the quiet period's length, the resend pauses, and the state of a fresh
    // process.
    void setQuietInterval(int milliseconds) { m_quietInterval = milliseconds; }
    void setResendPauses(int first, int max);
    void reset();

private:
    FailoverState() = default;

    QPointer<QTimer> skipAskTimer;
    int m_quietInterval = QUIET_INTERVAL;
    int m_firstResendPause = FIRST_RESEND_PAUSE;
    int m_maxResendPause = MAX_RESEND_PAUSE;
    int m_resendPause = FIRST_RESEND_PAUSE;
};
