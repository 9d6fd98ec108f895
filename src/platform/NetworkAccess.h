#pragma once

#include <QString>
#include <QtGlobal>

class QNetworkAccessManager;
class QNetworkReply;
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
// How much of an answer Qt's network thread may hold before the reply has been read: beyond it,
// that thread stops reading from the connection until the reply is read.
inline constexpr qint64 READ_BUFFER_BYTES = 1024 * 1024;
// Bounds the reply's buffer to READ_BUFFER_BYTES, for a reply that is read as its data arrive.
// Without it the network thread takes in whatever the server sends while the main thread is
// busy elsewhere, so a limit checked as data are read would come only after the whole answer
// is in memory.
void limitReadBuffer(QNetworkReply *reply);
// Reads the operator settings again (tests, after changing them). Drops the connection cache.
void reload();
// Deletes the manager and the uploads' curl handle while the application object still exists,
// so that the open connections close then and not after the application is gone. Called once
// the event loop has ended.
void shutDown();

} // namespace NetworkAccess
