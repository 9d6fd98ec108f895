// Reads a SOAP 1.1 RPC/encoded request of the storage web service the way a tolerant SOAP
// engine does: any prefixes, parts by name or else by position, typed or untyped values,
// href/multiRef, xsi:nil, arrays with or without soapenc:arrayType and members of any name.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

struct SoapCall {
    std::string operation;
    // Text and decoded base64 parts by part name; a missing or nil part is absent.
    std::map<std::string, std::string> values;
    // The parameters array: absent when missing or nil; a nil member is an absent text.
    std::optional<std::vector<std::optional<std::string>>> parameters;

    std::optional<std::string> value(const std::string &part) const;
    std::optional<std::string> method() const { return value("method"); }
};

struct SoapParseError {
    std::string faultCode; // "soapenv:Client", "soapenv:VersionMismatch", ...
    std::string message;
};

// Parses BODY (UTF-8) into the call of one of the four operations in storageNamespace.
// Returns an error for a malformed envelope, an unknown operation or a bad value.
std::optional<SoapCall> parseSoapCall(const std::string &body, const std::string &storageNamespace,
                                      SoapParseError &error);
