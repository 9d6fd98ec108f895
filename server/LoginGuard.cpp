/*
 * Decides whether a login may be checked now, and keeps the failure counts behind that decision,
 * per account and per address. check() works in two locked steps around the unlocked store lookup:
 * the first tests the waits and reserves a turn, the second records the outcome. The static
 * helpers lock nothing themselves and rely on check() holding the mutex.
 */
#include "LoginGuard.h"

#include "StorageService.h"
#include "Util.h"

#include <algorithm>

namespace {

constexpr int64_t kForgetAfterMs = 60 * 60 * 1000;
constexpr size_t kMaxRecords = 100000;
constexpr size_t kMaxKnownAddresses = 16;
// Bounds the memory one key can take; login ids that agree in their first 256 bytes share a
// record.
constexpr size_t kMaxKeyBytes = 256;

// Needs failures >= freeFailures, which both callers test, or the shift would be negative. For an
// account, 5 failures give 1000 ms, 6 give 2000 and 10 give 32000; 11 would give 64000 and are
// capped at 60000. Stopping at 30 doublings keeps the shift within 64 bits.
int64_t waitAfter(int failures, const LoginGuard::Policy &policy)
{
    int doublings = std::min(failures - policy.freeFailures, 30);
    return std::min(policy.maxWaitMs, policy.firstWaitMs << doublings);
}

std::string waitText(int64_t ms)
{
    // Rounds up, so 1 ms reads as 1 second and 1001 ms as 2.
    int64_t seconds = (ms + 999) / 1000;
    return "Too many failed logins; try again in " + std::to_string(seconds) + (seconds == 1 ? " second." : " seconds.");
}

} // namespace

// A null record means nothing holds the login back. This also changes the record: failures past
// the forgetting time are cleared here, when the next attempt arrives.
int64_t LoginGuard::remainingWait(Record *record, const Policy &policy, int64_t now)
{
    if (!record) return 0;
    if (record->failures > 0 && now - record->lastFailureMs > kForgetAfterMs) record->failures = 0;
    if (record->failures < policy.freeFailures) return 0;
    return std::max<int64_t>(0, record->nextCheckMs - now);
}

// Takes the next check's turn, so that guesses sent side by side wait their turns as well.
void LoginGuard::reserve(Record *record, const Policy &policy, int64_t now)
{
    if (record && record->failures >= policy.freeFailures) record->nextCheckMs = now + waitAfter(record->failures, policy);
}

void LoginGuard::countFailure(Record &record, const Policy &policy, int64_t now)
{
    ++record.failures;
    record.lastFailureMs = now;
    if (record.failures >= policy.freeFailures) record.nextCheckMs = now + waitAfter(record.failures, policy);
}

// Guesses with ever new login ids or addresses must not grow the tables without end: quiet
// records go first, then the oldest tenth.
void LoginGuard::limitSize(Records &records, int64_t now)
{
    if (records.size() < kMaxRecords) return;
    std::erase_if(records, [now](const auto &entry) {
        const Record &r = entry.second;
        // Records with known addresses survive this first round, since losing them would expose
        // the owner to the account's wait again.
        return r.knownAddresses.empty() && (r.failures == 0 || now - r.lastFailureMs > kForgetAfterMs);
    });
    if (records.size() < kMaxRecords) return;
    std::vector<int64_t> times;
    times.reserve(records.size());
    for (const auto &entry : records) times.push_back(entry.second.lastFailureMs);
    // With 100000 records the cut is index 10000, so at least 10001 go, and more when times are
    // equal. A record that never failed has time 0 and counts as the oldest.
    auto cut = times.begin() + std::ptrdiff_t(times.size() / 10);
    std::nth_element(times.begin(), cut, times.end());
    const int64_t oldest = *cut;
    std::erase_if(records, [oldest](const auto &entry) { return entry.second.lastFailureMs <= oldest; });
}

Account LoginGuard::check(const std::string &loginId, const std::string &digest, const std::string &address)
{
    const std::string accountKey = util::lower(std::string_view(loginId).substr(0, kMaxKeyBytes));
    // Appended piece by piece: GCC 12's -O3 warns falsely (restrict) on "'" + std::string&&.
    std::string who(1, '\'');
    who.append(util::printable(loginId, 64)).append("' from ").append(util::printable(address, 64));
    {
        std::lock_guard lock(mutex_);
        const int64_t now = util::nowMs();
        auto found = accounts_.find(accountKey);
        Record *account = found == accounts_.end() ? nullptr : &found->second;
        auto foundAddress = addresses_.find(address);
        Record *peer = foundAddress == addresses_.end() ? nullptr : &foundAddress->second;
        // Null skips the account's wait and reservation only; the address's own wait still
        // applies, and a failure is still counted for the account below.
        if (account && std::ranges::count(account->knownAddresses, address)) account = nullptr;
        int64_t wait = std::max(remainingWait(account, kAccountPolicy, now), remainingWait(peer, kAddressPolicy, now));
        if (wait > 0) {
            // A refused attempt neither counts as a failure nor prolongs the wait.
            logRequest("login of " + who + " not checked: " + std::to_string(wait) + " ms to wait after failed logins");
            throw ServerError(waitText(wait));
        }
        reserve(account, kAccountPolicy, now);
        reserve(peer, kAddressPolicy, now);
    }

    // Runs without the lock so that other logins can go on meanwhile. Records may be erased in
    // that time, so the pointers from above are not used again and both are looked up afresh.
    auto result = store_.checkLogin(loginId, digest);

    std::lock_guard lock(mutex_);
    const int64_t now = util::nowMs();
    if (result) {
        // The account's failures stay counted: its owner is let through by address instead, and
        // the owner's own logins must not hand a guesser fresh attempts.
        addresses_.erase(address);
        Record &account = accounts_[accountKey];
        if (!std::ranges::count(account.knownAddresses, address)) {
            // The list is in order of first login, so a 17th address pushes out the one added
            // earliest.
            if (account.knownAddresses.size() >= kMaxKnownAddresses) account.knownAddresses.erase(account.knownAddresses.begin());
            account.knownAddresses.push_back(address);
        }
        return *result;
    }
    // Must come before the references below are taken, as erasing could leave them dangling.
    limitSize(accounts_, now);
    limitSize(addresses_, now);
    Record &account = accounts_[accountKey];
    Record &peer = addresses_[address];
    countFailure(account, kAccountPolicy, now);
    countFailure(peer, kAddressPolicy, now);
    logRequest("login of " + who + " refused (" + std::to_string(account.failures) + (account.failures == 1 ? " failure" : " failures")
               + " for the login id, " + std::to_string(peer.failures) + " for the address)");
    throw ServerError("Invalid login id or password.");
}
