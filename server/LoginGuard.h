// Slows password guessing down. After a few failed logins in a row, an account, and separately
// an address, has its next login checked only after a wait that doubles with every further
// failure, up to a cap; attempts within the wait are refused without being checked, and each
// failure and refusal is logged. A success ends its address's wait, and an address that has
// logged in to an account before is not held back by that account's wait, so guesses from
// elsewhere cannot lock the account's owner out. Failures are forgotten after an hour without
// one.
#pragma once

#include "Store.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class LoginGuard {
public:
    struct Policy {
        int freeFailures;   // failures in a row before the first wait
        int64_t firstWaitMs;
        int64_t maxWaitMs;
    };
    static constexpr Policy kAccountPolicy{5, 1000, 60 * 1000};
    static constexpr Policy kAddressPolicy{10, 1000, 5 * 60 * 1000};

    explicit LoginGuard(Store &store) : store_(store) {}

    // The account when DIGEST is its password digest; throws ServerError with the answer text
    // ("Invalid login id or password." or the wait) otherwise. ADDRESS is the peer's.
    Account check(const std::string &loginId, const std::string &digest, const std::string &address);

private:
    struct Record {
        int failures = 0;
        int64_t lastFailureMs = 0;
        int64_t nextCheckMs = 0;                // no check before this once the free failures are used
        std::vector<std::string> knownAddresses; // accounts only: where it logged in from
    };
    using Records = std::unordered_map<std::string, Record>;

    static int64_t remainingWait(Record *record, const Policy &policy, int64_t now);
    static void reserve(Record *record, const Policy &policy, int64_t now);
    static void countFailure(Record &record, const Policy &policy, int64_t now);
    static void limitSize(Records &records, int64_t now);

    Store &store_;
    std::mutex mutex_;
    Records accounts_;  // by lower-case login id (its first 256 bytes)
    Records addresses_;
};
