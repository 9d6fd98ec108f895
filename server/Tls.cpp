/*
 * Tests whether a certificate and key can be used, and sets protocol limits on an SSL_CTX.
 * checkFiles loads both files through readPem, which turns a file error or an OpenSSL error into
 * one sentence, then tests that they belong together. configure stands apart and works on a
 * context its caller owns. The loading code empties OpenSSL's error queue around its work, so that
 * a reason describes the failure at hand.
 */
#include "Tls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tls {

namespace {

// In the order the server prefers them (TLS 1.3 has only AEAD suites).
const char kTls12Ciphers[] =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
const char kTls13Suites[] = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

std::string lastOpenSslError()
{
    // The oldest queued error becomes the reason; the rest are dropped so they cannot surface in a
    // later one.
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "no PEM data found";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// Reads one PEM object from FILE with READ; NAME says what it is for the reason.
template <typename T, typename Read>
T *readPem(const char *what, const std::string &file, Read read, std::string &error)
{
    // The caller owns the object returned; null comes with ERROR filled in.
    FILE *f = std::fopen(file.c_str(), "rb");
    if (!f) {
        error = std::string("the ") + what + " " + file + " could not be loaded: " + std::strerror(errno);
        return nullptr;
    }
    ERR_clear_error();
    T *object = read(f);
    std::fclose(f);
    if (!object) error = std::string("the ") + what + " " + file + " could not be loaded: " + lastOpenSslError();
    return object;
}

// An encrypted key cannot be used unattended: it fails to load instead of asking on the terminal.
int noPassPhrase(char *, int, int, void *) { return 0; }

} // namespace

bool checkFiles(const std::string &certFile, const std::string &keyFile, std::string &error)
{
    // PEM_read_X509 stops after the first certificate, so further ones in the file are not looked
    // at here.
    std::unique_ptr<X509, decltype(&X509_free)> cert(
        readPem<X509>("certificate", certFile, [](FILE *f) { return PEM_read_X509(f, nullptr, nullptr, nullptr); }, error),
        X509_free);
    if (!cert) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        readPem<EVP_PKEY>("key", keyFile, [](FILE *f) { return PEM_read_PrivateKey(f, nullptr, noPassPhrase, nullptr); }, error),
        EVP_PKEY_free);
    if (!key) return false;
    if (X509_check_private_key(cert.get(), key.get()) != 1) {
        ERR_clear_error();
        error = "the key " + keyFile + " does not belong to the certificate " + certFile;
        return false;
    }
    return true;
}

bool configure(SSL_CTX *ctx)
{
    SSL_CTX_set_options(ctx, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
    // A maximum of 0 means the highest version the library supports. The cipher list governs TLS
    // 1.2 and the suites TLS 1.3, so both are set.
    return SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 && SSL_CTX_set_max_proto_version(ctx, 0) == 1
           && SSL_CTX_set_cipher_list(ctx, kTls12Ciphers) == 1 && SSL_CTX_set_ciphersuites(ctx, kTls13Suites) == 1;
}

} // namespace tls
