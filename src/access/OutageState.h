#pragma once

#include <QtGlobal>

#include <functional>

// Whether the upload queue can reach the server, as one state of the whole queue rather than of
// each file. A transfer that fails for want of the server (no connection, a reset, a stall, a
// redirect) pauses the queue; so do NOT_CONFIRMED_IN_A_ROW answers in a row that are no
// confirmation (a portal page, a proxy's error): one such answer may be the file's own trouble,
// several in a row are something standing in front of the server. While paused the queue tries
// again after a pause that grows from the first pause to the longest, each drawn within
// JITTER of its nominal length so that many clients do not come back at the same moment. Any
// answer from the server ends the outage; when none has come for the give-up time since the
// outage began, the queue gives up the save.
//
// Times are in ms of the clock it is given; nothing here runs by itself: the queue's tick asks.
class OutageState
{
public:
    using Clock = std::function<qint64()>;

    static constexpr qint64 FIRST_PAUSE_MS = 500;
    static constexpr qint64 LONGEST_PAUSE_MS = 30000;
    static constexpr double JITTER = 0.2;
    static constexpr int NOT_CONFIRMED_IN_A_ROW = 3;

    explicit OutageState(Clock clock);

    // Test hook: pauses and give-up time (ms) other than the product's.
    void setTimings(qint64 firstPause, qint64 longestPause);
    void setGiveUpAfter(qint64 ms) { m_giveUpAfter = ms; }
    qint64 giveUpAfter() const { return m_giveUpAfter; }

    bool isPaused() const { return m_pausedSince >= 0; }
    // The attempt the queue makes next (1 for the first try after the outage began).
    int attempt() const { return m_attempt; }
    // When the next attempt may start; -1 while not paused.
    qint64 nextAttemptAt() const { return isPaused() ? m_nextAttemptAt : -1; }
    // When the queue gives up unless the server answers first; -1 while not paused.
    qint64 giveUpAt() const { return isPaused() ? m_pausedSince + m_giveUpAfter : -1; }
    bool shouldGiveUp() const { return isPaused() && m_clock() >= giveUpAt(); }

    // A transfer failed for want of the server. `since`: when the server was last heard from,
    // when that was earlier than now (a stalled transfer's last progress); the outage counts
    // from there. Schedules the next attempt.
    void serverAway(qint64 since = -1);
    // An answer that is no confirmation; true when it pauses the queue (or keeps it paused).
    bool notConfirmed();
    // The server answered: the outage, if any, is over. True when it was paused.
    bool serverAnswered();
    // "Retry now": the next attempt may start at once.
    void retryNow();
    // Nothing waits for the server any more (the queue was emptied, or the save gave up): the
    // next upload starts with the server reachable. True when it was paused.
    bool reset();

    qint64 now() const { return m_clock(); }

private:
    qint64 pauseBefore(int attempt) const;

    Clock m_clock;
    qint64 m_firstPause = FIRST_PAUSE_MS;
    qint64 m_longestPause = LONGEST_PAUSE_MS;
    qint64 m_giveUpAfter = 120000;
    qint64 m_pausedSince = -1;
    qint64 m_nextAttemptAt = -1;
    int m_attempt = 0;
    int m_notConfirmed = 0;
};
