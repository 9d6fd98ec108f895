// The server-access object and its login state: defaults, setters and the protected password.
#include "access/DataSource.h"

#include "base/SourceMap.h"
#include "platform/OperatorSettings.h"
#include "platform/ServerAddress.h"
#include "security/EncryptionUtility.h"
#include "security/GUID.h"

DataSource *DataSource::getInstance()
{
    static DataSource *singleton = new DataSource();
    return singleton;
}

DataSource::DataSource()
    : m_serverName(OperatorSettings::instance().defaultServerHost())
{
    rebuildAddresses();
    m_outage.setGiveUpAfter(qint64(OperatorSettings::instance().outageGiveUp()) * 1000);
    FailoverAddresses::setInstance(this);
    // Handlers find a download's name/value map through the map registered for its streaming
    // request (a call's through its web-service client).
    SourceMap::addFinder([](const QObject *source, QVariantMap &map) {
        const std::optional<NameValues> found = getDictionary(source);
        if (found)
            map = *found;
        return found.has_value();
    });
}

const QString &DataSource::KEY()
{
    static const QString key = GUID::create();
    return key;
}

QString DataSource::encrypt(const QString &text)
{
    return EncryptionUtility::encryptStringAES(KEY(), text);
}

QString DataSource::decrypt(const QString &text)
{
    return EncryptionUtility::decryptStringAES(KEY(), text);
}

void DataSource::setLoginIdAndPassword(const QString &loginId, const QString &passwordDigest)
{
    m_loginId = loginId;
    m_password = passwordDigest;
}

void DataSource::setServerNameAndProtocol(const QString &port, const QString &serverName,
                                          const QString &protocol)
{
    if (!protocol.isNull()) {
        const QString lower = protocol.toLower();
        if (lower == QLatin1String("http") || lower == QLatin1String("https"))
            m_protocol = lower;
    }
    if (serverName.isEmpty())
        return;
    m_serverName = serverName;
    if (!port.isEmpty())
        m_port = port;
    rebuildAddresses();
}

void DataSource::rebuildAddresses()
{
    // From the parts: a host or port that breaks the rules leaves no usable address (and the
    // channel refuses to send to it) instead of pointing elsewhere.
    const int port = ServerAddress::portOf(m_port);
    UPLOAD_SERVLET = ServerAddress::build(m_protocol, m_serverName, port, UPLOAD_SERVLET_PATH)
                         .toString();
    WEBSERVICE = ServerAddress::build(m_protocol, m_serverName, port, WEBSERVICE_PATH).toString();
}

void DataSource::logout()
{
    m_loginId = QString();
    m_password = QString();
}

QString DataSource::getClearPassword() const
{
    return m_cp.isNull() ? QString() : decrypt(m_cp);
}
