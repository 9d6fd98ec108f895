/*
 * Turns the operations of the storage web service into SOAP requests and reports each outcome
 * through a CompletionToken. The public calls build the argument parts and pass them to send(),
 * which creates the token, and call() registers it, opens a channel and sends the envelope.
 * Answers come back through processResult(), which decodes them into a result, server faults or a
 * transport failure. The call registry holds what is known of a call in flight, and its entry is
 * removed before the token reports a decoded or unreadable answer.
 */
#include "soap/BaseStorageWebServiceService.h"

#include "base/Log.h"
#include "platform/OperatorSettings.h"
#include "soap/CallRefusedError.h"
#include "soap/CallRegistry.h"
#include "soap/FailoverAddresses.h"
#include "soap/FailoverState.h"
#include "soap/Messaging.h"
#include "soap/SoapEnvelopeReader.h"
#include "soap/StorageWebServiceService.h"

namespace {

// Besides going into the envelope, these names decide the size limit, the return type to decode
// and whether a request may be sent only once.
const QString CALL_REMOTE = QStringLiteral("callRemote");
const QString CALL_REMOTE_BYTE_ARRAY = QStringLiteral("callRemoteByteArray");
const QString SAVE_FILE = QStringLiteral("saveFile");
const QString GET_FILE_BYTES = QStringLiteral("getFileBytes");

// A null string becomes a null QVariant and an empty one stays a text, so a missing value is not
// confused with "".
SoapPart text(const QString &name, const QString &value)
{
    return {name, SoapPart::Type::String, value.isNull() ? QVariant() : QVariant(value)};
}

// No parameters at all gives a null value, whereas an empty list is passed on as an array without
// elements.
QList<SoapPart> remoteCallParts(const QString &loginId, const QString &password,
                                const QString &method,
                                const std::optional<ArrayOf_xsd_string> &parameters)
{
    return {text(QStringLiteral("loginId"), loginId), text(QStringLiteral("password"), password),
            text(QStringLiteral("method"), method),
            {QStringLiteral("parameters"), SoapPart::Type::StringArray,
             parameters ? QVariant::fromValue(*parameters) : QVariant()}};
}

bool isSuccess(int status)
{
    return status >= 200 && status < 300;
}

// How much of an unreadable answer the log shows.
constexpr qsizetype ANSWER_START_LENGTH = 120;

// A web page where a SOAP answer belongs: typed text/html, or beginning like one.
bool isHtmlPage(const HttpResponse &response)
{
    // Parameters are cut off before comparing, so "text/html; charset=utf-8" matches.
    if (response.contentType.section(QLatin1Char(';'), 0, 0).trimmed().compare(
            QLatin1String("text/html"), Qt::CaseInsensitive) == 0)
        return true;
    // Catches pages sent under another type. Only the first 64 bytes are examined, after leading
    // white space is removed, so a large answer is not copied.
    const QByteArray start = response.body.left(64).trimmed().toLower();
    return start.startsWith("<!doctype html") || start.startsWith("<html");
}

} // namespace

QString BaseStorageWebServiceService::storageNamespace()
{
    return OperatorSettings::instance().storageNamespace();
}

BaseStorageWebServiceService::BaseStorageWebServiceService(const QString &endpoint,
                                                           StorageWebServiceService *parentService)
    : QObject(parentService)
    , m_endpointURI(endpoint.isEmpty() ? DEFAULT_ENDPOINT : endpoint)
    , m_parentService(parentService)
{
}

BaseStorageWebServiceService::~BaseStorageWebServiceService()
{
    // Calls still in flight end silently with their core.
    for (CompletionToken *token : findChildren<CompletionToken *>(Qt::FindDirectChildrenOnly))
        CallRegistry::remove(token);
    for (AbortableHTTPChannel *channel :
         findChildren<AbortableHTTPChannel *>(Qt::FindDirectChildrenOnly)) {
        // Without this, deleting the last channel would emit idle() from an object that is being
        // destroyed.
        disconnect(channel, nullptr, this, nullptr);
        delete channel;
    }
}

