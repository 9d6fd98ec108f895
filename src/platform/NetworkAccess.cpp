#include "platform/NetworkAccess.h"

#include "base/Log.h"
#include "platform/CurlMulti.h"
#include "platform/OperatorSettings.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {

QSslConfiguration buildConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QString file = OperatorSettings::instance().trustedCertificatesFile();
    if (!file.isEmpty()) {
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(file, QSsl::Pem);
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
    // Owned by the application object when there is one, so that it goes before the process's
    // static objects do.
    QPointer<QNetworkAccessManager> manager;
    QSslConfiguration configuration;
    bool configured = false;
};

State &state()
{
    static State instance;
    if (!instance.configured) {
        instance.configuration = buildConfiguration();
        instance.configured = true;
    }
    if (!instance.manager) {
        instance.manager = new QNetworkAccessManager(QCoreApplication::instance());
        instance.manager->setProxy(QNetworkProxy::NoProxy);
    }
    return instance;
}

} // namespace

namespace NetworkAccess {

QNetworkAccessManager &manager()
{
    return *state().manager;
}

const QSslConfiguration &sslConfiguration()
{
    return state().configuration;
}

void shutDown()
{
    CurlMulti::shutDown();
    delete state().manager.data();
}

void reload()
{
    State &current = state();
    current.configuration = buildConfiguration();
    current.manager->clearConnectionCache();
    current.manager->clearAccessCache();
    CurlMulti::dropConnections();
}

} // namespace NetworkAccess
