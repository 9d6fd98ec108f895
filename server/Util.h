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
// The value of one hexadecimal digit (either case), or -1.
int hexDigit(char c);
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
// Decodes the UTF-8 sequence at TEXT[AT]; advances AT past it. Nothing for a byte that does not
// begin a valid sequence (AT then moves one byte on).
std::optional<uint32_t> nextCodePoint(std::string_view text, size_t &at);
// Characters that change how a terminal, a log or a line of text shows what surrounds them:
// C0 and C1 controls, DEL, line and paragraph separators and the bidi embeddings, overrides
// and isolates.
bool isControlCodePoint(uint32_t cp);
bool isBidiControl(uint32_t cp);
// TEXT made safe for one line of a terminal or a log: controls, bidi and zero-width characters
// and bytes that are not UTF-8 become \xNN or \u{NNNN}; beyond MAXBYTES the rest is left out
// and its size said.
std::string printable(std::string_view text, size_t maxBytes = 256);
// The offset of the first character XML 1.0 does not allow (a C0 control other than tab, line
// feed and carriage return, written as it is or as a character reference such as "&#0;"), or
// nothing. A parser that decoded "&#0;" would cut the text short at it.
std::optional<size_t> firstNonXmlCharacter(std::string_view xml);
// Escapes markup characters; characters XML 1.0 cannot carry (most C0 controls, bytes that are
// not UTF-8) become U+FFFD, so the document stays well-formed.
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
