/*
 * Converts and checks text and bytes: base64 and hex, digests, UTF-8 decoding, escaping for logs,
 * XML and JSON, plus random strings, the clock and id parsing. nextCodePoint is the core of the
 * text half: printable, xmlEscape, jsonEscape and isValidUtf8 walk their input with it and each
 * decides what a malformed byte becomes. The functions keep no state between calls; Sha256 is the
 * exception, holding an OpenSSL context that is fed by update and closed by finishHex.
 */
#include "Util.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace util {

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string digestHex(const char *name, std::string_view bytes)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), out, &size, EVP_get_digestbyname(name), nullptr))
        throw std::runtime_error("digest failed");
    return hex(out, size);
}
} // namespace

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string base64Encode(std::string_view bytes)
{
    std::string out;
    // Each started group of three bytes gives four characters: 4 bytes make (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The uint8_t casts stop a char above 0x7f from being sign-extended over its neighbours'
        // bits.
        uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes are left. The missing ones count as zero bits and their characters become
    // '=': "A" is 0x410000, which gives 16, 16 and two pads, so "QQ==".
    if (i < bytes.size()) {
        uint32_t v = uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= uint8_t(bytes[i + 1]) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Whitespace is skipped anywhere and the '=' padding may be missing, but any other character
// outside the alphabet, or data after a '=', gives no result. Empty text decodes to an empty
// string.
std::optional<std::string> base64Decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size() / 4 * 3);
    uint32_t acc = 0;
    int bits = 0;
    int padding = 0;
    for (unsigned char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
            continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        int v = base64Value(c);
        if (v < 0 || padding > 0)
            return std::nullopt;
        // Old bits fall off the top of acc; that is harmless because only the low `bits` bits are
        // still to be used.
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((acc >> bits) & 0xff);
        }
    }
    // Six bits left over mean a lone last character, which cannot hold a byte: "Q" is refused,
    // while "QQ" leaves 4 bits and gives "A".
    if (padding > 2 || bits >= 6)
        return std::nullopt;
    return out;
}

std::string hex(const unsigned char *data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out(size * 2, '0');
    for (size_t i = 0; i < size; ++i) {
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 15];
    }
    return out;
}

std::string md5Hex(std::string_view bytes) { return digestHex("MD5", bytes); }
std::string sha256Hex(std::string_view bytes) { return digestHex("SHA256", bytes); }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new())
{
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX *>(ctx_), EVP_sha256(), nullptr);
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(ctx_)); }

void Sha256::update(const char *data, size_t size)
{
    EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(ctx_), data, size);
}

// Ends the hash: OpenSSL allows no further update on the context afterwards. Use peekHex for a
// digest in between.
std::string Sha256::finishHex()
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX *>(ctx_), out, &size);
    return hex(out, size);
}

std::string Sha256::peekHex() const
{
    // Finalising a copy leaves the running hash open for more updates.
    EVP_MD_CTX *copy = EVP_MD_CTX_new();
    EVP_MD_CTX_copy_ex(copy, static_cast<EVP_MD_CTX *>(ctx_));
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(copy, out, &size);
    EVP_MD_CTX_free(copy);
    return hex(out, size);
}

// Decodes the code point at AT and moves AT past it. AT must be below text.size(). On malformed
// input AT moves by one byte only, so callers make progress and decoding resumes at the next byte:
// in C3 41 the C3 fails and the 41 is then read as 'A'.
std::optional<uint32_t> nextCodePoint(std::string_view text, size_t &at)
{
    unsigned char c = text[at];
    size_t extra;
    uint32_t cp;
    if (c < 0x80) { ++at; return c; }
    if ((c & 0xe0) == 0xc0) { extra = 1; cp = c & 0x1f; }
    else if ((c & 0xf0) == 0xe0) { extra = 2; cp = c & 0x0f; }
    else if ((c & 0xf8) == 0xf0) { extra = 3; cp = c & 0x07; }
    else { ++at; return std::nullopt; }
    // The sequence would run past the end of the text.
    if (at + extra >= text.size()) { ++at; return std::nullopt; }
    for (size_t k = 1; k <= extra; ++k) {
        unsigned char d = text[at + k];
        if ((d & 0xc0) != 0x80) { ++at; return std::nullopt; }
        cp = (cp << 6) | (d & 0x3f);
    }
    // Refuses overlong forms, surrogates and values beyond Unicode. C0 AF, for example, would
    // decode to 0x2f, a second spelling of '/'.
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000)
        || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
        ++at;
        return std::nullopt;
    }
    at += extra + 1;
    return cp;
}

bool isValidUtf8(std::string_view text)
{
    for (size_t at = 0; at < text.size();)
        if (!nextCodePoint(text, at)) return false;
    return true;
}

bool isControlCodePoint(uint32_t cp)
{
    return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == 0x2028 || cp == 0x2029;
}

