/*
 * Keeps one network manager and one TLS configuration for the whole process, both built on first
 * use. A reload changes them inside the same State object, so references handed out earlier stay
 * valid and see the new configuration.
 */
#include "access/NetworkAccess.h"

#include "platform/OperatorSettings.h"
#include "shell/Log.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <memory>

namespace {

QSslConfiguration buildConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QString file = OperatorSettings::instance().trustedCertificatesFile();
    if (!file.isEmpty()) {
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(file, QSsl::Pem);
        // A file that yields no certificate is only logged, and the default configuration's
        // authorities remain in use.
        if (extra.isEmpty())
            Log::write(QStringLiteral("No trusted certificates could be read from ") + file);
        else
            configuration.addCaCertificates(extra);
    }
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return configuration;
}

struct State
{
    QNetworkAccessManager manager;
    QSslConfiguration configuration = buildConfiguration();

    State() { manager.setProxy(QNetworkProxy::NoProxy); }
};

std::unique_ptr<State> &state()
{
    static std::unique_ptr<State> instance;
    if (!instance)
        instance = std::make_unique<State>();
    return instance;
}

} // namespace

namespace NetworkAccess {

QNetworkAccessManager &manager()
{
    return state()->manager;
}

const QSslConfiguration &sslConfiguration()
{
    return state()->configuration;
}

void reload()
{
    State &current = *state();
    current.configuration = buildConfiguration();
    // Cached connections were opened under the previous configuration; dropping them makes later
    // requests connect afresh.
    current.manager.clearConnectionCache();
    current.manager.clearAccessCache();
}

} // namespace NetworkAccess
