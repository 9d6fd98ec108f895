/*
 * Keeps the fault rules and hands them out to the code that acts on them. add checks a rule and
 * stores it, except that refuse just sets the time until which refusing returns true. take picks
 * the first match in the order the rules were added, counts it as used and returns a copy for the
 * caller to carry out. One mutex guards the rules and the refusal time.
 */
#include "Faults.h"

#include "ServerStop.h"
#include "Util.h"

#include <algorithm>
#include <httplib.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>

namespace {
const std::vector<std::string> kActions = {"delay", "error", "raw", "soapFault", "close", "stall", "refuse",
                                           "storeThenClose", "storeThenAnswer", "dropBody"};

int portOf(const sockaddr_storage &addr)
{
    if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in &>(addr).sin_port);
    // Other families, such as Unix sockets, have no port and give -1.
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6 &>(addr).sin6_port);
    return -1;
}
} // namespace

std::optional<std::string> Faults::add(const json::Object &rule)
{
    FaultRule r;
    auto text = [&](const char *key) { auto it = rule.find(key); return it == rule.end() ? std::string() : it->second.text; };
    // A value that is not a number quietly takes the fallback, so a status sent as the string
    // "500" becomes 200.
    auto number = [&](const char *key, double fallback) {
        auto it = rule.find(key);
        return it == rule.end() || it->second.kind != json::Value::Kind::Number ? fallback : it->second.number;
    };
    r.action = text("action");
    r.target = text("target");
    if (std::find(kActions.begin(), kActions.end(), r.action) == kActions.end())
        return "unknown action '" + r.action + "'";
    // refuse applies to every connection, so it needs no target.
    if (r.target.empty() && r.action != "refuse")
        return std::string("a rule needs a target");
    r.seconds = number("seconds", 0);
    r.afterBytes = int64_t(number("afterBytes", 0));
    r.remaining = int64_t(number("count", -1));
    r.text = text("text");
    r.status = int(number("status", 200));
    r.contentType = text("contentType");
    if (r.seconds < 0 || r.seconds > 3600 || r.afterBytes < 0)
        return std::string("seconds must lie from 0 to 3600 and afterBytes must not be negative");
    if (r.status < 100 || r.status > 599)
        return std::string("status must lie from 100 to 599");
    // The type goes into a response header, where a line break would begin another header.
    if (r.contentType.find_first_of("\r\n") != std::string::npos)
        return std::string("contentType must be one line");
    std::lock_guard lock(mutex_);
    // A new refuse replaces the end time of the one before, even with an earlier one: 2.5 seconds
    // means 2500 ms from now, and 0 ends the refusal.
    if (r.action == "refuse")
        refuseUntilMs_ = util::nowMs() + int64_t(r.seconds * 1000);
    else
        rules_.push_back(r);
    return std::nullopt;
}

void Faults::clear()
{
    std::lock_guard lock(mutex_);
    rules_.clear();
    refuseUntilMs_ = 0;
}

std::string Faults::listJson()
{
    std::lock_guard lock(mutex_);
    // A refusal that has run out shows as 0 and not as a negative time.
    std::string out = "{\"refusingForMs\":" + std::to_string(std::max<int64_t>(0, refuseUntilMs_ - util::nowMs())) + ",\"rules\":[";
    for (size_t i = 0; i < rules_.size(); ++i) {
        const auto &r = rules_[i];
        if (i) out += ',';
        out += "{\"target\":" + json::quote(r.target) + ",\"action\":" + json::quote(r.action)
               + ",\"seconds\":" + std::to_string(r.seconds) + ",\"afterBytes\":" + std::to_string(r.afterBytes)
               + ",\"count\":" + std::to_string(r.remaining) + ",\"text\":" + json::quote(r.text)
               + ",\"status\":" + std::to_string(r.status) + ",\"contentType\":" + json::quote(r.contentType) + "}";
    }
    return out + "]}";
}

std::optional<FaultRule> Faults::take(const std::string &target, const std::vector<std::string> &actions,
                                      const std::function<bool(const FaultRule &)> &applies)
{
    if (!enabled_) return std::nullopt;
    // applies is called with this lock held, so it must not call methods of this object that lock,
    // as a std::mutex cannot be taken twice by one thread. A rule it turns down keeps its count.
    std::lock_guard lock(mutex_);
    for (auto it = rules_.begin(); it != rules_.end(); ++it) {
        if ((it->target != target && it->target != "*")
            || std::find(actions.begin(), actions.end(), it->action) == actions.end()
            || (applies && !applies(*it)))
            continue;
        // Copied first because the erase below destroys the rule. A count of 2 drops to 1 at the
        // first match and to 0 at the second, which removes it; the default of -1 is not counted
        // down.
        FaultRule r = *it;
        if (it->remaining > 0 && --it->remaining == 0)
            rules_.erase(it);
        return r;
    }
    return std::nullopt;
}

bool Faults::refusing()
{
    if (!enabled_) return false;
    std::lock_guard lock(mutex_);
    return util::nowMs() < refuseUntilMs_;
}

void Faults::sleepSeconds(double seconds)
{
    // A stopping server does not wait out a delay it was told to make.
    serverStop::sleepMs((long long)(seconds * 1000));
}

void Faults::answerError(const FaultRule &rule, httplib::Response &response)
{
    response.status = rule.status;
    response.set_content(rule.text, rule.contentType.empty() ? "text/plain; charset=utf-8" : rule.contentType);
}

std::string Faults::plausibleId()
{
    // Atomic, so requests on different threads get different ids: 700001, then 700002. The count
    // starts again with the process.
    static std::atomic<int64_t> next{700001};
    return std::to_string(next++);
}

void Faults::closeConnection(const httplib::Request &request)
{
    // httplib does not hand out the socket: find it among our descriptors by its two ports.
    DIR *dir = opendir("/proc/self/fd");
    if (!dir) return;
    while (dirent *entry = readdir(dir)) {
        // The entries "." and ".." become 0 here and are skipped along with the standard streams.
        int fd = atoi(entry->d_name);
        if (fd <= 2) continue;
        sockaddr_storage local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        // Files, and listening sockets without a peer, fail one of these calls and are passed
        // over.
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localSize) != 0
            || getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0)
            continue;
        if (portOf(local) == request.local_port && portOf(peer) == request.remote_port) {
            // The descriptor is shut down but left open for its owner to close. Closing it here
            // would free its number for reuse, and the owner's later close could then hit another
            // connection.
            shutdown(fd, SHUT_RDWR);
            break;
        }
    }
    closedir(dir);
}
