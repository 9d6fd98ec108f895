// The four dispatch operations, the sending of queued calls and the abort of calls in progress.
#include "access/RemoteCalls.h"

#include "access/LoginState.h"
#include "base/Log.h"
#include "soap/AbortableHTTPChannel.h"
#include "soap/CallRegistry.h"
#include "soap/StorageWebServiceService.h"

#include <exception>

namespace {

// Keeps the raw texts instead of the built array, because sendPacket goes through the dispatch
// operations again and they build the array anew.
CallPacket callPacket(const QString &callType, const QString &value, const QString &value2,
                      const QString &method, const FaultHandler &faultHandler,
                      const ResultHandler &resultHandler, const NameValues &nameValues,
                      int requestTimeout, bool failoverPrompt, bool setNormal)
{
    CallPacket packet;
    packet.callType = callType;
    packet.value = value;
    packet.value2 = value2;
    packet.method = method;
    packet.faultHandler = faultHandler;
    packet.resultHandler = resultHandler;
    packet.nameValues = nameValues;
    packet.requestTimeout = requestTimeout;
    packet.failoverPrompt = failoverPrompt;
    packet.setNormal = setNormal;
    return packet;
}

// A present text travels as a one-element array; it is never split.
std::optional<QStringList> oneText(const QString &value)
{
    // Only a null text means no array. An empty one is present and gives an array with one empty
    // element.
    if (value.isNull())
        return std::nullopt;
    return QStringList{value};
}

// Both texts, or no array at all when the first is absent (a missing second one stays a
// missing element).
std::optional<QStringList> pairOfTexts(const QString &value, const QString &value2)
{
    // The first text decides: a null value with value2 "x" gives no array and "x" is not sent,
    // while "a" with a null value2 gives two elements, the second null.
    if (value.isNull())
        return std::nullopt;
    return QStringList{value, value2};
}

} // namespace

// Queued calls leave this class only through the enqueue callback, so it must be callable before
// the first of them is made.
RemoteCalls::RemoteCalls(const LoginState &login, Enqueue enqueue)
    : m_login(login)
    , m_enqueue(std::move(enqueue))
{
}

// Returns true when the call must be dropped. A dropped call is only logged: neither its fault
// handler nor its result handler runs, so a caller must not count on hearing back.
bool RemoteCalls::refuseWhenLoggedOut() const
{
    if (m_login.isLoggedIn())
        return false;
    Log::write(QStringLiteral("Error: ") + LoginState::NOT_LOGGED_IN);
    return true;
}

// Makes a new service for one call, pointed at the address the login state holds at this moment.
// The service is set to delete itself when done, so the caller has to start a call on it or delete
// it.
StorageWebServiceService *RemoteCalls::getStorageWebService()
{
    auto *service = new StorageWebServiceService();
    service->getWebService()->setEndpointURI(m_login.WEBSERVICE);
    service->setDeleteWhenDone(true);
    return service;
}

void RemoteCalls::callRemote(const QString &value, const QString &method,
                             const FaultHandler &faultHandler, const ResultHandler &resultHandler,
                             const NameValues &nameValues, int requestTimeout,
                             bool failoverPrompt, bool queued, bool setNormal,
                             const FaultHandler &extraFaultListener,
                             const ResultHandler &extraResultListener)
{
    dispatch(callPacket(QStringLiteral("callremote"), value, QString(), method, faultHandler,
                        resultHandler, nameValues, requestTimeout, failoverPrompt, setNormal),
             oneText(value), queued, {extraFaultListener, extraResultListener}, Body::Text);
}

void RemoteCalls::callRemoteDouble(const QString &value, const QString &value2,
                                   const QString &method, const FaultHandler &faultHandler,
                                   const ResultHandler &resultHandler,
                                   const NameValues &nameValues, int requestTimeout,
                                   bool failoverPrompt, bool queued, bool setNormal,
                                   const FaultHandler &extraFaultListener,
                                   const ResultHandler &extraResultListener)
{
    dispatch(callPacket(QStringLiteral("callremotedouble"), value, value2, method, faultHandler,
                        resultHandler, nameValues, requestTimeout, failoverPrompt, setNormal),
             pairOfTexts(value, value2), queued, {extraFaultListener, extraResultListener},
             Body::Text);
}

void RemoteCalls::callRemoteByteArray(const QString &value, const QString &method,
                                      const FaultHandler &faultHandler,
                                      const ResultHandler &resultHandler,
                                      const NameValues &nameValues, bool queued,
                                      const FaultHandler &extraFaultListener,
                                      const ResultHandler &extraResultListener)
{
    // The timeout and failover values here only fill the packet. The body kind makes send use the
    // client overload that takes neither, so changing them has no effect on the request.
    dispatch(callPacket(QStringLiteral("callremotebytearray"), value, QString(), method,
                        faultHandler, resultHandler, nameValues, DEFAULT_TIMEOUT, true, false),
             oneText(value), queued, {extraFaultListener, extraResultListener},
             Body::BytesWithClientDefaults);
}

