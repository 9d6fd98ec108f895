/*
 * Offers the storage web service's four operations on top of a BaseStorageWebServiceService. A
 * call goes to that core, and the token it returns is connected to this object before being handed
 * to the caller. A result is wrapped in the operation's event, kept as its last result and passed
 * to that operation's handlers; a fault goes to one list shared by all operations. The index 0 to
 * 3 ties OPERATIONS, makeEvent(), the listener lists and the last results together, so their order
 * must change together.
 */
#include "soap/StorageWebServiceService.h"

#include "base/Guard.h"
#include "base/SourceMap.h"
#include "soap/CallRemoteByteArrayResultEvent.h"
#include "soap/CallRemoteResultEvent.h"
#include "soap/CompletionToken.h"
#include "soap/GetFileBytesResultEvent.h"
#include "soap/SaveFileResultEvent.h"

#include <memory>

namespace {

// The operations in the order of the facade's per-operation tables.
const QString OPERATIONS[4] = {QStringLiteral("callRemote"), QStringLiteral("callRemoteByteArray"),
                               QStringLiteral("saveFile"), QStringLiteral("getFileBytes")};

// Gives -1 for an unknown name, on which deliverResult() drops the result.
int operationIndex(const QString &operation)
{
    for (int i = 0; i < 4; ++i) {
        if (OPERATIONS[i] == operation)
            return i;
    }
    return -1;
}

// The default case takes every index but 0 to 2, so the caller has to rule out -1 first. The
// caller owns the event.
std::unique_ptr<ResultEvent> makeEvent(int index, const QVariant &value, const QVariant &headers,
                                       StorageWebServiceService *source)
{
    switch (index) {
    case 0: return std::make_unique<CallRemoteResultEvent>(value, headers, source);
    case 1: return std::make_unique<CallRemoteByteArrayResultEvent>(value, headers, source);
    case 2: return std::make_unique<SaveFileResultEvent>(value, headers, source);
    default: return std::make_unique<GetFileBytesResultEvent>(value, headers, source);
    }
}

// Stores the value and announces it, or does nothing when it equals the current one. The field is
// set before the signal, so a slot that reads the property back sees the new value.
template<typename Holder>
void changeProperty(StorageWebServiceService *service, Holder &field, const Holder &value,
                    const QString &property)
{
    if (field == value)
        return;
    const Holder old = field;
    field = value;
    emit service->propertyChange(property, QVariant::fromValue(old), QVariant::fromValue(value));
}

// The web-service client object of a remote call carries the call's name/value map, for the
// handlers that find it through the event's source.
void makeCallMapsFindable()
{
    // A static local is initialised once, so the finder is added a single time however many
    // services are created.
    static const bool added = [] {
        SourceMap::addFinder([](const QObject *source, QVariantMap &map) {
            const auto *service = qobject_cast<const StorageWebServiceService *>(source);
            // For a source of another class the map is left untouched.
            if (!service)
                return false;
            map = service->getNameValues();
            return true;
        });
        return true;
    }();
    Q_UNUSED(added)
}

} // namespace

// The core is created as a child object, so Qt deletes it along with this service.
StorageWebServiceService::StorageWebServiceService(const QString &endpoint, QObject *parent)
    : QObject(parent)
    , m_core(new BaseStorageWebServiceService(endpoint, this))
{
    makeCallMapsFindable();
    connect(m_core, &BaseStorageWebServiceService::idle, this, &StorageWebServiceService::coreIdle);
}

StorageWebServiceService::~StorageWebServiceService() = default;

CompletionToken *StorageWebServiceService::callRemote(
    const QString &loginId, const QString &password, const QString &method,
    const std::optional<ArrayOf_xsd_string> &parameters, int requestTimeout, bool failoverPrompt)
{
    CompletionToken *token =
        m_core->callRemote(loginId, password, method, parameters, requestTimeout, failoverPrompt);
    // Connected only after the core has returned the token, so a signal the token emitted during
    // the call itself would not reach the handlers.
    listenTo(token);
    return token;
}

CompletionToken *StorageWebServiceService::callRemoteByteArray(
    const QString &loginId, const QString &password, const QString &method,
    const std::optional<ArrayOf_xsd_string> &parameters, int requestTimeout, bool failoverPrompt)
{
    CompletionToken *token = m_core->callRemoteByteArray(loginId, password, method, parameters,
                                                         requestTimeout, failoverPrompt);
    listenTo(token);
    return token;
}

CompletionToken *StorageWebServiceService::saveFile(const QString &loginId,
                                                    const QString &password, const QString &id,
                                                    const QString &name,
                                                    const QString &parentContainerId,
                                                    const QByteArray &bytes)
{
    CompletionToken *token =
        m_core->saveFile(loginId, password, id, name, parentContainerId, bytes);
    listenTo(token);
    return token;
}

CompletionToken *StorageWebServiceService::getFileBytes(const QString &loginId,
                                                        const QString &password,
                                                        const QString &fileId)
{
    CompletionToken *token = m_core->getFileBytes(loginId, password, fileId);
    listenTo(token);
    return token;
}

// The operation's name is captured by value because the lambda runs later, when the result
// arrives. With this object as the context, Qt drops the connection when the service is destroyed.
void StorageWebServiceService::listenTo(CompletionToken *token)
{
    const QString operation = token->operation();
    connect(token, &CompletionToken::result, this,
            [this, operation](const QVariant &value, const QVariant &headers) {
                deliverResult(operation, value, headers);
            });
    connect(token, &CompletionToken::fault, this, &StorageWebServiceService::deliverFault);
}

