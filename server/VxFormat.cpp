/*
 * Wraps OpenSSL's AES-256-CBC as a streaming cipher that appends its output to the caller's
 * string, and builds the check header with it. Pass phrases are first brought to 32 bytes by
 * normalizedKey. A caller feeds update as often as needed and then calls finish once for the last,
 * padded block.
 */
#include "VxFormat.h"

#include "Util.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace vxformat {

namespace {
// Cut, or padded with 'X', to the 32 bytes of an AES-256 key: "abc" becomes "abc" and 29 X's.
std::string normalizedKey(const std::string &key)
{
    std::string k = key.substr(0, 32);
    k.resize(32, 'X');
    return k;
}

EVP_CIPHER_CTX *context(void *p) { return static_cast<EVP_CIPHER_CTX *>(p); }
} // namespace

Cipher::Cipher(const std::string &passPhrase, bool encrypt) : ctx_(EVP_CIPHER_CTX_new())
{
    std::string key = normalizedKey(passPhrase);
    auto *k = reinterpret_cast<const unsigned char *>(key.data());
    if (!EVP_CipherInit_ex(context(ctx_), EVP_aes_256_cbc(), nullptr, k, k, encrypt ? 1 : 0))
        throw std::runtime_error("cipher set-up failed");
}

Cipher::~Cipher() { EVP_CIPHER_CTX_free(context(ctx_)); }

bool Cipher::update(const char *data, size_t size, std::string &out)
{
    size_t at = out.size();
    // Leaves room for a block held back from an earlier call; the second resize trims to what was
    // written.
    out.resize(at + size + 32);
    int written = 0;
    bool ok = EVP_CipherUpdate(context(ctx_), reinterpret_cast<unsigned char *>(out.data() + at), &written,
                               reinterpret_cast<const unsigned char *>(data), int(size));
    out.resize(at + size_t(ok ? written : 0));
    return ok;
}

bool Cipher::finish(std::string &out)
{
    size_t at = out.size();
    out.resize(at + 32);
    int written = 0;
    bool ok = EVP_CipherFinal_ex(context(ctx_), reinterpret_cast<unsigned char *>(out.data() + at), &written);
    out.resize(at + size_t(ok ? written : 0));
    return ok;
}

std::string header(const std::string &passPhrase, const std::string &formatPassPhrase)
{
    // The 64 hex digits pad to 80 bytes, which are 108 characters in Base64; "vxenc" makes it the
    // 113 of kHeaderSize.
    std::string checkText = util::sha256Hex(util::sha256Hex(normalizedKey(passPhrase)));
    Cipher cipher(formatPassPhrase, true);
    std::string block;
    cipher.update(checkText.data(), checkText.size(), block);
    cipher.finish(block);
    return "vxenc" + util::base64Encode(block);
}

} // namespace vxformat
