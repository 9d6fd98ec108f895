#include "soap/CallGate.h"

#include "platform/OperatorSettings.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QPair>
#include <QTimer>

#include <optional>

namespace {

struct Server
{
    QList<quint64> running;
    QList<QPair<quint64, CallGate::Start>> waiting;
};

struct Gate
{
    QHash<QString, Server> servers;
    QHash<quint64, QString> serverOf;
    quint64 lastTicket = 0;
};

Gate &gate()
{
    static Gate instance;
    return instance;
}

int allowed()
{
    return OperatorSettings::instance().maxConcurrentCalls();
}

// Starts the next waiting requests of the server while there is room; returns how many. Run from
// the event loop, or before an answer's handlers: a request that leaves from inside its own
// handlers does not start another one there.
int pump(const QString &name)
{
    int started = 0;
    Gate &all = gate();
    auto server = all.servers.find(name);
    while (server != all.servers.end() && !server->waiting.isEmpty()
           && server->running.size() < allowed()) {
        auto [ticket, start] = server->waiting.takeFirst();
        server->running.append(ticket);
        start();
        ++started;
        server = all.servers.find(name); // the start may have changed the table
    }
    if (server != all.servers.end() && server->running.isEmpty() && server->waiting.isEmpty())
        all.servers.erase(server);
    return started;
}

// Takes the ticket out of its server's table; the server's name when it was running (and its
// place may go to a waiting request).
std::optional<QString> takeOut(quint64 ticket)
{
    Gate &all = gate();
    const auto owner = all.serverOf.find(ticket);
    if (owner == all.serverOf.end())
        return std::nullopt;
    const QString name = *owner;
    all.serverOf.erase(owner);
    const auto server = all.servers.find(name);
    if (server == all.servers.end())
        return std::nullopt;
    if (server->running.removeOne(ticket))
        return name;
    server->waiting.removeIf([ticket](const auto &entry) { return entry.first == ticket; });
    if (server->running.isEmpty() && server->waiting.isEmpty())
        all.servers.erase(server);
    return std::nullopt;
}

} // namespace

namespace CallGate {

quint64 enter(const QString &name, Start start)
{
    Gate &all = gate();
    const quint64 ticket = ++all.lastTicket;
    all.serverOf.insert(ticket, name);
    Server &server = all.servers[name];
    if (server.waiting.isEmpty() && server.running.size() < allowed()) {
        server.running.append(ticket);
        start();
    } else {
        server.waiting.append({ticket, std::move(start)});
    }
    return ticket;
}

void leave(quint64 ticket)
{
    if (const std::optional<QString> name = takeOut(ticket))
        QTimer::singleShot(0, QCoreApplication::instance(), [name = *name] { pump(name); });
}

bool answered(quint64 ticket)
{
    const std::optional<QString> name = takeOut(ticket);
    return name && pump(*name) > 0;
}

} // namespace CallGate
