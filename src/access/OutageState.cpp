/*
 * Turns the queue's reports of failures and answers into one pause state with a time for the next
 * attempt. Failures start or prolong the pause, an answer clears it, and a negative m_pausedSince
 * marks the queue as running.
 */
#include "access/OutageState.h"

#include <QRandomGenerator>

#include <algorithm>

OutageState::OutageState(Clock clock)
    : m_clock(std::move(clock))
{
}

void OutageState::setTimings(qint64 firstPause, qint64 longestPause)
{
    m_firstPause = qMax<qint64>(firstPause, 1);
    m_longestPause = qMax(longestPause, m_firstPause);
}

qint64 OutageState::pauseBefore(int attempt) const
{
    // Doubling from the first pause; the shift stops growing long before it could overflow.
    const int doublings = std::clamp(attempt - 1, 0, 30);
    // With the default timings, attempts 1, 2 and 3 have nominal pauses of 500, 1000 and 2000 ms;
    // attempt 7 would reach 32000 and is capped at 30000, before the jitter.
    const qint64 nominal = qMin(m_firstPause << doublings, m_longestPause);
    const double factor = 1.0 + JITTER * (2.0 * QRandomGenerator::global()->generateDouble() - 1.0);
    return qMax<qint64>(1, qint64(double(nominal) * factor));
}

void OutageState::serverAway(qint64 since)
{
    const qint64 now = m_clock();
    if (!isPaused()) {
        // Set only when an outage begins, because the give-up time counts from it.
        m_pausedSince = since >= 0 && since < now ? since : now;
        m_attempt = 0;
    }
    ++m_attempt;
    m_nextAttemptAt = now + pauseBefore(m_attempt);
}

bool OutageState::notConfirmed()
{
    ++m_notConfirmed;
    if (!isPaused() && m_notConfirmed < NOT_CONFIRMED_IN_A_ROW)
        return false;
    serverAway();
    return true;
}

bool OutageState::serverAnswered()
{
    m_notConfirmed = 0;
    const bool wasPaused = isPaused();
    m_pausedSince = -1;
    m_nextAttemptAt = -1;
    m_attempt = 0;
    return wasPaused;
}

void OutageState::retryNow()
{
    if (isPaused())
        m_nextAttemptAt = m_clock();
}

bool OutageState::reset()
{
    return serverAnswered();
}
