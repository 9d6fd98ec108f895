// The server's stop as its connections' threads see it. Once asked (SIGTERM, SIGINT), waits for
// a peer that is between requests end at once, the sleeps of injected faults end, and a request
// under way has a short grace to be read and answered; then every connection closes.
#pragma once

namespace serverStop {

constexpr long long kGraceMs = 2000;

void request();
bool requested();
// How long a request under way may still wait for its peer, in milliseconds: unbounded (a very
// large number) until the stop is asked, then what is left of the grace.
long long graceLeftMs();
// Sleeps MS milliseconds, or until the stop is asked.
void sleepMs(long long ms);

} // namespace serverStop