void BaseStorageWebServiceService::setEndpointURI(const QString &endpoint)
{
    // Affects later calls only; a request already under way has its own copy of the address.
    m_endpointURI = endpoint;
}

CompletionToken *BaseStorageWebServiceService::callRemote(
    const QString &loginId, const QString &password, const QString &method,
    const std::optional<ArrayOf_xsd_string> &parameters, int requestTimeout, bool failoverPrompt)
{
    // The login and arguments travel twice: as parts for the envelope, and as the call information
    // that goes into the registry.
    return send(CALL_REMOTE, remoteCallParts(loginId, password, method, parameters),
                requestTimeout, {loginId, password, method, parameters, failoverPrompt});
}

CompletionToken *BaseStorageWebServiceService::callRemoteByteArray(
    const QString &loginId, const QString &password, const QString &method,
    const std::optional<ArrayOf_xsd_string> &parameters, int requestTimeout, bool failoverPrompt)
{
    return send(CALL_REMOTE_BYTE_ARRAY, remoteCallParts(loginId, password, method, parameters),
                requestTimeout, {loginId, password, method, parameters, failoverPrompt});
}

CompletionToken *BaseStorageWebServiceService::saveFile(const QString &loginId,
                                                        const QString &password, const QString &id,
                                                        const QString &name,
                                                        const QString &parentContainerId,
                                                        const QByteArray &bytes)
{
    const QList<SoapPart> parts{
        text(QStringLiteral("loginId"), loginId),
        text(QStringLiteral("password"), password),
        text(QStringLiteral("id"), id),
        text(QStringLiteral("name"), name),
        text(QStringLiteral("parentContainerId"), parentContainerId),
        {QStringLiteral("bytes"), SoapPart::Type::Base64Binary,
         bytes.isNull() ? QVariant() : QVariant(bytes)}};
    // The arguments are kept in parameter order, without login id and password, which the call
    // information holds separately.
    const ArrayOf_xsd_string resend(QVariantList{id, name, parentContainerId, bytes});
    // The method name stays empty because this operation has none; call() therefore recognises a
    // file save by its operation name when it sets sendOnce.
    return send(SAVE_FILE, parts, m_requestTimeout, {loginId, password, QString(), resend, true});
}

CompletionToken *BaseStorageWebServiceService::getFileBytes(const QString &loginId,
                                                            const QString &password,
                                                            const QString &fileId)
{
    const QList<SoapPart> parts{text(QStringLiteral("loginId"), loginId),
                                text(QStringLiteral("password"), password),
                                text(QStringLiteral("fileId"), fileId)};
    const ArrayOf_xsd_string resend(QStringList{fileId});
    return send(GET_FILE_BYTES, parts, m_requestTimeout,
                {loginId, password, QString(), resend, true});
}

// Tells whether a call may go out over the present connection. Methods that start with "save" or
// contain "volume", in any case, need the original web service: "saveFolder" and "getVolumeList"
// are refused elsewhere, "getSavedItems" is not. An empty method is not tested, and without a
// FailoverAddresses object nothing is refused.
bool BaseStorageWebServiceService::isOkToSwitchConnections(const QString &method) const
{
    if (method.isEmpty())
        return true;
    const QString name = method.toLower();
    if (name.startsWith(QLatin1String("save")) || name.contains(QLatin1String("volume")))
        return !FailoverAddresses::instance() || FailoverAddresses::instance()->isOriginalWebService();
    return true;
}

