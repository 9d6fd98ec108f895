#pragma once

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

#include <functional>

class QSslSocket;
class QTimer;

// Why a request failed at the connection, in words that name the address the user gave and what
// to change: the host not found, nothing listening on the port, a server that speaks the other
// protocol (plain HTTP where HTTPS was asked for, or the reverse), a certificate that is not
// trusted. Run after a failure: it looks the host up, connects and tries a TLS handshake with the
// client's own trust settings, then closes. Nothing is sent over the connection, and the
// handshake's outcome decides nothing but the wording.
class ConnectionCheck : public QObject
{
    Q_OBJECT

public:
    static constexpr int TIMEOUT_MS = 10000;

    // `cause` is empty when the connection is sound (the failure lies further on). `done` runs
    // later, on the event loop, unless `context` has gone by then.
    using Done = std::function<void(const QString &cause)>;
    static void run(QObject *context, bool secure, const QString &host, quint16 port, Done done);

    // "the certificate of HOST:PORT is not trusted (self-signed, SHA-256 8A:CF:...): see
    // trustedCertificates in the README", or the trustedCertificates file's own problem when it
    // could not be read.
    static QString untrustedCertificate(const QString &address, const QList<QSslError> &errors,
                                        const QSslCertificate &certificate);

private:
    ConnectionCheck(QObject *context, bool secure, const QString &host, quint16 port, Done done);
    void connected();
    void handshakeFailed(const QString &error);
    void socketError();
    void finish(const QString &cause);
    QString speaksHttps() const;

    QSslSocket *m_socket;
    QTimer *m_timer;
    bool m_secure;
    QString m_host;
    QString m_address;
    Done m_done;
    bool m_connected = false;
    bool m_finished = false;
};
