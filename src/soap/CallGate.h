#pragma once

#include <QString>

#include <functional>

// How many web-service requests are under way to one server at once: at most the operator
// setting maxConcurrentCalls (default 1), since some SOAP engines fail requests that arrive
// together. A request waits its turn here before anything of it is sent; its own time-outs
// count from its start.
namespace CallGate {

using Start = std::function<void()>;

// Runs `start` at once when fewer than the allowed requests to `server` are under way, else
// later, on a turn of the event loop after one of them has left. Returns the request's ticket.
quint64 enter(const QString &server, Start start);
// The request of this ticket has ended, or is dropped while it waits. A ticket of 0 or one that
// has left already is ignored.
void leave(quint64 ticket);
// The request of this ticket has its whole answer, which its handlers are about to read: it
// leaves, and the next waiting request starts at once, so that it can be on its way while the
// answer is read. For the moment between the answer and its handlers only. Returns whether a
// waiting request was started.
bool answered(quint64 ticket);

} // namespace CallGate
