#include "Certificate.h"

#include "Util.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {
template <typename T, void (*Free)(T *)>
using Owned = std::unique_ptr<T, decltype([](T *p) { Free(p); })>;

bool addExtension(X509 *cert, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}
// Writes PEM text through WRITE into a new file beside PATH (never through a link, never an
// existing file, with MODE from its creation), then moves it to PATH: replacing what is there
// only with FORCE.
template <typename Write>
bool writeNewFile(const std::string &path, mode_t mode, bool force, Write write, std::string &error)
{
    const std::string temp = path + ".new-" + util::randomHex(8);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        error = "cannot create " + temp + ": " + std::strerror(errno);
        return false;
    }
    // The mask could only narrow MODE; a certificate is meant to be readable by others.
    bool ok = ::fchmod(fd, mode) == 0;
    FILE *file = ok ? ::fdopen(fd, "wb") : nullptr;
    if (!file) ::close(fd);
    ok = file && write(file);
    ok = file && std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0 && ok;
    if (file) ok = std::fclose(file) == 0 && ok;
    if (ok && ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), force ? 0 : RENAME_NOREPLACE) == 0)
        return true;
    error = "cannot write " + path + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
}

} // namespace

bool writeSelfSignedCertificate(const std::string &dir, bool force, std::string &error)
{
    const auto certPath = (std::filesystem::path(dir) / "refserver.crt").string();
    const auto keyPath = (std::filesystem::path(dir) / "refserver.key").string();
    std::vector<std::string> existing;
    std::error_code ec;
    for (const auto &path : {certPath, keyPath})
        if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) existing.push_back(path);
    if (!existing.empty() && !force) {
        error = existing.size() == 2 ? existing[0] + " and " + existing[1] + " exist" : existing[0] + " exists";
        error += " (add --force to replace)";
        return false;
    }
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = "cannot create the folder " + dir + ": " + ec.message();
        return false;
    }
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_RSA_gen(2048));
    Owned<X509, X509_free> cert(X509_new());
    if (!key || !cert) {
        error = "key generation failed";
        return false;
    }
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), long(std::time(nullptr)));
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3650L * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("refserver"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    if (!addExtension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost")
        || !addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE")
        || !addExtension(cert.get(), NID_subject_key_identifier, "hash")
        || X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
        error = "certificate signing failed";
        return false;
    }
    // The key first: a certificate without its key is of no use.
    return writeNewFile(keyPath, 0600, force, [&](FILE *f) {
               return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
           }, error)
        && writeNewFile(certPath, 0644, force, [&](FILE *f) { return PEM_write_X509(f, cert.get()) == 1; }, error);
}
