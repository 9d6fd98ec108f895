/*
 * Connects to the host, starts a TLS handshake and turns the first decisive event into one
 * sentence, or an empty one when the connection is sound. The socket's signals and a timer all
 * lead to finish(), which acts once, reports later and deletes the object. The handshake is tried
 * for plain requests too, and there its meaning is reversed: success shows that the server speaks
 * HTTPS where plain HTTP was asked for.
 */
#include "platform/ConnectionCheck.h"

#include "platform/NetworkAccess.h"

#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace {

QString reasonOf(const QSslError &error)
{
    switch (error.error()) {
    case QSslError::SelfSignedCertificate:
        return QStringLiteral("self-signed");
    // One missing issuer can raise several of these errors at once; they share a text so that
    // untrustedCertificate() names the reason only once.
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
        return QStringLiteral("issued by an unknown authority");
    case QSslError::CertificateExpired:
        return QStringLiteral("expired");
    case QSslError::CertificateNotYetValid:
        return QStringLiteral("not yet valid");
    case QSslError::HostNameMismatch:
        return QStringLiteral("issued for another name");
    case QSslError::CertificateRevoked:
        return QStringLiteral("revoked");
    default:
        // In lower case because the text goes inside a list in parentheses.
        return error.errorString().toLower();
    }
}

// OpenSSL's words for a handshake answered by something that is not TLS.
bool notTls(const QString &error)
{
    // Qt reports these under the same handshake error code as other TLS failures, so only the text
    // tells them apart.
    return error.contains(QLatin1String("wrong version number"), Qt::CaseInsensitive)
        || error.contains(QLatin1String("packet length too long"), Qt::CaseInsensitive)
        || error.contains(QLatin1String("http request"), Qt::CaseInsensitive);
}

} // namespace

void ConnectionCheck::run(QObject *context, bool secure, const QString &host, quint16 port, Done done)
{
    // No pointer is kept: the context owns the object as its parent, and finish() deletes it
    // earlier when the check ends.
    new ConnectionCheck(context, secure, host, port, std::move(done));
}

QString ConnectionCheck::untrustedCertificate(const QString &address, const QList<QSslError> &errors,
                                              const QSslCertificate &certificate)
{
    // Certificates that could not be loaded may be the very cause of the distrust, so that problem
    // is reported in place of the server's errors.
    if (const QString problem = NetworkAccess::trustedCertificatesProblem(); !problem.isEmpty()) {
        return problem;
    }
    QStringList reasons;
    for (const QSslError &error : errors) {
        if (const QString reason = reasonOf(error); !reasons.contains(reason)) {
            reasons.append(reason);
        }
    }
    // The fingerprint lets the user compare the certificate with the one expected; it is left out
    // when the server presented none.
    if (!certificate.isNull()) {
        reasons.append(QStringLiteral("SHA-256 ")
                       + QString::fromLatin1(
                           certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper()));
    }
    return QStringLiteral("the certificate of ") + address + QStringLiteral(" is not trusted")
        + (reasons.isEmpty() ? QString() : QStringLiteral(" (") + reasons.join(QStringLiteral(", ")) + QLatin1Char(')'))
        + QStringLiteral(": see trustedCertificates in the README");
}