// The token is returned before any outcome is known, which gives the caller time to connect to it:
// the channel runs its handlers only after its send() has returned. A refused call throws instead,
// and no token is returned.
CompletionToken *BaseStorageWebServiceService::send(const QString &operation,
                                                    const QList<SoapPart> &args,
                                                    int requestTimeout, const CallInfo &info)
{
    PendingCall pending;
    pending.args = args;
    pending.token = new CompletionToken(operation, this);
    call(operation, pending, requestTimeout > 0 ? requestTimeout
                                                : AbortableHTTPChannel::DEFAULT_REQUEST_TIMEOUT,
         info);
    return pending.token;
}

void BaseStorageWebServiceService::call(const QString &operation, const PendingCall &pending,
                                        int requestTimeout, const CallInfo &info)
{
    CompletionToken *token = pending.token;
    // Tested before anything is built or sent. The exception keeps send() from returning the
    // token, so it has to be deleted here.
    if (!isOkToSwitchConnections(info.method)) {
        CallRegistry::remove(token);
        delete token;
        throw CallRefusedError(SAVE_PREVENTED);
    }

    HttpRequestMessage message;
    message.url = m_endpointURI;
    message.contentType = HttpRequestMessage::SOAP_XML_CONTENT_TYPE;
    message.httpHeaders.insert(QStringLiteral("SOAPAction"), SOAP_ACTION);
    message.body = SoapEnvelopeWriter::writeRequest(operation, storageNamespace(),
                                                    implNamespace(), pending.args);
    message.destination = m_endpointURI;
    // A call that creates or stores must not reach the server twice without the caller knowing.
    message.sendOnce = operation == SAVE_FILE
        || info.method.startsWith(QLatin1String("save"), Qt::CaseInsensitive);

    // Each call has a channel of its own, since a second send() on a channel would drop the first
    // request. It is a child of this object and goes away in requestEnded().
    auto *channel = new AbortableHTTPChannel(CHANNEL_ID, QString(), this);
    channel->setConnectTimeout(AbortableHTTPChannel::DEFAULT_CONNECT_TIMEOUT);
    channel->setRequestTimeout(requestTimeout);
    // Operations that answer with a text keep the default limit, those that answer with bytes get
    // their own. processResult() makes the same split for the return type, so a new operation must
    // be placed in both.
    channel->setMaxResponseBytes(operation == CALL_REMOTE || operation == SAVE_FILE
                                     ? AbortableHTTPChannel::MAX_RESPONSE_BYTES
                                     : MAX_BYTES_RESPONSE_BYTES);
    ++m_liveCalls;
    // The count follows the channels, not the tokens: with two calls running, idle() comes when
    // the second channel has really been destroyed, which is later than its report.
    connect(channel, &QObject::destroyed, this, [this] {
        if (--m_liveCalls == 0)
            emit idle();
    });

    const CallContext context{operation, token};
    // Reporting runs the caller's code, which may destroy the channel; the guard is then null and
    // requestEnded() does nothing.
    const QPointer<AbortableHTTPChannel> guard(channel);
    auto onComplete = [this, guard, context](HttpResponse &&response) {
        processResult(std::move(response), context);
        requestEnded(guard);
    };
    auto onFault = [this, guard, context](const FaultRecord &fault) {
        // An oversized answer or a redirect means that the server was reached, so it goes straight
        // to the caller. Other faults go to faultResult() with the call's context.
        if (fault.faultCode == QLatin1String(Messaging::UNREADABLE_ANSWER_CODE))
            deliverUnreadableAnswer(context.token, fault);
        else
            faultResult(fault, context);
        requestEnded(guard);
    };

    // Registered before sending, so the entry exists whichever handler runs.
    CallRegistry::add(token, info.method, channel, operation, info.loginId, info.password,
                      info.parameters, requestTimeout, info.failoverPrompt, m_endpointURI);
    channel->send(message, onComplete, onFault);
}

void BaseStorageWebServiceService::requestEnded(AbortableHTTPChannel *channel)
{
    if (channel) {
        // This runs inside the channel's own handler, so the channel is only detached now and
        // deleted from the event loop.
        channel->detach();
        channel->deleteLater();
    }
}

