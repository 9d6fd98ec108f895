// The four dispatch operations: every remote call of the application starts here.
#include "access/DataSource.h"

#include "base/Log.h"
#include "soap/StorageWebServiceService.h"

namespace {

// Gathers the arguments of a call that is to wait in the queue. The call type names the dispatch
// method the packet came from, and both texts are kept as given, without being packed into an
// array.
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
    // The test is for null, not for empty: a null text gives no array, while "" gives an array
    // holding one empty string.
    if (value.isNull())
        return std::nullopt;
    return QStringList{value};
}

// Both texts, or no array at all when the first is absent (a missing second one stays a
// missing element).
std::optional<QStringList> pairOfTexts(const QString &value, const QString &value2)
{
    // Only the first text decides. With "a" and null the array has two elements, the second being
    // null; with null and "b" there is no array and "b" is not sent.
    if (value.isNull())
        return std::nullopt;
    return QStringList{value, value2};
}

} // namespace

// Returns true when the caller has to stop. The refusal is only logged: the dispatch methods then
// return without queueing or sending, so neither handler runs.
bool DataSource::refuseWhenLoggedOut() const
{
    if (isLoggedIn())
        return false;
    Log::write(QStringLiteral("Error: ") + NOT_LOGGED_IN);
    return true;
}

// Every call gets a new service object, so the listeners and name values of one call never mix
// with those of another. The caller holds a plain pointer to an object told to delete itself when
// done; send disposes of it when the call throws.
StorageWebServiceService *DataSource::getStorageWebService()
{
    auto *service = new StorageWebServiceService();
    service->getWebService()->setEndpointURI(WEBSERVICE);
    service->setDeleteWhenDone(true);
    return service;
}

// The append has to come first, since first() needs a queue that is not empty. The flag goes to
// the head and not to the new packet: with two packets waiting, the new one becomes the third and
// the first is marked ready. Only on an empty queue are they the same packet.
void DataSource::queuePacket(CallPacket packet)
{
    m_queue.append(std::move(packet));
    m_queue.first().ready = true;
}

void DataSource::callRemote(const QString &value, const QString &method,
                            const FaultHandler &faultHandler, const ResultHandler &resultHandler,
                            const NameValues &nameValues, int requestTimeout, bool failoverPrompt,
                            bool queued, bool setNormal, const FaultHandler &extraFaultListener,
                            const ResultHandler &extraResultListener)
{
    if (refuseWhenLoggedOut())
        return;
    // A queued call ends here, before any service object is created.
    if (queued) {
        queuePacket(callPacket(QStringLiteral("callremote"), value, QString(), method,
                               faultHandler, resultHandler, nameValues, requestTimeout,
                               failoverPrompt, setNormal));
        return;
    }
    // The two flags ask send for a text reply; the second one matters only for byte array calls.
    send({method, oneText(value), faultHandler, resultHandler, nameValues, requestTimeout,
          failoverPrompt, extraFaultListener, extraResultListener},
         false, false);
}

void DataSource::callRemoteDouble(const QString &value, const QString &value2,
                                  const QString &method, const FaultHandler &faultHandler,
                                  const ResultHandler &resultHandler, const NameValues &nameValues,
                                  int requestTimeout, bool failoverPrompt, bool queued,
                                  bool setNormal, const FaultHandler &extraFaultListener,
                                  const ResultHandler &extraResultListener)
{
    if (refuseWhenLoggedOut())
        return;
    if (queued) {
        // The call type differs from the one callRemote writes, which keeps a call with two texts
        // distinguishable from a call with one.
        queuePacket(callPacket(QStringLiteral("callremotedouble"), value, value2, method,
                               faultHandler, resultHandler, nameValues, requestTimeout,
                               failoverPrompt, setNormal));
        return;
    }
    send({method, pairOfTexts(value, value2), faultHandler, resultHandler, nameValues,
          requestTimeout, failoverPrompt, extraFaultListener, extraResultListener},
         false, false);
}

void DataSource::callRemoteByteArray(const QString &value, const QString &method,
                                     const FaultHandler &faultHandler,
                                     const ResultHandler &resultHandler,
                                     const NameValues &nameValues, bool queued,
                                     const FaultHandler &extraFaultListener,
                                     const ResultHandler &extraResultListener)
{
    if (refuseWhenLoggedOut())
        return;
    if (queued) {
        // This method has no timeout, failover or setNormal parameter, so the packet is filled
        // with fixed values for them.
        queuePacket(callPacket(QStringLiteral("callremotebytearray"), value, QString(), method,
                               faultHandler, resultHandler, nameValues, DEFAULT_TIMEOUT, true,
                               false));
        return;
    }
    // The last flag makes send leave out the timeout and the failover prompt, so the two values
    // given here only fill the structure.
    send({method, oneText(value), faultHandler, resultHandler, nameValues, DEFAULT_TIMEOUT, true,
          extraFaultListener, extraResultListener},
         true, true);
}

// There is no queued parameter, so this call goes out at once. The caller's timeout and failover
// prompt are passed on, unlike in callRemoteByteArray.
void DataSource::callRemoteDoubleByteArray(const QString &value, const QString &value2,
                                           const QString &method, const FaultHandler &faultHandler,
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

// Shared last step of the direct calls. The bytes flag picks both the result listener and the
// remote call, and the two must agree, or the result handler would be registered for the other
// kind of reply.
void DataSource::send(const Call &call, bool bytes, bool clientDefaults)
{
    StorageWebServiceService *service = getStorageWebService();
    const auto addResultListener = [service, bytes](const ResultHandler &handler) {
        if (bytes)
            service->addcallRemoteByteArrayEventListener(handler);
        else
            service->addcallRemoteEventListener(handler);
    };
    // Listeners are added before the call is made, the extra ones ahead of the call's own. A
    // handler that is not set is skipped.
    if (call.extraFaultListener)
        service->addStorageWebServiceServiceFaultEventListener(call.extraFaultListener);
    if (call.extraResultListener)
        addResultListener(call.extraResultListener);
    if (call.faultHandler)
        service->addStorageWebServiceServiceFaultEventListener(call.faultHandler);
    if (call.resultHandler)
        addResultListener(call.resultHandler);
    service->setNameValues(call.nameValues);

    // Stays without a value when there are no texts, which is different from passing an empty
    // array.
    std::optional<ArrayOf_xsd_string> parameters;
    if (call.texts) {
        service->setParameters(*call.texts);
        parameters = ArrayOf_xsd_string(*call.texts);
    }
    try {
        if (!bytes) {
            service->callRemote(m_loginId, m_password, call.method, parameters,
                                call.requestTimeout, call.failoverPrompt);
        } else if (clientDefaults) {
            // With these arguments left out, the client's own defaults apply.
            service->callRemoteByteArray(m_loginId, m_password, call.method, parameters);
        } else {
            service->callRemoteByteArray(m_loginId, m_password, call.method, parameters,
                                         call.requestTimeout, call.failoverPrompt);
        }
    } catch (...) {
        // Refused before sending: the client has no call to wait for.
        service->deleteLater();
        // The same exception goes on to the caller; send does not turn it into a fault event
        // itself.
        throw;
    }
}
