#pragma once

#include "soap/AbortableHTTPChannel.h"
#include "soap/ArrayOf_xsd_string.h"
#include "soap/CallObject.h"
#include "soap/CompletionToken.h"
#include "soap/SoapEnvelopeWriter.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class StorageWebServiceService;
struct AlertEvent;

// The core of the storage web-service client: encodes the four operations as SOAP 1.1
// RPC/encoded requests, registers each call with the call registry of DataSource, sends it over
// a channel of its own and decodes the answer. Outcomes are reported on the call's completion
// token, which the facade listens to. Transport faults may be resent or settled by the user's
// answer to the switch question (faultResult); SOAP faults in an answer go straight to the caller.
class BaseStorageWebServiceService : public QObject
{
    Q_OBJECT

public:
    // The service description.
    static inline const QString SERVICE_NAME = QStringLiteral("BaseStorageWebServiceServiceService");
    static inline const QString PORT_NAME = QStringLiteral("BaseStorageWebServiceServicePort");
    static inline const QString BINDING_NAME =
        QStringLiteral("BaseStorageWebServiceServiceBinding");
    static inline const QString PORT_TYPE_NAME =
        QStringLiteral("BaseStorageWebServiceServicePortType");
    static inline const QString SOAP_ACTION = QStringLiteral("\"\"");
    static inline const QString CHANNEL_ID = QStringLiteral("direct_http_channel");
    // The built-in default endpoint; also the value of implNamespace.
    static inline const QString DEFAULT_ENDPOINT =
        QStringLiteral("http://localhost:8080/axis/services/StorageWebService");
    // The request time-out of saveFile and getFileBytes, which carry whole files.
    static constexpr int DEFAULT_REQUEST_TIMEOUT = 300;
    // The size limit of answers that carry bytes (callRemoteByteArray, getFileBytes): their
    // Base64 text and the decoded bytes are in memory together for a moment, so it lies below
    // that of text answers. Icons and scaled pictures are far smaller; files download through
    // the servlet, to disk.
    static constexpr qint64 MAX_BYTES_RESPONSE_BYTES = qint64(16) * 1024 * 1024;
    static inline const QString SAVE_PREVENTED = QStringLiteral(
        "Save prevented/aborted. This operation must be performed on the original server "
        "connection. You may log in directly to a different server if you want to perform the "
        "operation there.");

    // Namespace of the array type and of the response messages.
    static QString implNamespace() { return DEFAULT_ENDPOINT; }
    // Namespace of the request elements (operator setting storageNamespace).
    static QString storageNamespace();

    // An empty endpoint means the built-in default.
    explicit BaseStorageWebServiceService(const QString &endpoint = {},
                                          StorageWebServiceService *parentService = nullptr);
    ~BaseStorageWebServiceService() override;

    QString endpointURI() const { return m_endpointURI; }
    // Applies to calls sent afterwards.
    void setEndpointURI(const QString &endpoint);
    StorageWebServiceService *parentService() const { return m_parentService; }
    int requestTimeout() const { return m_requestTimeout; }

    // Each sends one request and returns its token. They throw CallRefusedError when the
    // method may not run on the current connection; then nothing is registered or sent.
    // A time-out of zero or less means the default of 30 seconds.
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

    // The home-server rule: methods beginning with "save" or containing "volume" (any case)
    // run only on the home server; calls without a method name always may.
    bool isOkToSwitchConnections(const QString &method) const;

    // The number of requests of this core still in flight.
    int liveCallCount() const { return m_liveCalls; }

    // What a completion path needs to know about its request.
    struct CallContext
    {
        QString operation;
        QPointer<CompletionToken> token;
    };

    // The answer of a request: removes the call from the registry, then reports the result or
    // every SOAP fault on the token. A success status with an answer that cannot be read (empty,
    // an HTML page, not a SOAP envelope, nested too deep) reports the fault "The server's answer
    // could not be read: ..." to the caller at once; an HTTP error status without a SOAP fault
    // is a transport failure (faultResult).
    void processResult(HttpResponse response, const CallContext &context);
    // A transport failure of a request (BaseStorageWebServiceService_failover.cpp): the call is
    // resent, held for the switch question, or its fault goes to the caller.
    void faultResult(const FaultRecord &fault, const CallContext &context);

