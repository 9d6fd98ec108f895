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

    // Test hooks: the quiet period's length, and the state of a fresh process.
    void setQuietInterval(int milliseconds) { m_quietInterval = milliseconds; }
    void reset();

private:
    FailoverState() = default;

    QPointer<QTimer> skipAskTimer;
    int m_quietInterval = QUIET_INTERVAL;
};
