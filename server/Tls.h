// HTTPS set-up: the certificate and key checked before serving (a reason naming the file when
// they cannot be used), and the protocol versions and suites the server accepts.
#pragma once

#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace tls {

// Loads the PEM certificate and key as the server will; false with a reason naming the file
// (missing, unreadable, not PEM, or a key of another certificate).
bool checkFiles(const std::string &certFile, const std::string &keyFile, std::string &error);
// TLS 1.2 and 1.3 only; in 1.2 only ECDHE key exchange with AEAD ciphers; the server's order
// of preference wins over the client's.
bool configure(SSL_CTX *ctx);

} // namespace tls
