// Reads a SOAP 1.1 RPC/encoded request of the storage web service the way a tolerant SOAP
// engine does: any prefixes, parts by name or else by position, typed or untyped values,
// href/multiRef, xsi:nil, arrays with or without soapenc:arrayType and members of any name.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A decoded value that several accessors may share (href to one multiRef); null for nil.
using SharedText = std::shared_ptr<const std::string>;

struct SoapCall {
    std::string operation;
    // Text and decoded base64 parts by part name; a missing or nil part is absent.
    std::map<std::string, std::string> values;
    // The parameters array: absent when missing or nil; a nil member is a null text.
    std::optional<std::vector<SharedText>> parameters;
    // False when the admission check refused the call: only its text parts were decoded.
    bool admitted = true;

    std::optional<std::string> value(const std::string &part) const;
    std::optional<std::string> method() const { return value("method"); }
};

struct SoapParseError {
    std::string faultCode; // "soapenv:Client", "soapenv:VersionMismatch", ...
    std::string message;
};

// What a request may hold at most: the nesting of its elements (the Envelope is the first
// level), its elements and attributes together, and the total size of its decoded values
// (a value shared by several accessors counts once for each).
struct SoapLimits {
    int maxDepth = 64;
    size_t maxNodes = 250000;
    size_t maxDecodedBytes = size_t(64) << 20;
};

// Decides, from the call's text parts alone (login id, password, method, ids), whether the
// large parts (the parameters array, the bytes) are decoded at all.
using SoapAdmission = std::function<bool(const SoapCall &)>;

// Parses BODY (UTF-8) into the call of one of the four operations in storageNamespace.
// Returns an error for a malformed envelope, an unknown operation, a bad value or a request
// beyond LIMITS.
std::optional<SoapCall> parseSoapCall(const std::string &body, const std::string &storageNamespace,
                                      SoapParseError &error, const SoapAdmission &admit = {},
                                      const SoapLimits &limits = {});
