// The HTTP(S) server: routes, the control endpoint, recording, and a clean stop on SIGTERM.
#pragma once

#include "FrontDoor.h"

#include <cstdint>
#include <string>

struct ServeOptions {
    std::string host = "127.0.0.1";
    int port = 8080;
    std::string dataDir;
    std::string configFile;
    std::string tlsCert;
    std::string tlsKey;
    std::string recordDir;
    bool faults = false;
    bool listingForAll = false; // the HTML listing at / for every peer, not only loopback
    size_t maxBodyBytes = size_t(16) << 30;
    DoorLimits door; // deadlines and connection limits of every peer
    int64_t tokenLifetimeMs = 5 * 60 * 1000;
};

// Serves until SIGTERM or SIGINT; returns the process exit code.
int serve(const ServeOptions &options);