// Handlers run in the order they were added, and one added twice runs twice.
void StorageWebServiceService::addcallRemoteEventListener(const ResultHandler &handler)
{
    m_resultListeners[0].append(handler);
}

void StorageWebServiceService::addcallRemoteByteArrayEventListener(const ResultHandler &handler)
{
    m_resultListeners[1].append(handler);
}

void StorageWebServiceService::addsaveFileEventListener(const ResultHandler &handler)
{
    m_resultListeners[2].append(handler);
}

void StorageWebServiceService::addgetFileBytesEventListener(const ResultHandler &handler)
{
    m_resultListeners[3].append(handler);
}

// The event these handlers get is built from the fault record and this service alone; the
// operation's name is not passed on to it.
void StorageWebServiceService::addStorageWebServiceServiceFaultEventListener(
    const FaultHandler &handler)
{
    m_faultListeners.append(handler);
}

// The last result is set before the handlers run, so slots of propertyChange come first and the
// handlers already find the new value.
void StorageWebServiceService::deliverResult(const QString &operation, const QVariant &value,
                                             const QVariant &headers)
{
    const int index = operationIndex(operation);
    if (index < 0)
        return;
    // The event is destroyed when this method returns, so a handler must not keep a reference to
    // it.
    const std::unique_ptr<ResultEvent> event = makeEvent(index, value, headers, this);
    // The property is named after the operation, such as "saveFile_lastResult", and takes the
    // value held by the event, not the raw one.
    setLastResult(index, operation + QStringLiteral("_lastResult"), event->result);
    // A copy: a handler may register further listeners while the event is delivered.
    const QList<ResultHandler> listeners = m_resultListeners[index];
    for (const ResultHandler &listener : listeners) {
        // An empty handler is skipped. Each handler gets its own runGuarded() call.
        if (listener)
            runGuarded([&] { listener(*event); });
    }
}

// Leaves the last results as they are. The listener list is copied for the same reason as in
// deliverResult().
void StorageWebServiceService::deliverFault(const FaultRecord &record)
{
    const FaultEvent event(record, this);
    const QList<FaultHandler> listeners = m_faultListeners;
    for (const FaultHandler &listener : listeners) {
        if (listener)
            runGuarded([&] { listener(event); });
    }
}

// The types are compared too, because QVariant can find values of different numeric types equal:
// an int 1 and a double 1.0 would otherwise count as no change.
void StorageWebServiceService::setLastResult(int index, const QString &property,
                                             const QVariant &value)
{
    const QVariant old = m_lastResults[index];
    if (old == value && old.typeId() == value.typeId())
        return;
    m_lastResults[index] = value;
    emit propertyChange(property, old, value);
}

// Uses deleteLater() because this slot runs inside a signal of the core, which is a child of this
// object; deleting at once would destroy the sender while it is still emitting. Without the flag
// the service stays alive for further calls.
void StorageWebServiceService::coreIdle()
{
    if (m_deleteWhenDone)
        deleteLater();
}

// Only stores the request and announces the change; nothing is sent until callRemote_send(). The
// other three request setters work the same way.
void StorageWebServiceService::setCallRemote_request_var(const CallRemote_request &request)
{
    changeProperty(this, m_callRemoteRequest, request, QStringLiteral("callRemote_request_var"));
}

void StorageWebServiceService::setCallRemoteByteArray_request_var(
    const CallRemoteByteArray_request &request)
{
    changeProperty(this, m_callRemoteByteArrayRequest, request,
                   QStringLiteral("callRemoteByteArray_request_var"));
}

void StorageWebServiceService::setSaveFile_request_var(const SaveFile_request &request)
{
    changeProperty(this, m_saveFileRequest, request, QStringLiteral("saveFile_request_var"));
}

void StorageWebServiceService::setGetFileBytes_request_var(const GetFileBytes_request &request)
{
    changeProperty(this, m_getFileBytesRequest, request,
                   QStringLiteral("getFileBytes_request_var"));
}

// Sends the stored request, which is kept, so calling this again repeats the call. Timeout and
// failover prompt are not part of the request and take their declared defaults.
CompletionToken *StorageWebServiceService::callRemote_send()
{
    const CallRemote_request &r = m_callRemoteRequest;
    return callRemote(r.loginId, r.password, r.method, r.parameters);
}

CompletionToken *StorageWebServiceService::callRemoteByteArray_send()
{
    const CallRemoteByteArray_request &r = m_callRemoteByteArrayRequest;
    return callRemoteByteArray(r.loginId, r.password, r.method, r.parameters);
}

// Goes through saveFile(), so its result and faults reach the same handlers as those of a direct
// call.
CompletionToken *StorageWebServiceService::saveFile_send()
{
    const SaveFile_request &r = m_saveFileRequest;
    return saveFile(r.loginId, r.password, r.id, r.name, r.parentContainerId, r.bytes);
}

// The reference is to the stored request itself, so the values sent are those of the last
// setGetFileBytes_request_var().
CompletionToken *StorageWebServiceService::getFileBytes_send()
{
    const GetFileBytes_request &r = m_getFileBytesRequest;
    return getFileBytes(r.loginId, r.password, r.fileId);
}
