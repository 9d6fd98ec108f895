/*
 * Holds the credentials, server addresses and user rights that a session works with, and takes in
 * the server replies that change them. startLogin has to come before noteLoginTest, because the
 * latter may make the digest again from the encrypted password that startLogin stored. The two
 * rights checks answer from what was stored earlier, and the administrator flag overrides both.
 */
#include "access/LoginState.h"

#include "base/Log.h"
#include "base/ResultCheck.h"
#include "base/ServerResultError.h"
#include "platform/OperatorSettings.h"
#include "platform/ServerAddress.h"
#include "security/EncryptionUtility.h"
#include "security/GUID.h"
#include "security/MD5Sum.h"
#include "soap/ResultEvent.h"
#include "soap/ServerXml.h"

#include <QDomDocument>

namespace {

bool isTrue(const ResultEvent &event)
{
    return event.text().toLower() == QLatin1String("true");
}

} // namespace

LoginState::LoginState()
    : m_serverName(OperatorSettings::instance().defaultServerHost())
{
    rebuildAddresses();
}

const QString &LoginState::KEY()
{
    // Created on the first call and constant afterwards, so what encrypt produced earlier in the
    // run stays readable to decrypt.
    static const QString key = GUID::create();
    return key;
}

QString LoginState::encrypt(const QString &text)
{
    return EncryptionUtility::encryptStringAES(KEY(), text);
}

QString LoginState::decrypt(const QString &text)
{
    return EncryptionUtility::decryptStringAES(KEY(), text);
}

void LoginState::setLoginIdAndPassword(const QString &loginId, const QString &passwordDigest)
{
    m_loginId = loginId;
    m_password = passwordDigest;
}

void LoginState::setServerNameAndProtocol(const QString &port, const QString &serverName,
                                          const QString &protocol)
{
    // The protocol is taken before the server name is checked, so a call without a server name can
    // still change m_protocol; the addresses show it only after the next rebuild.
    if (!protocol.isNull()) {
        const QString lower = protocol.toLower();
        if (lower == QLatin1String("http") || lower == QLatin1String("https"))
            m_protocol = lower;
    }
    if (serverName.isEmpty())
        return;
    m_serverName = serverName;
    // An empty port keeps the one already set: after a server on 8080, a new name given without a
    // port is also addressed on 8080.
    if (!port.isEmpty())
        m_port = port;
    rebuildAddresses();
}

void LoginState::rebuildAddresses()
{
    // From the parts: a host or port that breaks the rules leaves no usable address (and the
    // channel refuses to send to it) instead of pointing elsewhere.
    const int port = ServerAddress::portOf(m_port);
    UPLOAD_SERVLET = ServerAddress::build(m_protocol, m_serverName, port, UPLOAD_SERVLET_PATH)
                         .toString();
    WEBSERVICE = ServerAddress::build(m_protocol, m_serverName, port, WEBSERVICE_PATH).toString();
}

QString LoginState::defaultWebServiceAddress()
{
    return ServerAddress::build(QStringLiteral("http"),
                                OperatorSettings::instance().defaultServerHost(), 80,
                                WEBSERVICE_PATH)
        .toString();
}

void LoginState::logout()
{
    m_loginId = QString();
    m_password = QString();
}

QString LoginState::getClearPassword() const
{
    return m_cp.isNull() ? QString() : decrypt(m_cp);
}

void LoginState::startLogin(const QString &loginId, const QString &clearPassword,
                            const QString &serverName, const QString &port,
                            const QString &protocol)
{
    m_loginId = loginId;
    m_cp = encrypt(clearPassword);
    m_password = MD5Sum::calcMD5(clearPassword);
    setServerNameAndProtocol(port, serverName, protocol);
    // Replies can only raise this flag, so it has to be lowered here, or a new user would start
    // with the previous administrator's rights.
    m_systemAdministrator = false;
}

void LoginState::noteLoginTest(const ResultEvent &event)
{
    bool netEncryption = false;
    try {
        // Only a ServerResultError counts as "no net encryption". Another exception type leaves
        // this method before the flag or the digest is touched.
        ResultCheck::checkResultForException(nullptr, event.result, false);
        netEncryption = isTrue(event);
    } catch (const ServerResultError &) {
        // A server that fails the test (or does not know it) simply has no net encryption.
    }
    m_netEncryptionEnabled = netEncryption;
    if (!netEncryption)
        m_password = MD5Sum::calcMD5(getClearPassword());
}

void LoginState::isSystemAdministratorResult(const ResultEvent &event)
{
    if (isTrue(event))
        m_systemAdministrator = true;
}

QString LoginState::netPassPhrase(const QString &passPhrase) const
{
    return m_netEncryptionEnabled ? EncryptionUtility::encryptNet(passPhrase) : passPhrase;
}

void LoginState::setClientPermissions(const QMap<QString, QString> &permissions)
{
    m_clientPermissions = permissions;
}

bool LoginState::hasClientPermission(const QString &name) const
{
    // An empty map allows everything, so the permissions restrict a user only once a map with
    // entries has been set.
    if (m_systemAdministrator || m_clientPermissions.isEmpty())
        return true;
    // Only the value "2" denies. A name that is not in the map gives a null string, which differs
    // from "2", and is therefore allowed.
    return m_clientPermissions.value(name) != QLatin1String("2");
}

void LoginState::getDefaultSecurityAllowResult(const ResultEvent &event)
{
    // Cleared before the reply is looked at, so a null or unreadable one leaves no old allowances
    // behind.
    m_defaultSecurityAllow.clear();
    if (!event.result.isNull()) {
        QDomDocument document;
        QString problem;
        if (ServerXml::parse(event.result.toString(), document, problem,
                             QStringLiteral("The default security allowances"))) {
            // The names are the keys and are stored in lower case, matching the lookup: an element
            // with the text "Read" is found by "READ" as well.
            for (QDomElement child = document.documentElement().firstChildElement();
                 !child.isNull(); child = child.nextSiblingElement())
                m_defaultSecurityAllow.insert(child.text().toLower(), QStringLiteral("true"));
            return;
        }
        Log::write(QStringLiteral("Error: ") + problem);
    }
    Log::write(QStringLiteral("Could not obtain defaultSecurityAllow.  Setting to false."));
}

bool LoginState::getDefaultSecurityAllow(const QString &name) const
{
    if (m_systemAdministrator)
        return true;
    if (name.isNull())
        return false;
    // Unlike hasClientPermission, a name that was not received is refused.
    return m_defaultSecurityAllow.contains(name.toLower());
}