ConnectionCheck::ConnectionCheck(QObject *context, bool secure, const QString &host, quint16 port,
                                 Done done)
    : QObject(context)
    , m_socket(new QSslSocket(this))
    , m_timer(new QTimer(this))
    , m_secure(secure)
    , m_host(host)
    , m_address(host + QLatin1Char(':') + QString::number(port))
    , m_done(std::move(done))
{
    // Without this an application-wide proxy could answer, and the check would describe the proxy
    // instead of the server.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    m_socket->setSslConfiguration(NetworkAccess::sslConfiguration());
    // The certificate is matched against the name the user gave, which is what a HostNameMismatch
    // refers to.
    m_socket->setPeerVerifyName(host);
    connect(m_socket, &QAbstractSocket::connected, this, &ConnectionCheck::connected);
    connect(m_socket, &QSslSocket::encrypted, this,
            [this] { finish(m_secure ? QString() : speaksHttps()); });
    // The errors are never ignored, so an untrusted connection is not completed. For a plain
    // request, receiving a certificate at all is proof enough of TLS.
    connect(m_socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
        finish(m_secure ? untrustedCertificate(m_address, errors, m_socket->peerCertificate())
                        : speaksHttps());
    });
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &ConnectionCheck::socketError);
    m_timer->setSingleShot(true);
    // One limit covers the lookup, the connection and the handshake. If the port had accepted the
    // connection but the handshake stalled, as with a plain server waiting for more input, no
    // cause is given.
    connect(m_timer, &QTimer::timeout, this, [this] {
        finish(m_connected ? QString()
                           : QStringLiteral("nothing answers on ") + m_address
                               + QStringLiteral(" (no answer within %1 s)").arg(TIMEOUT_MS / 1000));
    });
    m_timer->start(TIMEOUT_MS);
    // Connects in the clear first, so that a failure to reach the port can be told from a failed
    // handshake.
    m_socket->connectToHost(host, port);
}

void ConnectionCheck::connected()
{
    // Set before the handshake starts, because socketError() and the timeout read it to know which
    // stage failed.
    m_connected = true;
    // Whichever protocol the request used, the handshake tells whether the server speaks TLS.
    m_socket->startClientEncryption();
}

QString ConnectionCheck::speaksHttps() const
{
    return m_address + QStringLiteral(" speaks HTTPS: use -secure:true");
}

void ConnectionCheck::socketError()
{
    const QString error = m_socket->errorString();
    switch (m_socket->error()) {
    case QAbstractSocket::HostNotFoundError:
        finish(QStringLiteral("cannot find the host ") + m_host);
        return;
    case QAbstractSocket::ConnectionRefusedError:
        finish(QStringLiteral("nothing answers on ") + m_address + QStringLiteral(" (connection refused)"));
        return;
    case QAbstractSocket::SocketTimeoutError:
        finish(QStringLiteral("nothing answers on ") + m_address + QStringLiteral(" (no answer)"));
        return;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::RemoteHostClosedError:
        // Before the connection stands, these errors say nothing about the protocol and get the
        // general text below.
        if (m_connected) {
            handshakeFailed(error);
            return;
        }
        break;
    default:
        break;
    }
    finish(m_address + QStringLiteral(" cannot be reached (") + error + QLatin1Char(')'));
}

// For a plain request any failed handshake is good news; for a secure one the error text decides
// between the wrong protocol and a TLS problem.
void ConnectionCheck::handshakeFailed(const QString &error)
{
    if (!m_secure) {
        // Not TLS: the plain connection the request used was the right one.
        finish(QString());
    } else if (notTls(error)) {
        finish(m_address + QStringLiteral(" speaks plain HTTP: use -secure:false"));
    } else {
        finish(QStringLiteral("no secure connection to ") + m_address + QStringLiteral(" (") + error
               + QLatin1Char(')'));
    }
}

void ConnectionCheck::finish(const QString &cause)
{
    // Several events can follow one failure, such as sslErrors and then errorOccurred; the first
    // one has the most exact cause.
    if (m_finished) {
        return;
    }
    m_finished = true;
    m_timer->stop();
    // Disconnected before abort(), so that closing the socket cannot call back into this object.
    m_socket->disconnect(this);
    m_socket->abort();
    // Later, so that the socket is not deleted inside its own signal.
    QTimer::singleShot(0, this, [this, cause] {
        // Moved to a local, so that the callback stays alive even if it destroys the context and
        // this object with it.
        const Done done = std::move(m_done);
        deleteLater();
        if (done) {
            done(cause);
        }
    });
}