// Common path of the three operations that can be queued. The login check comes first, so a call
// made while logged out is not queued either; a queued call is checked again when sendPacket
// brings it back here.
void RemoteCalls::dispatch(const CallPacket &packet, std::optional<QStringList> texts,
                           bool queued, const ExtraListeners &extra, Body body)
{
    if (refuseWhenLoggedOut())
        return;
    if (queued) {
        // The packet is built without the extra listeners and the text array, so both are dropped
        // here; sendPacket supplies its own listeners when the call is finally sent.
        m_enqueue(packet);
        return;
    }
    const bool bytes = body == Body::BytesWithClientDefaults;
    // The fields are filled by position, so the order must follow the declaration of Call. This
    // path knows only text calls and byte calls with client defaults, which is why one flag serves
    // for both arguments.
    send({packet.method, std::move(texts), packet.faultHandler, packet.resultHandler,
          packet.nameValues, packet.requestTimeout, packet.failoverPrompt, extra.fault,
          extra.result},
         bytes, bytes);
}

// Has no queued form: it goes straight to send, and sendPacket knows no call type for it. It asks
// for the byte operation but passes its own timeout and failover choice, hence true and false at
// the end.
void RemoteCalls::callRemoteDoubleByteArray(const QString &value, const QString &value2,
                                            const QString &method,
                                            const FaultHandler &faultHandler,
                                            const ResultHandler &resultHandler,
                                            const NameValues &nameValues, int requestTimeout,
                                            bool failoverPrompt)
{
    if (refuseWhenLoggedOut())
        return;
    send({method, pairOfTexts(value, value2), faultHandler, resultHandler, nameValues,
          requestTimeout, failoverPrompt, {}, {}},
         true, false);
}

// Sends a packet taken from the queue by replaying the operation named in its call type, with the
// two handlers as extra listeners. The names must match those written by the operations above;
// with any other name nothing is sent and neither handler is called.
void RemoteCalls::sendPacket(const CallPacket &packet, const FaultHandler &released,
                             const ResultHandler &done)
{
    if (packet.callType == QLatin1String("callremote")) {
        // The first false is the queued argument: with true, dispatch would put the packet back
        // into the queue instead of sending it.
        callRemote(packet.value, packet.method, packet.faultHandler, packet.resultHandler,
                   packet.nameValues, packet.requestTimeout, packet.failoverPrompt, false, false,
                   released, done);
    } else if (packet.callType == QLatin1String("callremotedouble")) {
        callRemoteDouble(packet.value, packet.value2, packet.method, packet.faultHandler,
                         packet.resultHandler, packet.nameValues, packet.requestTimeout,
                         packet.failoverPrompt, false, false, released, done);
    } else if (packet.callType == QLatin1String("callremotebytearray")) {
        callRemoteByteArray(packet.value, packet.method, packet.faultHandler,
                            packet.resultHandler, packet.nameValues, false, released, done);
    }
}

void RemoteCalls::send(const Call &call, bool bytes, bool clientDefaults)
{
    StorageWebServiceService *service = getStorageWebService();
    // The listener has to be registered for the operation that is called further down, so both
    // depend on the same flag.
    const auto addResultListener = [service, bytes](const ResultHandler &handler) {
        if (bytes)
            service->addcallRemoteByteArrayEventListener(handler);
        else
            service->addcallRemoteEventListener(handler);
    };
    // Handlers may be empty, as both extra ones are for callRemoteDoubleByteArray, and empty ones
    // are not registered. The extra listeners are added ahead of the call's own handlers.
    if (call.extraFaultListener)
        service->addStorageWebServiceServiceFaultEventListener(call.extraFaultListener);
    if (call.extraResultListener)
        addResultListener(call.extraResultListener);
    if (call.faultHandler)
        service->addStorageWebServiceServiceFaultEventListener(call.faultHandler);
    if (call.resultHandler)
        addResultListener(call.resultHandler);
    service->setNameValues(call.nameValues);

    // Stays without a value when the call has no texts, which is different from passing an array
    // that holds an empty text.
    std::optional<ArrayOf_xsd_string> parameters;
    if (call.texts) {
        service->setParameters(*call.texts);
        parameters = ArrayOf_xsd_string(*call.texts);
    }
    // Read at sending time. A packet carries no credentials, so a call that waited in the queue
    // goes out under the login that is current now.
    const QString loginId = m_login.getLoginId();
    const QString password = m_login.getPassword();
    try {
        if (!bytes) {
            service->callRemote(loginId, password, call.method, parameters, call.requestTimeout,
                                call.failoverPrompt);
        } else if (clientDefaults) {
            service->callRemoteByteArray(loginId, password, call.method, parameters);
        } else {
            service->callRemoteByteArray(loginId, password, call.method, parameters,
                                         call.requestTimeout, call.failoverPrompt);
        }
    } catch (...) {
        // Refused before sending: the client has no call to wait for.
        service->deleteLater();
        // Rethrown after the clean-up, so whoever started the call learns of the refusal from the
        // exception.
        throw;
    }
}

// Aborts the calls in progress for one method. Records that have no channel are passed over, and a
// channel without a loader has nothing to close but is still detached and deleted.
void RemoteCalls::killCalls(const QString &method)
{
    for (const CallObjectPtr &record : CallRegistry::takeCallsOf(method)) {
        if (AbortableHTTPChannel *channel = record->request) {
            channel->detach();
            try {
                if (UrlLoader *loader = channel->getLoader())
                    loader->close();
            } catch (const std::exception &error) {
                // A failing close is logged and goes no further, so this channel is still
                // scheduled for deletion and the remaining calls are still aborted.
                Log::write(QStringLiteral("Error: ") + QString::fromUtf8(error.what()));
            }
            channel->deleteLater();
        }
    }
}
