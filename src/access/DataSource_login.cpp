// The login sequence and the permission requests: the login state decides, the dispatch sends.
#include "access/DataSource.h"

#include "soap/ResultEvent.h"
#include "soap/StorageWebServiceService.h"

namespace {

// Runs the login as two chained calls and sends the single permission and version requests. login
// stores the credentials in the login state and sends loginTest; its answer reaches
// loginTestResult, which notes it and sends isSystemAdministrator, whose answer goes to the
// caller. Between the two calls the caller's handlers travel in the name/value map under the two
// keys below.
const QString IN_FAULT_HANDLER = QStringLiteral("inFaultHandler");
const QString RESULT_HANDLER = QStringLiteral("resultHandler");

} // namespace

bool DataSource::login(const QString &loginId, const QString &clearPassword,
                       const QString &serverName, const QString &port, const QString &protocol,
                       const FaultHandler &faultHandler, const ResultHandler &resultHandler,
                       const NameValues &nameValues)
{
    m_login.startLogin(loginId, clearPassword, serverName, port, protocol);
    NameValues map = nameValues;
    map.insert(IN_FAULT_HANDLER, QVariant::fromValue(faultHandler));
    map.insert(RESULT_HANDLER, QVariant::fromValue(resultHandler));
    callRemote(QString(), QStringLiteral("loginTest"), faultHandler,
               [this](const ResultEvent &event) { loginTestResult(event); }, map);
    // True says just that the first call was handed on; success or failure arrives later through
    // the handlers.
    return true;
}

void DataSource::loginTestResult(const ResultEvent &event)
{
    // Without a source the map is empty, so both handlers looked up in it below come out empty as
    // well.
    const NameValues map = event.source ? event.source->getNameValues() : NameValues();
    m_login.noteLoginTest(event);
    callRemote(QString(), QStringLiteral("isSystemAdministrator"),
               map.value(IN_FAULT_HANDLER).value<FaultHandler>(),
               map.value(RESULT_HANDLER).value<ResultHandler>(), map);
}

void DataSource::getImplicitUserInterfacePermissions(const ResultHandler &resultHandler,
                                                     const NameValues &nameValues,
                                                     const FaultHandler &faultHandler)
{
    // An empty fault handler is replaced by the shared one, so a caller may leave it out.
    callRemote(QString(), QStringLiteral("getImplicitUserInterfacePermissionsAsXML"),
               faultHandler ? faultHandler : sharedFaultHandler(), resultHandler, nameValues);
}

void DataSource::getUserInterfacePermissions(const ResultHandler &resultHandler)
{
    callRemote(QString(), QStringLiteral("getUserInterfacePermissionsAsXML"),
               sharedFaultHandler(), resultHandler);
}

void DataSource::getDefaultSecurityAllowRemote(const FaultHandler &faultHandler)
{
    // The answer goes to this object's own result method, so the caller supplies nothing but a
    // fault handler.
    callRemote(QString(), QStringLiteral("getDefaultSecurityAllow"), faultHandler,
               [this](const ResultEvent &event) { getDefaultSecurityAllowResult(event); });
}

void DataSource::getServerVersion(const FaultHandler &faultHandler,
                                  const ResultHandler &resultHandler)
{
    callRemote(QString(), QStringLiteral("getVersion"), faultHandler, resultHandler, {}, 5, false);
}
