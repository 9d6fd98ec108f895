// Transport faults of the core: resending a call, asking the user whether to switch to another
// server, settling every call that failed while the question was open, and the switch itself.
#include "soap/BaseStorageWebServiceService.h"

#include "base/Alert.h"
#include "base/AlertEventHelper.h"
#include "base/Log.h"
#include "soap/CallRefusedError.h"
#include "soap/CallRegistry.h"
#include "soap/CompletionToken.h"
#include "soap/FailoverAddresses.h"
#include "soap/FailoverState.h"
#include "soap/StorageWebServiceService.h"

#include <QTimer>

namespace {

const QLatin1String HTTP_REQUEST_ERROR("HTTP request error");
const QLatin1String REQUEST_TIMED_OUT("Request timed out");

} // namespace

void BaseStorageWebServiceService::faultResult(const FaultRecord &fault, const CallContext &context)
{
    CompletionToken *token = context.token;
    FailoverAddresses *addresses = FailoverAddresses::instance();
    static const QStringList noAddresses;
    const QStringList &urls = addresses ? addresses->alternativeAddresses() : noAddresses;
    const FaultEvent event(fault, m_parentService);
    FailoverState &state = FailoverState::instance();

    if (const CallObjectPtr record = CallRegistry::get(token)) {
        const bool allowed = isOkToSwitchConnections(record->method);
        record->faultEvent = event;
        // Sent before this core switched servers: it goes to the new one without a question.
        if (allowed && record->endpointURI != m_endpointURI) {
            retryConnection(record);
            return;
        }
        // The user chose to keep this server for a while: every failure is tried again there,
        // after a pause that grows while the server keeps failing.
        if (allowed && state.lastAsk == int(Alert::NO) && state.skipAskSwitch) {
            resendAfterPause(record, state.nextResendPause());
            return;
        }
        if (allowed && urls.size() > 1 && checkFailoverPrompt(token, fault.faultString, event)) {
            CallRegistry::remove(token);
            return;
        }
    }
    CallRegistry::settleFault(token, fault);
}

bool BaseStorageWebServiceService::checkFailoverPrompt(CompletionToken *token,
                                                       const QString &faultString,
                                                       const FaultEvent &faultEvent)
{
    const CallObjectPtr record = CallRegistry::get(token);
    if (!record || !record->failoverPrompt)
        return false;
    record->faultEvent = faultEvent;

    FailoverState &state = FailoverState::instance();
    if (state.showingFailoverDialog) {
        CallRegistry::addPotentialFaultRetry(record);
        holdCall();
        return true;
    }
    if (state.skipAskSwitch)
        return false;

    QString question;
    if (faultString.contains(HTTP_REQUEST_ERROR, Qt::CaseInsensitive))
        question = CONNECTION_QUESTION;
    else if (faultString.contains(REQUEST_TIMED_OUT, Qt::CaseInsensitive))
        question = TIMEOUT_QUESTION;
    else
        return false;

    const QPointer<BaseStorageWebServiceService> self(this);
    AlertEventHelper helper([self](const AlertEvent &event) {
        if (self)
            self->switchServerConnectionHandler(event);
    });
    helper.setObject(QVariant::fromValue(record));
    helper.setSource(QVariant::fromValue(static_cast<QObject *>(this)));
    holdCall();
    state.showingFailoverDialog = true;
    state.lastAsk = -1;
    Alert::show(question, SWITCH_TITLE, Alert::YES | Alert::NO | Alert::CANCEL,
                nullptr, helper.listener());
    return true;
}

void BaseStorageWebServiceService::switchServerConnectionHandler(const AlertEvent &event)
{
    FailoverState &state = FailoverState::instance();
    QList<CallObjectPtr> calls = CallRegistry::potentialFaultRetries();
    CallRegistry::clearPotentialFaultRetries();
    state.showingFailoverDialog = false;
    if (const CallObjectPtr asked = event.object.value<CallObjectPtr>())
        calls.prepend(asked);
    state.lastAsk = int(event.alert);

    const bool resend = event.alert == Alert::YES || event.alert == Alert::NO;
    if (event.alert == Alert::YES) {
        state.skipAskSwitch = false;
        failoverToDifferentServer();
    } else {
        state.startQuietPeriod(&BaseStorageWebServiceService::askSwitchTimerListener);
    }
    for (const CallObjectPtr &record : calls) {
        // Read first: settling the call may release the last hold on its core.
        BaseStorageWebServiceService *owner = coreOf(*record);
        if (resend)
            retryConnection(record);
        else
            deliverKeptFault(*record);
        if (owner)
            owner->releaseCall();
    }
}

