// The "vxenc" encrypted-data format: "vxenc", a 108-character check block (Base64 of the key
// check text encrypted under formatPassPhrase) and the AES-256-CBC payload. Files uploaded with
// a pass phrase are stored in it.
#pragma once

#include <memory>
#include <string>

namespace vxformat {

constexpr size_t kHeaderSize = 113;

// "vxenc" followed by the check block for the data key.
std::string header(const std::string &passPhrase, const std::string &formatPassPhrase);

// AES-256-CBC with PKCS#5 padding, key and IV derived from the pass phrase, streaming.
class Cipher {
public:
    Cipher(const std::string &passPhrase, bool encrypt);
    ~Cipher();
    Cipher(const Cipher &) = delete;
    Cipher &operator=(const Cipher &) = delete;
    // Appends the transformed bytes to out; false on a cipher error (wrong padding).
    bool update(const char *data, size_t size, std::string &out);
    bool finish(std::string &out);

private:
    void *ctx_;
};

} // namespace vxformat