// Sorts an answer by status and content. A 200 that is empty or a web page is unreadable, a SOAP
// fault is reported whatever the status, and any other error status, such as a 503 with a web
// page, is a transport failure. The response is taken by value so that its body can be dropped
// once decoded.
void BaseStorageWebServiceService::processResult(HttpResponse response, const CallContext &context)
{
    // Guarded because the token may be deleted while the answer is handled, for instance by the
    // receiver of the first of several faults.
    const QPointer<CompletionToken> token = context.token;
    const bool success = isSuccess(response.status);
    QString unreadable;
    if (success && response.body.isEmpty())
        unreadable = Messaging::text(QStringLiteral("emptyResponse"));
    else if (success && isHtmlPage(response))
        unreadable = Messaging::text(QStringLiteral("htmlResponse"));
    if (!unreadable.isEmpty()) {
        deliverUnreadableAnswer(token, unreadable, response);
        return;
    }

    // Copied before decoding, so that a malformed answer can still show how it began after the
    // full body has been let go.
    const QByteArray answerStart = response.body.left(ANSWER_START_LENGTH);
    const SoapResponse decoded = SoapEnvelopeReader::read(
        response.body, context.operation == CALL_REMOTE || context.operation == SAVE_FILE
                           ? SoapEnvelopeReader::ReturnType::String
                           : SoapEnvelopeReader::ReturnType::Base64Binary);
    // The decoded value is all that is needed from here on.
    response.body = answerStart;
    if (decoded.kind == SoapResponse::Kind::Faults) {
        // The entry goes before the report, so code that reacts to the report no longer finds this
        // call in the registry.
        CallRegistry::remove(token);
        FailoverState::instance().answerArrived();
        // One answer can carry several faults, and each is reported in turn for as long as the
        // token lives.
        for (const FaultRecord &fault : decoded.faults) {
            if (token)
                token->reportFault(fault);
        }
        return;
    }
    // An error status without a SOAP fault came from the way to the server (a proxy, a server
    // that is starting or stopping): a transport failure, which may be resent or switched. An
    // envelope beyond the bounds is the server's own doing, whatever its status.
    if (!success && !decoded.outOfBounds) {
        // The one outcome here that leaves the registry entry in place: faultResult() takes over
        // the call.
        faultResult(Messaging::httpRequestError(
                        Messaging::text(QStringLiteral("httpStatus"),
                                        {QString::number(response.status)}),
                        response.url),
                    context);
        return;
    }
    // Reached with a success status, or with any status when the envelope was out of bounds.
    if (decoded.kind == SoapResponse::Kind::Malformed) {
        deliverUnreadableAnswer(
            token, Messaging::text(QStringLiteral("malformedResponse"), {decoded.error}), response);
        return;
    }

    // What remains is a decoded result. The call is closed in the registry first, and the token,
    // if it still exists, then receives the value and the headers.
    CallRegistry::remove(token);
    FailoverState::instance().answerArrived();
    if (token)
        token->reportResult(decoded.result, decoded.headers);
}

void BaseStorageWebServiceService::deliverUnreadableAnswer(CompletionToken *token,
                                                           const QString &reason,
                                                           const HttpResponse &response)
{
    // Only the first 120 bytes of the body go into the fault, which keeps a large answer out of
    // the log.
    deliverUnreadableAnswer(
        token, Messaging::unreadableAnswer(reason, response.url,
                                           response.body.left(ANSWER_START_LENGTH)));
}

void BaseStorageWebServiceService::deliverUnreadableAnswer(CompletionToken *token,
                                                           const FaultRecord &fault)
{
    // The server did answer: nothing to resend or switch, the caller learns why at once.
    const QPointer<CompletionToken> alive(token);
    CallRegistry::remove(token);
    FailoverState::instance().answerArrived();
    if (alive)
        alive->reportFault(fault);
}
