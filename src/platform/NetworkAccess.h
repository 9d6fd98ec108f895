#pragma once

#include <QString>

class QNetworkAccessManager;
class QSslConfiguration;

// The process's one network access manager. It sends directly (no proxy) and verifies HTTPS
// certificates against the system's CA certificates plus those of the operator setting
// trustedCertificatesFile(); nothing turns verification off.
namespace NetworkAccess {

QNetworkAccessManager &manager();
// The TLS configuration every request uses.
const QSslConfiguration &sslConfiguration();
// Why the trustedCertificates file added no certificate ("the trustedCertificates file ...
// cannot be read: no such file"), or empty when it did or none is set.
QString trustedCertificatesProblem();
// Reads the operator settings again (tests, after changing them). Drops the connection cache.
void reload();
// Deletes the manager and the uploads' curl handle while the application object still exists,
// so that the open connections close then and not after the application is gone. Called once
// the event loop has ended.
void shutDown();

} // namespace NetworkAccess