bool isBidiControl(uint32_t cp)
{
    return (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

namespace {
// Invisible characters that are harmless in a name but hide or reorder text when printed.
bool isInvisible(uint32_t cp)
{
    return cp == 0x061c || (cp >= 0x200b && cp <= 0x200f) || (cp >= 0x2060 && cp <= 0x2064) || cp == 0xfeff;
}
} // namespace

std::string printable(std::string_view text, size_t maxBytes)
{
    std::string out;
    size_t at = 0;
    while (at < text.size() && out.size() < maxBytes) {
        size_t begin = at;
        auto cp = nextCodePoint(text, at);
        char buf[16];
        if (!cp || *cp < 0x20 || *cp == 0x7f) {
            // For a malformed sequence this shows the single byte that nextCodePoint stepped over.
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(text[begin]));
            out += buf;
        } else if (isControlCodePoint(*cp) || isBidiControl(*cp) || isInvisible(*cp)) {
            std::snprintf(buf, sizeof buf, "\\u{%04x}", unsigned(*cp));
            out += buf;
        } else {
            out.append(text.substr(begin, at - begin));
        }
    }
    // The count is the size of the whole input, not of what was left out.
    if (at < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

namespace {
bool isXmlChar(uint32_t cp)
{
    return cp == 0x9 || cp == 0xa || cp == 0xd || (cp >= 0x20 && cp <= 0xd7ff) || (cp >= 0xe000 && cp <= 0xfffd)
           || (cp >= 0x10000 && cp <= 0x10ffff);
}
} // namespace

// Returns the offset of the first raw control byte, or of the '&' of a numeric reference, that
// names a character XML 1.0 forbids. "a&#1;" gives 1, while "&#65;" passes.
std::optional<size_t> firstNonXmlCharacter(std::string_view xml)
{
    for (size_t i = 0; i < xml.size(); ++i) {
        unsigned char c = xml[i];
        if (c < 0x20 && !isXmlChar(c)) return i;
        if (c != '&' || i + 2 >= xml.size() || xml[i + 1] != '#') continue;
        const bool hexadecimal = xml[i + 2] == 'x';
        uint64_t value = 0;
        size_t j = i + (hexadecimal ? 3 : 2), digits = 0;
        // Twelve digits stay below 2^48 even in hexadecimal, so the value cannot overflow.
        for (; j < xml.size() && digits < 12; ++j, ++digits) {
            int d = hexadecimal ? hexDigit(xml[j]) : (xml[j] >= '0' && xml[j] <= '9' ? xml[j] - '0' : -1);
            if (d < 0) break;
            value = value * (hexadecimal ? 16 : 10) + uint64_t(d);
        }
        if (digits > 0 && j < xml.size() && xml[j] == ';' && (value > 0x10ffff || !isXmlChar(uint32_t(value)))) return i;
    }
    return std::nullopt;
}

std::string xmlEscape(std::string_view text)
{
    // Printable ASCII that XML leaves as it is goes over in runs: most texts are all of it.
    const auto plain = [](unsigned char c) {
        return c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
    };
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        size_t begin = at;
        while (at < text.size() && plain(static_cast<unsigned char>(text[at]))) ++at;
        if (at > begin) {
            out.append(text.substr(begin, at - begin));
            continue;
        }
        auto cp = nextCodePoint(text, at);
        // These have no legal form in XML, not even as a reference, so they are replaced and not
        // escaped.
        if (!cp || (*cp < 0x20 && *cp != '\t' && *cp != '\n' && *cp != '\r') || *cp == 0xfffe || *cp == 0xffff) {
            out += "\xef\xbf\xbd"; // U+FFFD
            continue;
        }
        switch (*cp) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        // An XML parser turns a raw carriage return into a line feed; the reference keeps it.
        case '\r': out += "&#13;"; break;
        default: out.append(text.substr(begin, at - begin));
        }
    }
    return out;
}

// Escapes the inside of a JSON string; the caller adds the quotes around it.
std::string jsonEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    for (size_t at = 0; at < text.size();) {
        size_t begin = at;
        auto cp = nextCodePoint(text, at);
        if (!cp) {
            out += "\\ufffd"; // JSON is UTF-8: a stray byte stands as the replacement character
            continue;
        }
        if (*cp >= 0x80) {
            out.append(text.substr(begin, at - begin));
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(*cp);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    return out;
}

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// stay intact.
std::string lower(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool iequals(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

std::string trim(std::string_view text)
{
    size_t b = 0, e = text.size();
    while (b < e && isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return std::string(text.substr(b, e - b));
}

// The result has two characters for each byte asked for: 16 bytes give 32. It throws when the
// generator fails, so weak output is not returned.
std::string randomHex(size_t bytes)
{
    std::string raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(raw.data()), int(bytes)) != 1)
        throw std::runtime_error("no random bytes");
    return hex(reinterpret_cast<const unsigned char *>(raw.data()), raw.size());
}

int64_t nowMs()
{
    using namespace std::chrono;
    // This is wall-clock time, which can jump when the system clock is set.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::optional<int64_t> parseId(std::string_view text)
{
    // Eighteen digits at most reach 999999999999999999, which fits in int64_t, so the loop needs
    // no overflow check. Signs and spaces are refused; leading zeros are accepted, so "007" is 7.
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

} // namespace util
