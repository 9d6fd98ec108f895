/*
 * Undoes and applies the XOR scrambling of pass phrases. Both directions turn text into code
 * points, XOR them in xorNet with the repeating key and turn the result back into bytes:
 * decryptNet strips the prefix and the Base64 first, encryptNet adds them last.
 */
#include "NetCipher.h"

#include "Util.h"

#include <vector>

namespace netcipher {

namespace {
const std::string kPrefix = "vxnetenc";

// UTF-8 to code points; bytes that are not valid UTF-8 are taken one by one as Latin-1.
std::vector<uint32_t> codePoints(const std::string &text)
{
    std::vector<uint32_t> out;
    if (!util::isValidUtf8(text)) {
        for (unsigned char c : text) out.push_back(c);
        return out;
    }
    for (size_t i = 0; i < text.size();) {
        unsigned char c = text[i];
        // The lead byte tells how many continuation bytes follow, each adding 6 bits: C3 A9 gives
        // 3, then (3 << 6) | 29 hex = E9. The validity check above keeps text[i + k] inside the
        // text.
        int extra = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : 3;
        uint32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1f) : extra == 2 ? (c & 0x0f) : (c & 0x07);
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
        out.push_back(cp);
        i += size_t(extra) + 1;
    }
    return out;
}

void appendUtf8(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xc0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3f));
    } else {
        // Three bytes are enough because xorNet keeps units to 16 bits.
        out += char(0xe0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3f));
        out += char(0x80 | (cp & 0x3f));
    }
}

std::vector<uint32_t> xorNet(const std::vector<uint32_t> &units, const std::string &netKey)
{
    // NETKEY must not be empty, as its size is the divisor. Key byte k (6B) turns A (41) into 2A,
    // and the same XOR turns it back.
    std::vector<uint32_t> out(units.size());
    for (size_t i = 0; i < units.size(); ++i)
        out[i] = (units[i] ^ static_cast<unsigned char>(netKey[i % netKey.size()])) & 0xffff;
    return out;
}
} // namespace

std::optional<std::string> decryptNet(const std::string &text, const std::string &netKey)
{
    // An empty key also returns the text as it came, prefix included.
    if (text.compare(0, kPrefix.size(), kPrefix) != 0 || netKey.empty())
        return text;
    auto bytes = util::base64Decode(std::string_view(text).substr(kPrefix.size()));
    if (!bytes)
        return std::nullopt;
    std::string out;
    for (uint32_t unit : xorNet(codePoints(*bytes), netKey))
        appendUtf8(out, unit);
    return out;
}

std::string encryptNet(const std::string &text, const std::string &netKey)
{
    std::string bytes;
    for (uint32_t unit : xorNet(codePoints(text), netKey))
        bytes += char(unit & 0xff);
    std::string b64 = util::base64Encode(bytes);
    std::string wrapped;
    for (size_t i = 0; i < b64.size(); ++i) {
        wrapped += b64[i];
        if ((i + 1) % 76 == 0) wrapped += '\n';
    }
    return kPrefix + wrapped;
}

} // namespace netcipher
