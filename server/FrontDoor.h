// The front door of the HTTP(S) server: how long a peer may take to send a request, how many
// connections one address may hold, and how large a request head may be. cpp-httplib gives
// every connection a thread and lets each byte restart its read time-out, so a few peers that
// send slowly or not at all would hold every thread; here each connection reads through a
// stream that keeps a deadline for the whole head and a minimum rate for the body, and threads
// are made as connections come, up to a cap far above what one address may hold.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

struct DoorLimits {
    int headMs = 10000;             // the whole request head (and a TLS handshake), from its first awaited byte
    int bodyGraceMs = 10000;        // a body may wait this long for the peer before its rate counts
    size_t bodyMinBytesPerSecond = 1024;
    int keepAliveMs = 30000;        // idle between two requests on one connection
    // Requests on one connection before it is closed: httplib's default of 5 would make a client
    // that lists thousands of folders one call after another reconnect for every fifth of them.
    size_t keepAliveRequests = 10000;
    int writeMs = 60000;            // the peer taking no more of an answer
    size_t maxHeadBytes = 64 * 1024;
    size_t maxHeaderLines = 100;
    size_t connectionsPerAddress = 32;
    size_t maxConnections = 1024;
};

// Why this thread's current request was cut off (its head too slow or too large, its body too
// slow): the status and the text to answer in place of httplib's plain 400, or nothing.
struct StreamRefusal {
    int status;
    const char *text;
};
std::optional<StreamRefusal> currentRefusal();

// An httplib server (HTTPS with a certificate and key) whose connections pass the front door.
// Check is_valid() for the certificate and key.
std::unique_ptr<httplib::Server> makeGuardedServer(const DoorLimits &limits, const std::string &tlsCert = {},
                                                   const std::string &tlsKey = {});

// Lengthens the listen queue of SERVER (made by makeGuardedServer, and bound) from httplib's 5,
// so that a burst of connections is not dropped while the server is busy.
void widenListenQueue(httplib::Server &server);
