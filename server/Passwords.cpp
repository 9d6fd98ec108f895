/*
 * Turns password digests into salted hashes and checks later digests against them. protect,
 * matches and spendOneCheck all run derive, which gives the same hash for the same digest, salt
 * and iteration count.
 */
#include "Passwords.h"

#include "Util.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace passwords {

namespace {

constexpr size_t kSaltBytes = 16;
// The full output of SHA-512, so PBKDF2 computes a single block; a longer hash would multiply the
// work.
constexpr size_t kHashBytes = 64;

std::string derive(std::string_view digest, const std::string &saltHex, int iterations)
{
    // The salt is used as its hexadecimal text, as it is stored.
    std::string secret = util::lower(digest);
    unsigned char out[kHashBytes];
    if (PKCS5_PBKDF2_HMAC(secret.data(), int(secret.size()), reinterpret_cast<const unsigned char *>(saltHex.data()),
                          int(saltHex.size()), iterations, EVP_sha512(), int(sizeof out), out) != 1)
        throw std::runtime_error("password hashing failed");
    return util::hex(out, sizeof out);
}

} // namespace

bool isDigest(std::string_view digest)
{
    return digest.size() == 32 && digest.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

Protected protect(std::string_view digest)
{
    Protected p;
    p.salt = util::randomHex(kSaltBytes);
    p.hash = derive(digest, p.salt, p.iterations);
    return p;
}

bool matches(const Protected &stored, std::string_view digest)
{
    if (stored.iterations <= 0 || stored.salt.empty()) return false;
    // The stored count is used, not kIterations, so records made under another count still match.
    std::string hash = derive(digest, stored.salt, stored.iterations);
    // The sizes are compared first because CRYPTO_memcmp reads both texts to the given length; its
    // time does not depend on where they differ.
    return hash.size() == stored.hash.size() && CRYPTO_memcmp(hash.data(), stored.hash.data(), hash.size()) == 0;
}

void spendOneCheck(std::string_view digest)
{
    static const std::string salt(kSaltBytes * 2, '0');
    derive(digest, salt, kIterations);
}

} // namespace passwords