void BaseStorageWebServiceService::retryConnection(const CallObjectPtr &record)
{
    BaseStorageWebServiceService *owner = coreOf(*record);
    if (!owner) {
        // Its core has gone, and with it every listener of the call.
        CallRegistry::remove(record->token);
        return;
    }
    // The resend leaves from this core's current endpoint, through the core and facade of the
    // failed call, so that its own listeners receive the outcome.
    if (owner != this)
        owner->setEndpointURI(m_endpointURI);

    const QString operation = record->wsMethod.toLower();
    const ArrayOf_xsd_string parameters = record->parameters.value_or(ArrayOf_xsd_string());
    CompletionToken *token = nullptr;
    try {
        if (operation == QLatin1String("callremote")) {
            token = owner->callRemote(record->loginId, record->password, record->method,
                                      record->parameters, record->requestTimeout,
                                      record->failoverPrompt);
        } else if (operation == QLatin1String("callremotebytearray")) {
            token = owner->callRemoteByteArray(record->loginId, record->password, record->method,
                                               record->parameters, record->requestTimeout,
                                               record->failoverPrompt);
        } else if (operation == QLatin1String("savefile")) {
            const QVariantList &elements = parameters.elements();
            token = owner->saveFile(record->loginId, record->password, parameters.getStringAt(0),
                                    parameters.getStringAt(1), parameters.getStringAt(2),
                                    elements.value(3).toByteArray());
        } else if (operation == QLatin1String("getfilebytes")) {
            token = owner->getFileBytes(record->loginId, record->password,
                                        parameters.getStringAt(0));
        }
    } catch (const CallRefusedError &error) {
        // Refused by the home-server rule: the caller is told why, once.
        Log::write(error.text());
        record->faultEvent = FaultEvent({REFUSED_FAULT_CODE, error.text(), error.text(), {}},
                                        owner->m_parentService);
    }
    if (!token) {
        deliverKeptFault(*record);
        return;
    }
    if (owner->m_parentService)
        owner->m_parentService->listenTo(token);
    CallRegistry::remove(record->token);
}

void BaseStorageWebServiceService::resendAfterPause(const CallObjectPtr &record, int pause)
{
    // The call stays in the registry, and its core alive, until it is resent.
    holdCall();
    QTimer::singleShot(pause, this, [this, record] {
        // Unless it was aborted in the meantime.
        if (CallRegistry::get(record->token) == record)
            retryConnection(record);
        releaseCall();
    });
}

void BaseStorageWebServiceService::failoverToDifferentServer()
{
    FailoverAddresses *addresses = FailoverAddresses::instance();
    const QString address = addresses ? addresses->failoverToDifferentServer() : QString();
    if (address.isEmpty() || address == m_endpointURI)
        return;
    setEndpointURI(address);
    Alert::show(SWITCHED_NOTICE + address, SWITCHED_TITLE, Alert::OK);
}

void BaseStorageWebServiceService::askSwitchTimerListener()
{
    FailoverState &state = FailoverState::instance();
    state.stopQuietTimer();
    state.skipAskSwitch = false;
}

void BaseStorageWebServiceService::releaseCall()
{
    if (--m_liveCalls == 0)
        emit idle();
}

BaseStorageWebServiceService *BaseStorageWebServiceService::coreOf(const CallObject &record)
{
    return record.token ? qobject_cast<BaseStorageWebServiceService *>(record.token->parent())
                        : nullptr;
}

void BaseStorageWebServiceService::deliverKeptFault(const CallObject &record)
{
    const QPointer<CompletionToken> token = record.token;
    CallRegistry::remove(token);
    if (token && record.faultEvent)
        token->reportFault(record.faultEvent->record());
}
