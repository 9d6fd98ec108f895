#pragma once

#include <functional>

// Runs an asynchronous handler's work inside the guard every handler uses: an error raised by the
// work (a ServerResultError from the result check, or any other exception) is written to the
// client log and the rest of the work is skipped; nothing escapes into the event loop. True when
// the work ran to its end.
bool runGuarded(const std::function<void()> &work);
