#pragma once

#include "soap/ArrayOf_xsd_string.h"
#include "soap/BaseStorageWebServiceService.h"
#include "soap/CallRemoteByteArray_request.h"
#include "soap/CallRemote_request.h"
#include "soap/EventHandlers.h"
#include "soap/GetFileBytes_request.h"
#include "soap/NameValues.h"
#include "soap/SaveFile_request.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <optional>

class CompletionToken;

// The storage web-service client that callers hold: sends one of the four operations through
// its core, turns the outcome into the operation's result event or a fault event for the
// registered handlers, and carries the caller's context (parameters, name/value map) back to
// them as the events' source. Handlers of one event run in the order of registration.
class StorageWebServiceService : public QObject
{
    Q_OBJECT

public:
    explicit StorageWebServiceService(const QString &endpoint = {}, QObject *parent = nullptr);
    ~StorageWebServiceService() override;

    BaseStorageWebServiceService *getWebService() const { return m_core; }

    // The operations; see BaseStorageWebServiceService (they may throw CallRefusedError).
    CompletionToken *callRemote(const QString &loginId, const QString &password,
                                const QString &method,
                                const std::optional<ArrayOf_xsd_string> &parameters,
                                int requestTimeout = AbortableHTTPChannel::DEFAULT_REQUEST_TIMEOUT,
                                bool failoverPrompt = true);
    CompletionToken *callRemoteByteArray(
        const QString &loginId, const QString &password, const QString &method,
        const std::optional<ArrayOf_xsd_string> &parameters,
        int requestTimeout = AbortableHTTPChannel::DEFAULT_REQUEST_TIMEOUT,
        bool failoverPrompt = true);
    CompletionToken *saveFile(const QString &loginId, const QString &password, const QString &id,
                              const QString &name, const QString &parentContainerId,
                              const QByteArray &bytes);
    CompletionToken *getFileBytes(const QString &loginId, const QString &password,
                                  const QString &fileId);

    // Listens for the outcome of a token made by this facade's core (the facade does so for
    // every token it returns; the core's resends use it for their new tokens).
    void listenTo(CompletionToken *token);

    void addcallRemoteEventListener(const ResultHandler &handler);
    void addcallRemoteByteArrayEventListener(const ResultHandler &handler);
    void addsaveFileEventListener(const ResultHandler &handler);
    void addgetFileBytesEventListener(const ResultHandler &handler);
    void addStorageWebServiceServiceFaultEventListener(const FaultHandler &handler);
    void addFaultEventListener(const FaultHandler &handler)
    {
        addStorageWebServiceServiceFaultEventListener(handler);
    }

    // The caller's context; the facade never reads it.
    void setParameters(const std::optional<QStringList> &parameters) { m_parameters = parameters; }
    std::optional<QStringList> getParameters() const { return m_parameters; }
    void setNameValues(const NameValues &nameValues) { m_nameValues = nameValues; }
    NameValues getNameValues() const { return m_nameValues; }

    // Request holders and their _send() operations (default time-out and prompt flag).
    CallRemote_request callRemote_request_var() const { return m_callRemoteRequest; }
    void setCallRemote_request_var(const CallRemote_request &request);
    CallRemoteByteArray_request callRemoteByteArray_request_var() const
    {
        return m_callRemoteByteArrayRequest;
    }
    void setCallRemoteByteArray_request_var(const CallRemoteByteArray_request &request);
    SaveFile_request saveFile_request_var() const { return m_saveFileRequest; }
    void setSaveFile_request_var(const SaveFile_request &request);
    GetFileBytes_request getFileBytes_request_var() const { return m_getFileBytesRequest; }
    void setGetFileBytes_request_var(const GetFileBytes_request &request);
    CompletionToken *callRemote_send();
    CompletionToken *callRemoteByteArray_send();
    CompletionToken *saveFile_send();
    CompletionToken *getFileBytes_send();

    // The last result of each operation (text or bytes, or null).
    QVariant callRemote_lastResult() const { return m_lastResults.value(0); }
    QVariant callRemoteByteArray_lastResult() const { return m_lastResults.value(1); }
    QVariant saveFile_lastResult() const { return m_lastResults.value(2); }
    QVariant getFileBytes_lastResult() const { return m_lastResults.value(3); }

    // When set, the facade deletes itself (deleteLater) once a call has ended, its handlers have
    // run and no other call of its core is in flight. DataSource sets it on the facades it makes.
    void setDeleteWhenDone(bool deleteWhenDone) { m_deleteWhenDone = deleteWhenDone; }

signals:
    // A property (a request holder or a last result) changed to a different value.
    void propertyChange(const QString &property, const QVariant &oldValue,
                        const QVariant &newValue);

private:
    void deliverResult(const QString &operation, const QVariant &value, const QVariant &headers);
    void deliverFault(const FaultRecord &record);
    void setLastResult(int index, const QString &property, const QVariant &value);
    void coreIdle();

    BaseStorageWebServiceService *m_core = nullptr;
    std::optional<QStringList> m_parameters;
    NameValues m_nameValues;
    QList<ResultHandler> m_resultListeners[4];
    QList<FaultHandler> m_faultListeners;
    CallRemote_request m_callRemoteRequest;
    CallRemoteByteArray_request m_callRemoteByteArrayRequest;
    SaveFile_request m_saveFileRequest;
    GetFileBytes_request m_getFileBytesRequest;
    QVariantList m_lastResults{QVariant(), QVariant(), QVariant(), QVariant()};
    bool m_deleteWhenDone = false;
};
