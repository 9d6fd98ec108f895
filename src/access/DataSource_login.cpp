// The login sequence and what the server says about the user: administrator flag, net
// encryption, user-interface permissions and default-security allowances.
#include "access/DataSource.h"

#include "base/Log.h"
#include "base/ResultCheck.h"
#include "base/ServerResultError.h"
#include "security/MD5Sum.h"
#include "soap/ServerXml.h"
#include "soap/StorageWebServiceService.h"

#include <QDomDocument>

namespace {

const QString IN_FAULT_HANDLER = QStringLiteral("inFaultHandler");
const QString RESULT_HANDLER = QStringLiteral("resultHandler");

bool isTrue(const ResultEvent &event)
{
    return event.text().toLower() == QLatin1String("true");
}

} // namespace

bool DataSource::login(const QString &loginId, const QString &clearPassword,
                       const QString &serverName, const QString &port, const QString &protocol,
                       const FaultHandler &faultHandler, const ResultHandler &resultHandler,
                       const NameValues &nameValues)
{
    m_loginId = loginId;
    m_cp = encrypt(clearPassword);
    m_password = MD5Sum::calcMD5(clearPassword);
    setServerNameAndProtocol(port, serverName, protocol);
    m_systemAdministrator = false;

    NameValues map = nameValues;
    map.insert(IN_FAULT_HANDLER, QVariant::fromValue(faultHandler));
    map.insert(RESULT_HANDLER, QVariant::fromValue(resultHandler));
    callRemote(QString(), QStringLiteral("loginTest"), faultHandler,
               [this](const ResultEvent &event) { loginTestResult(event); }, map);
    return true;
}

void DataSource::loginTestResult(const ResultEvent &event)
{
    const NameValues map = event.source ? event.source->getNameValues() : NameValues();
    const FaultHandler faultHandler = map.value(IN_FAULT_HANDLER).value<FaultHandler>();
    const ResultHandler resultHandler = map.value(RESULT_HANDLER).value<ResultHandler>();

    bool netEncryption = false;
    try {
        ResultCheck::checkResultForException(nullptr, event.result, false);
        netEncryption = isTrue(event);
    } catch (const ServerResultError &) {
        // A server that fails the test (or does not know it) simply has no net encryption.
    }
    m_netEncryptionEnabled = netEncryption;
    if (!netEncryption)
        m_password = MD5Sum::calcMD5(getClearPassword());

    callRemote(QString(), QStringLiteral("isSystemAdministrator"), faultHandler, resultHandler,
               map);
}

void DataSource::isSystemAdministratorResult(const ResultEvent &event)
{
    if (isTrue(event))
        m_systemAdministrator = true;
}

void DataSource::getImplicitUserInterfacePermissions(const ResultHandler &resultHandler,
                                                     const NameValues &nameValues,
                                                     const FaultHandler &faultHandler)
{
    callRemote(QString(), QStringLiteral("getImplicitUserInterfacePermissionsAsXML"),
               faultHandler ? faultHandler : sharedFaultHandler(), resultHandler, nameValues);
}

void DataSource::getUserInterfacePermissions(const ResultHandler &resultHandler)
{
    callRemote(QString(), QStringLiteral("getUserInterfacePermissionsAsXML"),
               sharedFaultHandler(), resultHandler);
}

void DataSource::setClientPermissions(const QMap<QString, QString> &permissions)
{
    m_clientPermissions = permissions;
}

bool DataSource::hasClientPermission(const QString &name) const
{
    if (m_systemAdministrator || m_clientPermissions.isEmpty())
        return true;
    return m_clientPermissions.value(name) != QLatin1String("2");
}

void DataSource::getDefaultSecurityAllowRemote(const FaultHandler &faultHandler)
{
    callRemote(QString(), QStringLiteral("getDefaultSecurityAllow"), faultHandler,
               [this](const ResultEvent &event) { getDefaultSecurityAllowResult(event); });
}

void DataSource::getDefaultSecurityAllowResult(const ResultEvent &event)
{
    m_defaultSecurityAllow.clear();
    if (!event.result.isNull()) {
        QDomDocument document;
        QString problem;
        if (ServerXml::parse(event.result.toString(), document, problem,
                             QStringLiteral("The default security allowances"))) {
            for (QDomElement child = document.documentElement().firstChildElement();
                 !child.isNull(); child = child.nextSiblingElement())
                m_defaultSecurityAllow.insert(child.text().toLower(), QStringLiteral("true"));
            return;
        }
        Log::write(QStringLiteral("Error: ") + problem);
    }
    Log::write(QStringLiteral("Could not obtain defaultSecurityAllow.  Setting to false."));
}

bool DataSource::getDefaultSecurityAllow(const QString &name) const
{
    if (m_systemAdministrator)
        return true;
    if (name.isNull())
        return false;
    return m_defaultSecurityAllow.contains(name.toLower());
}

void DataSource::getServerVersion(const FaultHandler &faultHandler,
                                  const ResultHandler &resultHandler)
{
    callRemote(QString(), QStringLiteral("getVersion"), faultHandler, resultHandler, {}, 5, false);
}
