// The environment ports file: which port of the server an environment lives on, with the
// server's announcements and its stop switch.
#include "access/LoginFlow.h"

#include "base/Alert.h"
#include "base/Guard.h"
#include "base/Log.h"
#include "base/StatusLineService.h"
#include "platform/NetworkAccess.h"
#include "platform/ServerAddress.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

namespace {

const QString DEFAULT_PORT = QStringLiteral("80");
const QString SECURE_PORT = QStringLiteral("443");

} // namespace

QUrl LoginFlow::portsFileAddress(const QString &serverText, bool secure)
{
    const HostAndPort server = splitServer(serverText);
    const bool portGiven = serverText.indexOf(QLatin1Char(':')) > 0;
    // The ports file can stop a login with a message of its own: with HTTPS asked for, only the
    // server itself may answer it, so it never travels over plain HTTP, whatever the port.
    if (secure) {
        return ServerAddress::build(QStringLiteral("https"), server.host,
                                    ServerAddress::portOf(portGiven ? server.port : SECURE_PORT),
                                    PORTS_PATH);
    }
    return ServerAddress::build(server.port == SECURE_PORT ? QStringLiteral("https")
                                                           : QStringLiteral("http"),
                                server.host, ServerAddress::portOf(server.port), PORTS_PATH);
}

void LoginFlow::requestPortsFile(const QUrl &address)
{
    closePortsRequest();
    m_portsAnswer.clear();
    QNetworkRequest request(address);
    // An idle time-out: it runs again whenever data arrives.
    request.setTransferTimeout(PORTS_TIMEOUT_MS);
    request.setSslConfiguration(NetworkAccess::sslConfiguration());
    QNetworkReply *reply = NetworkAccess::manager().get(request);
    NetworkAccess::limitReadBuffer(reply);
    reply->setParent(this);
    m_portsRequest = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { portsFileFinished(reply); });
    // Read as it arrives, so that an answer over the limit is stopped there.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply != m_portsRequest) {
            return;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (m_portsAnswer.size() + reply->bytesAvailable() > MAX_PORTS_FILE_BYTES
            || (length.isValid() && length.toLongLong() > MAX_PORTS_FILE_BYTES)) {
            portsFileTooLarge();
            return;
        }
        m_portsAnswer += reply->readAll();
    });
}

void LoginFlow::closePortsRequest()
{
    if (QNetworkReply *reply = m_portsRequest) {
        m_portsRequest = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void LoginFlow::portsFileTooLarge()
{
    closePortsRequest();
    fail(QStringLiteral("The environments of '") + m_values.serverText
         + QStringLiteral("' could not be read: the file is larger than 64 KiB."));
}

void LoginFlow::portsFileFinished(QNetworkReply *reply)
{
    if (reply != m_portsRequest) {
        return;
    }
    const bool failed = reply->error() != QNetworkReply::NoError;
    if (failed) {
        Log::write(QStringLiteral("The environment ports file could not be read: ")
                   + reply->errorString());
        if (m_values.serverText == m_typed.serverText) {
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            m_typedAnswer = status.isValid()
                ? m_typed.serverText + QStringLiteral(" answered HTTP ") + status.toString()
                    + QStringLiteral(" for ") + PORTS_PATH
                : QString();
        }
        closePortsRequest();
        portsFileFailed();
        return;
    }
    if (m_portsAnswer.size() + reply->bytesAvailable() > MAX_PORTS_FILE_BYTES) {
        portsFileTooLarge();
        return;
    }
    const QByteArray answer = m_portsAnswer + reply->readAll();
    m_portsAnswer.clear();
    readPortsFile(answer);
}

void LoginFlow::readPortsFile(const QByteArray &answer)
{
    const bool read = runGuarded([&] {
        setWorking(false);
        const QString serverText = m_values.serverText;
        if (answer.isEmpty()) {
            closePortsRequest();
            fail(QStringLiteral("The environments could not be found for '") + serverText
                 + QStringLiteral("'.  Please use a different server/port or clear the "
                                  "'Environment' value."));
            return;
        }
        QString text = QString::fromUtf8(answer);
        text.remove(QLatin1Char('\r'));
        const QString environment = m_values.environment;
        const QString wanted = environment.toLower();
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            const QStringList fields = line.split(QLatin1Char(':'));
            if (fields.size() < 2) {
                continue;
            }
            if (fields.size() > 2) {
                Alert::show(fields.at(2), QString(), 0, this);
                if (fields.size() > 3
                    && fields.at(3).compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
                    closePortsRequest();
                    emit refused(fields.at(2));
                    return;
                }
            }
            if (fields.at(0).toLower() != wanted) {
                continue;
            }
            // All the ports file may change is the port number.
            if (ServerAddress::portOf(fields.at(1)) == 0) {
                closePortsRequest();
                fail(QStringLiteral("The environment '") + environment
                     + QStringLiteral("' has no valid port in the environments of '") + serverText
                     + QStringLiteral("': the port must be a number from 1 to 65535."));
                return;
            }
            if (!serverText.isEmpty()) {
                setServer(splitServer(serverText).host + QLatin1Char(':') + fields.at(1),
                          m_values.secure);
            }
            closePortsRequest();
            login(false);
            return;
        }
        fail(QStringLiteral("The environment '") + environment
             + QStringLiteral("' could not be found for '") + serverText
             + QStringLiteral("'.  Please use a different server/port or a different "
                              "'Environment' value."));
    });
    closePortsRequest();
    if (!read) {
        fail(QString());
    }
}

void LoginFlow::portsFileFailed()
{
    const bool handled = runGuarded([&] {
        StatusLineService::setNormalEffect();
        HostAndPort server = splitServer(m_values.serverText);
        if (server.port.isNull()) {
            server.port = DEFAULT_PORT;
        }
        if (server.port != DEFAULT_PORT && server.port != SECURE_PORT) {
            // An unusual port: try the secure port of the same host at once.
            setServer(server.host + QLatin1Char(':') + SECURE_PORT, true);
            m_retryingOnSecurePort = true;
            login(true);
            return;
        }
        if (server.port == DEFAULT_PORT) {
            // The host the user typed stays, on the secure port; the connection of an earlier
            // login (or the built-in defaults) has nothing to do with it.
            setServer(server.host + QLatin1Char(':') + SECURE_PORT, true);
        }
        // The message names the server as the user gave it, not the secure port tried after it,
        // and the cause found there.
        const QString message = QStringLiteral("The environments could not be accessed for '")
            + m_typed.serverText
            + QStringLiteral("'.  Please verify the supplied server/port.  If the problem "
                             "persists, contact the system administrator.");
        if (!m_typedAnswer.isEmpty()) {
            fail(message + QLatin1Char('\n') + m_typedAnswer);
        } else {
            failWithCause(message, m_typed.secure, m_typed.serverText);
        }
    });
    if (!handled) {
        fail(QString());
    }
}
