// What every request handler of a running server reaches: the shared settings, the metadata,
// the login checks, the content, the fault rules and the recorder.
#pragma once

#include "BlobStore.h"
#include "Config.h"
#include "Store.h"

#include <cstdint>
#include <string>
#include <vector>

class Faults;
class LoginGuard;
class Recorder;

struct ServerContext {
    SharedSettings shared;
    Store *store = nullptr;
    LoginGuard *logins = nullptr; // every login check goes through it
    BlobStore *blobs = nullptr;
    Faults *faults = nullptr;     // always present; inactive without --faults
    Recorder *recorder = nullptr; // only with --record
    std::string scheme = "http";
    int port = 0;
    bool listingForAll = false;
    // The names a request for the listing or the control endpoint may carry in its Host header
    // (besides loopback literals and the address it came in on): a page served from another
    // name that resolves here cannot read them.
    std::vector<std::string> ownNames;
    int64_t tokenLifetimeMs = 5 * 60 * 1000;

    // "java.lang.Exception: " + message: the form in which remote methods report failures.
    static std::string exceptionText(const std::string &message) { return "java.lang.Exception: " + message; }
};
