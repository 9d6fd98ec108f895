#include "security/MD5Sum.h"

#include <array>
#include <cstdint>
#include <vector>

// The message is the text's 16-bit character codes, not its UTF-8 bytes: the code of character
// i is shifted left by 8 * (i mod 4) bits and OR-ed into 32-bit word i / 4, bits beyond the word
// being dropped. A code up to 255 is therefore exactly its Latin-1 byte; the high byte of a
// larger code is OR-ed into the next byte of the same word (the next character's byte, or the
// end marker 0x80 after the last character) and lost at the fourth byte of a word. The server
// stores password digests made this way, so the rule is kept as it is.

namespace {

constexpr std::array<uint32_t, 64> SINES = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr std::array<int, 64> SHIFTS = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

uint32_t rotateLeft(uint32_t value, int bits)
{
    return (value << bits) | (value >> (32 - bits));
}

void compress(std::array<uint32_t, 4> &state, const uint32_t *block)
{
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int step = 0; step < 64; ++step) {
        uint32_t f;
        int word;
        switch (step / 16) {
        case 0:
            f = (b & c) | (~b & d);
            word = step;
            break;
        case 1:
            f = (d & b) | (~d & c);
            word = (5 * step + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            word = (3 * step + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            word = (7 * step) % 16;
            break;
        }
        const uint32_t next = d;
        d = c;
        c = b;
        b = b + rotateLeft(a + f + SINES[step] + block[word], SHIFTS[step]);
        a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

QString MD5Sum::calcMD5(const QString &text)
{
    const uint64_t length = uint64_t(text.size());
    const uint64_t blocks = (length + 8) / 64 + 1;
    std::vector<uint32_t> words(blocks * 16, 0);
    for (uint64_t i = 0; i < length; ++i) {
        words[i / 4] |= uint32_t(text.at(qsizetype(i)).unicode()) << (8 * (i % 4));
    }
    words[length / 4] |= uint32_t(0x80) << (8 * (length % 4));
    const uint64_t bits = length * 8;
    words[blocks * 16 - 2] = uint32_t(bits);
    words[blocks * 16 - 1] = uint32_t(bits >> 32);

    std::array<uint32_t, 4> state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (uint64_t block = 0; block < blocks; ++block) {
        compress(state, words.data() + block * 16);
    }

    static constexpr char HEX[] = "0123456789abcdef";
    QString digest;
    digest.reserve(32);
    for (const uint32_t word : state) {
        for (int byte = 0; byte < 4; ++byte) {
            const uint32_t value = (word >> (8 * byte)) & 0xff;
            digest += QLatin1Char(HEX[value >> 4]);
            digest += QLatin1Char(HEX[value & 0xf]);
        }
    }
    return digest;
}
