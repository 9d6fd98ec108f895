// How account secrets are kept. The protocol sends the MD5 digest of the password as the
// password itself, so whoever holds the digest can log in: it is stored only as a salted,
// deliberately slow PBKDF2-HMAC-SHA512 of its lower-case text.
#pragma once

#include <string>
#include <string_view>

namespace passwords {

// About a tenth of a second of one core per check.
constexpr int kIterations = 210000;

struct Protected {
    std::string salt; // hexadecimal
    std::string hash; // hexadecimal
    int iterations = kIterations;
};

// True for 32 hexadecimal digits (either case): the only form a digest takes.
bool isDigest(std::string_view digest);
Protected protect(std::string_view digest);
bool matches(const Protected &stored, std::string_view digest);
// The work of one check, for a login id that has no account, so that the time of an answer does
// not tell which login ids exist.
void spendOneCheck(std::string_view digest);

} // namespace passwords
