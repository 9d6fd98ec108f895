#include "platform/NetworkAccess.h"

#include "base/Log.h"
#include "platform/CurlMulti.h"
#include "platform/OperatorSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {

// Why the trustedCertificates file gave no certificate, named as the settings write it (and
// where it was looked for, when that differs), or empty when it gave some or none is set.
QString certificatesProblem(const QString &file, const QString &reason)
{
    const QString setting = OperatorSettings::instance().trustedCertificatesSetting();
    const QString named = setting == file ? file : setting + QStringLiteral(" (") + file + QLatin1Char(')');
    return QStringLiteral("the trustedCertificates file ") + named + QStringLiteral(" cannot be read: ")
        + reason;
}

QList<QSslCertificate> readCertificates(const QString &file, QString &problem)
{
    const QFileInfo info(file);
    if (!info.exists()) {
        problem = certificatesProblem(file, QStringLiteral("no such file"));
        return {};
    }
    QFile pem(file);
    if (info.isDir() || !pem.open(QIODevice::ReadOnly)) {
        problem = certificatesProblem(
            file, info.isDir() ? QStringLiteral("it is a folder") : pem.errorString().toLower());
        return {};
    }
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(pem.readAll(), QSsl::Pem);
    if (certificates.isEmpty()) {
        problem = certificatesProblem(file, QStringLiteral("it holds no PEM certificate"));
    }
    return certificates;
}

QSslConfiguration buildConfiguration(QString &problem)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    problem.clear();
    const QString file = OperatorSettings::instance().trustedCertificatesFile();
    if (!file.isEmpty()) {
        const QList<QSslCertificate> extra = readCertificates(file, problem);
        if (extra.isEmpty())
            Log::write(problem);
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
    QString certificatesProblem;
    bool configured = false;
};

State &state()
{
    static State instance;
    if (!instance.configured) {
        instance.configuration = buildConfiguration(instance.certificatesProblem);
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

QString trustedCertificatesProblem()
{
    return state().certificatesProblem;
}

void limitReadBuffer(QNetworkReply *reply)
{
    // A request with a body starts on the next turn of the event loop, and only then is the
    // network thread told of a change of the buffer's size: one set now would not reach it.
    // This call is queued behind that start.
    QMetaObject::invokeMethod(
        reply, [reply] { reply->setReadBufferSize(READ_BUFFER_BYTES); }, Qt::QueuedConnection);
}

void shutDown()
{
    CurlMulti::shutDown();
    delete state().manager.data();
}

void reload()
{
    State &current = state();
    current.configuration = buildConfiguration(current.certificatesProblem);
    current.manager->clearConnectionCache();
    current.manager->clearAccessCache();
    CurlMulti::dropConnections();
}

} // namespace NetworkAccess