    // ---- Connection failures and server switching (BaseStorageWebServiceService_failover.cpp)
    static inline const QString SWITCH_TITLE = QStringLiteral("Switch Server Connection");
    static inline const QString CONNECTION_QUESTION = QStringLiteral(
        "Connection failed to the server. There is another connection available. Click 'Yes' to "
        "use the other connection, 'No' to retry the current connection, or 'Cancel' to abort "
        "the server requests.");
    static inline const QString TIMEOUT_QUESTION = QStringLiteral(
        "There is a problem with the network or server taking too long to respond. There is "
        "another connection available. Click 'Yes' to use the other connection, 'No' to retry "
        "the current connection, or 'Cancel' to abort the server requests.");
    static inline const QString SWITCHED_NOTICE = QStringLiteral("Switched connection to ");
    static inline const QString SWITCHED_TITLE = QStringLiteral("Connection Switched");
    // The fault code a caller receives when its resend is refused by the home-server rule.
    static inline const QString REFUSED_FAULT_CODE = QStringLiteral("Client.Error.CallRefused");

    // True when the fault has been taken care of: the question was asked, or the call joined
    // the calls that the open question will settle.
    bool checkFailoverPrompt(CompletionToken *token, const QString &faultString,
                             const FaultEvent &faultEvent);
    // Resends a recorded call from this core (to its current endpoint); the outcome goes to the
    // listeners of the facade that issued the failed call. A refused resend, or an operation that
    // cannot be resent, delivers one fault to that caller instead.
    void retryConnection(const CallObjectPtr &record);
    // retryConnection once the pause (ms) has passed, unless the call is aborted first.
    void resendAfterPause(const CallObjectPtr &record, int pause);
    // The answer to the switch question; settles the question's call and every call that failed
    // while it was open.
    void switchServerConnectionHandler(const AlertEvent &event);
    // Moves this core to the server-access object's next address and tells the user.
    void failoverToDifferentServer();
    // The quiet period is over.
    static void askSwitchTimerListener();

signals:
    // A request has ended (outcome reported or aborted) and no other request is in flight.
    void idle();

private:
    struct PendingCall
    {
        QList<SoapPart> args;
        QVariantList headers; // always empty: the client sends no SOAP headers
        CompletionToken *token = nullptr;
    };

    // What the call registry keeps about a call besides its token and channel.
    struct CallInfo
    {
        QString loginId;
        QString password;
        QString method; // null for saveFile and getFileBytes
        std::optional<ArrayOf_xsd_string> parameters;
        bool failoverPrompt = true;
    };

    CompletionToken *send(const QString &operation, const QList<SoapPart> &args,
                          int requestTimeout, const CallInfo &info);
    void call(const QString &operation, const PendingCall &pending, int requestTimeout,
              const CallInfo &info);
    static void requestEnded(AbortableHTTPChannel *channel);
    void deliverUnreadableAnswer(CompletionToken *token, const QString &reason,
                                 const HttpResponse &response);
    static void deliverUnreadableAnswer(CompletionToken *token, const FaultRecord &fault);
    // A failed call held for the switch question keeps its core (and facade) alive until the
    // answer has settled it.
    void holdCall() { ++m_liveCalls; }
    void releaseCall();
    // The core that sent the recorded call, or nullptr when it is gone.
    static BaseStorageWebServiceService *coreOf(const CallObject &record);
    // Delivers the record's kept fault to its caller and drops it from the registry.
    static void deliverKeptFault(const CallObject &record);

    QString m_endpointURI;
    QPointer<StorageWebServiceService> m_parentService;
    int m_requestTimeout = DEFAULT_REQUEST_TIMEOUT;
    int m_liveCalls = 0;
};
