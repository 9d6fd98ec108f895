// Small text, encoding and digest helpers shared by the reference server's parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace util {

std::string base64Encode(std::string_view bytes);
// Decodes standard Base64; white space (line breaks included) is skipped, anything else
// outside the alphabet makes the text invalid.
std::optional<std::string> base64Decode(std::string_view text);

std::string hex(const unsigned char *data, size_t size);
std::string md5Hex(std::string_view bytes);
std::string sha256Hex(std::string_view bytes);

// Incremental SHA-256 for streamed content.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;
    void update(const char *data, size_t size);
    std::string finishHex();
    std::string peekHex() const; // the digest so far, without finishing

private:
    void *ctx_;
};

bool isValidUtf8(std::string_view text);
std::string xmlEscape(std::string_view text);
std::string jsonEscape(std::string_view text);
std::string lower(std::string_view text);
bool iequals(std::string_view a, std::string_view b);
std::string trim(std::string_view text);
// Random lower-case hexadecimal text of 2 * bytes digits from the system's CSPRNG.
std::string randomHex(size_t bytes);
int64_t nowMs();
// A decimal object id (1 to 18 digits, no sign); everything else is rejected.
std::optional<int64_t> parseId(std::string_view text);

} // namespace util
