/*
 * Keeps one process-wide stop flag and the moment it was raised; request() sets both and wakes the
 * sleepers, the other functions only read them.
 */
#include "ServerStop.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

std::mutex mutex;
std::condition_variable asked;
std::atomic<bool> stopping{false};
std::atomic<long long> askedAtMs{0};

long long nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

} // namespace

namespace serverStop {

void request()
{
    {
        std::lock_guard lock(mutex);
        // Set before the flag, so a thread that sees the flag without the lock also finds the
        // time.
        askedAtMs = nowMs();
        stopping = true;
    }
    asked.notify_all();
}

bool requested()
{
    return stopping;
}

long long graceLeftMs()
{
    if (!stopping) return LLONG_MAX / 2;
    // Negative once the grace is over.
    return askedAtMs + kGraceMs - nowMs();
}

void sleepMs(long long ms)
{
    std::unique_lock lock(mutex);
    asked.wait_for(lock, std::chrono::milliseconds(ms), [] { return stopping.load(); });
}

} // namespace serverStop
