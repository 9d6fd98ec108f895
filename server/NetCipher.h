// The "vxnetenc" scrambled form of pass phrases that clients send when the login test
// answered "true": "vxnetenc" + Base64 of the text XOR-ed, code unit by code unit, with NETKEY.
#pragma once

#include <optional>
#include <string>

namespace netcipher {

// Returns the plain text of a scrambled pass phrase; a text without the prefix is returned
// unchanged; a prefix followed by invalid Base64 gives nothing.
std::optional<std::string> decryptNet(const std::string &text, const std::string &netKey);
// The inverse, used by the server's own checks and tests.
std::string encryptNet(const std::string &text, const std::string &netKey);

} // namespace netcipher
