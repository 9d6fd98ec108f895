// Fault injection for tests (only with --faults): rules set through the control endpoint
// POST /_control/faults, each for one target (a remote method, a SOAP operation, a servlet
// operation, "upload" for every multipart upload, "ports", or "*"):
//   delay     {"seconds": S}            answer S seconds late (after the whole request arrived)
//   error     {"text": T}               answer the error text T instead; on the servlet and the
//             {"status": N,             ports file also with HTTP status N (100 to 599, default
//              "contentType": C}        200) and content type C (default text/plain)
//   raw       {"text": T, "status": N,  answer a SOAP call with the body T as it is, no envelope
//              "contentType": C}        (status default 200, content type default text/xml)
//   soapFault {"text": T}               answer a SOAP fault (HTTP 500) with faultstring T
//   close     {}                        close the connection without answering
//   stall     {"afterBytes": N, "seconds": S}  stop reading an upload after N bytes for S seconds;
//                                       only an upload whose body is longer than N uses it up
//   refuse    {"seconds": S}            close every connection unanswered for S seconds
//   storeThenClose {}                   do what was asked (store the upload, create the folder),
//                                       then close the connection without answering
//   storeThenAnswer {"text": T, ...}    store the upload, then answer T as "error" does (a SOAP
//                                       fault text, "<Error>...</Error>", "Maintenance-2024")
//   dropBody  {"text": T}               store nothing and answer T, or a new plausible id each
//                                       time when T is empty (servlet uploads)
// "count": N limits a rule to its next N matches (default: until cleared).
#pragma once

#include "Json.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace httplib { struct Request; struct Response; }

struct FaultRule {
    std::string target;
    std::string action;
    double seconds = 0;
    std::string text;
    int status = 200;        // error: the HTTP status of a raw answer
    std::string contentType; // error: its content type, empty for text/plain
    int64_t afterBytes = 0;
    int64_t remaining = -1; // -1: unlimited
};

class Faults {
public:
    explicit Faults(bool enabled) : enabled_(enabled) {}
    bool enabled() const { return enabled_; }

    // Adds a rule from its JSON form; returns an error text for a bad rule.
    std::optional<std::string> add(const json::Object &rule);
    void clear();
    std::string listJson();

    // The first rule for TARGET (or "*") with one of ACTIONS that APPLIES (when given) accepts,
    // counted as used.
    std::optional<FaultRule> take(const std::string &target, const std::vector<std::string> &actions,
                                  const std::function<bool(const FaultRule &)> &applies = {});
    bool refusing();

    static void sleepSeconds(double seconds);
    // Answers an "error" rule on a raw HTTP path (servlet, ports file): its text, status and
    // content type.
    static void answerError(const FaultRule &rule, httplib::Response &response);
    // Shuts the request's connection down so the peer gets no answer.
    static void closeConnection(const httplib::Request &request);
    // An id like those of stored objects, never the same twice, for dropBody.
    static std::string plausibleId();

private:
    bool enabled_;
    std::mutex mutex_;
    std::vector<FaultRule> rules_;
    int64_t refuseUntilMs_ = 0;
};
