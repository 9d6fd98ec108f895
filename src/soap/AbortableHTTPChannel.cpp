/*
 * Carries one HTTP request from message to outcome. send() builds the request and queues at the
 * call gate, startTransfer() starts the timers and the reply, and the reply's signals then gather
 * the body or end the request. m_pending marks a request that still owes an outcome, and late
 * signals and timers are ignored once it is cleared. The ways to end a running request go through
 * endPending(), which returns the gate ticket and stops both timers before a handler is called.
 */
#include "soap/AbortableHTTPChannel.h"

#include "base/Log.h"
#include "platform/NetworkAccess.h"
#include "soap/CallGate.h"
#include "soap/Messaging.h"

#include <QDateTime>
#include <QDomDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslError>
#include <QTimer>
#include <QUrlQuery>

#include <exception>

namespace {

// Drops the parameters, so that types compare by name alone: "Text/XML; charset=utf-8" gives
// "text/xml".
QString mediaType(const QString &contentType)
{
    return contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
}

bool isXmlContentType(const QString &contentType)
{
    const QString type = mediaType(contentType);
    return type == mediaType(HttpRequestMessage::XML_CONTENT_TYPE)
        || type == mediaType(HttpRequestMessage::SOAP_XML_CONTENT_TYPE);
}

// The fields come out in key order, as QVariantMap sorts them. A body that is not a map has no
// fields and gives an empty text.
QByteArray formText(const QVariant &body)
{
    QUrlQuery query;
    const QVariantMap fields = body.toMap();
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        query.addQueryItem(it.key(), it.value().toString());
    return query.toString(QUrl::FullyEncoded).toUtf8();
}

QByteArray bodyText(const QVariant &body)
{
    // The indent of -1 keeps QDomDocument from adding white space between the elements, which
    // would change the content sent.
    if (body.metaType() == QMetaType::fromType<QDomDocument>())
        return body.value<QDomDocument>().toByteArray(-1);
    if (body.typeId() == QMetaType::QByteArray)
        return body.toByteArray();
    return body.toString().toUtf8();
}

// Network-layer failures: the server's answer, if any, did not arrive whole.
bool isTransportError(QNetworkReply::NetworkError error)
{
    // Qt reports HTTP error statuses as errors too: 404 becomes ContentNotFoundError and 500
    // InternalServerError, and both ranges are excluded here because an answer did arrive.
    // ContentReSendError also lies in the first range although it has no answer; replyFinished
    // tells it apart by the missing status.
    return error != QNetworkReply::NoError
        && !(error >= QNetworkReply::ContentAccessDenied && error < QNetworkReply::ProtocolUnknownError)
        && !(error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

// A request body that can be read once from its start: Qt's HTTP layer sends a request again
// when a connection closes before its answer, and needs to rewind the body for that. Refused
// here, the request fails with QNetworkReply::ContentReSendError instead.
class OnceReadBody : public QIODevice
{
public:
    OnceReadBody(const QByteArray &data, QObject *parent) : QIODevice(parent), m_data(data)
    {
        // Without QIODevice's own buffer each read reaches readData(), so m_offset and m_read show
        // exactly what has been handed out.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // A random-access device lets Qt take the content length from size() instead of having to
    // collect the whole body first.
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_data.size(); }
    bool seek(qint64 position) override
    {
        // Once bytes have been read, only a seek to the present position succeeds. After 500
        // bytes, seek(500) is accepted and seek(0) is refused, which is the rewind that a second
        // sending needs.
        if (m_read && position != m_offset)
            return false;
        if (!QIODevice::seek(position))
            return false;
        m_offset = position;
        return true;
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = qMin(maxSize, m_data.size() - m_offset);
        // At the end of the data the result is -1, QIODevice's sign that nothing more will come; 0
        // is left for a read of no bytes before the end.
        if (count <= 0)
            return m_offset >= m_data.size() ? -1 : 0;
        memcpy(data, m_data.constData() + m_offset, size_t(count));
        m_offset += count;
        m_read = true;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray m_data;
    qint64 m_offset = 0;
    bool m_read = false;
};

bool isRedirect(int status)
{
    return status >= 300 && status < 400;
}

} // namespace

UrlLoader::UrlLoader(QNetworkReply *reply, QObject *parent)
    : QObject(parent)
    , m_reply(reply)
{
    // The reply becomes a child, so deleting the loader also deletes the transfer.
    reply->setParent(this);
}

QNetworkReply *UrlLoader::reply() const
{
    return m_reply;
}

void UrlLoader::close()
{
    if (m_closed)
        return;
    // Set before the signal and the abort, so that a nested close() returns at once.
    m_closed = true;
    // Emitted before the abort: the channel's endPending() has then already cleared m_pending and
    // released the gate when the reply stops.
    emit closed();
    if (m_reply) {
        // abort() makes the reply emit finished; the channel, which is the parent, must not take
        // that for an outcome to report.
        QObject::disconnect(m_reply, nullptr, parent(), nullptr);
        m_reply->abort();
    }
}

AbortableHTTPChannel::AbortableHTTPChannel(const QString &id, const QString &uri, QObject *parent)
    : QObject(parent)
    , m_id(id)
    , m_uri(uri)
    , m_requestTimer(new QTimer(this))
    , m_connectTimer(new QTimer(this))
{
    for (QTimer *timer : {m_requestTimer, m_connectTimer}) {
        // Each timer bounds one request and is started anew by startTransfer().
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(m_requestTimer, &QTimer::timeout, this, &AbortableHTTPChannel::requestTimedOut);
    connect(m_connectTimer, &QTimer::timeout, this, [this] {
        abortWithError(Messaging::text(QStringLiteral("connectTimedOut"),
                                       {QString::number(m_connectTimeout)}));
    });
}

AbortableHTTPChannel::~AbortableHTTPChannel()
{
    // A transfer still running when its call is dropped is aborted without a report.
    detach();
    // The exchange leaves 0 behind, so this ticket is not handed back again when closing the
    // loader below runs endPending().
    CallGate::leave(std::exchange(m_gateTicket, 0));
    if (m_loader)
        m_loader->close();
}

void AbortableHTTPChannel::setConnectTimeout(int seconds)
{
    m_connectTimeout = seconds > 0 ? seconds : DEFAULT_CONNECT_TIMEOUT;
}

void AbortableHTTPChannel::setRequestTimeout(int seconds)
{
    m_requestTimeout = seconds > 0 ? seconds : DEFAULT_REQUEST_TIMEOUT;
}

QString AbortableHTTPChannel::cacheBustingUrl(const QString &url, qint64 nowMs)
{
    return url + (url.contains(QLatin1Char('?')) ? QStringLiteral("&r=") : QStringLiteral("?r="))
        + QString::number(nowMs);
}

void AbortableHTTPChannel::send(const HttpRequestMessage &message, CompleteHandler onComplete,
                                FaultRecordHandler onFault)
{
    // An earlier request is given up without a report: its ticket goes back, its handlers are
    // replaced and its transfer is closed. All this comes before m_pending is set below, because
    // closing the old loader clears that flag.
    CallGate::leave(std::exchange(m_gateTicket, 0));
    m_onComplete = std::move(onComplete);
    m_onFault = std::move(onFault);
    m_messageUrl = message.url;
    m_destination = message.destination.isEmpty() ? message.url : message.destination;
    m_sslErrors.clear();
    m_body.clear();
    if (m_loader) {
        m_loader->close();
        // Deleted later, not now, because a handler may call send() again while it is still
        // running inside a signal of this loader's reply.
        m_loader->deleteLater();
    }

    QString url = cacheBustingUrl(message.url, QDateTime::currentMSecsSinceEpoch());
    const bool xmlBody = isXmlContentType(message.contentType);
    const QByteArray form = xmlBody ? QByteArray() : formText(message.body);
    // An XML body is posted whatever the method says. For other content types any method but POST
    // becomes a GET, with the fields moved into the URL.
    const bool post = xmlBody || message.method.compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0;
    QByteArray data;
    if (post) {
        data = mediaType(message.contentType) == mediaType(HttpRequestMessage::FORM_CONTENT_TYPE)
            ? form
            : bodyText(message.body);
    } else if (!form.isEmpty()) {
        // The URL already has its "r" parameter, so the fields can simply follow: "?r=5" and the
        // field x=1 give "?r=5&x=1".
        url += QLatin1Char('&') + QString::fromUtf8(form);
    }

    // Strict parsing rejects a malformed address instead of repairing it, so the request cannot go
    // to a place the caller did not write.
    const QUrl target(url, QUrl::StrictMode);
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || target.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        const FaultRecord fault = Messaging::messageSendError(
            QStringLiteral("Not an HTTP address: ") + message.url);
        m_pending = true;
        // With this as the timer's context, the report is dropped if the channel is destroyed
        // first.
        QTimer::singleShot(0, this, [this, fault] {
            if (m_pending) {
                endPending();
                reportFault(fault);
            }
        });
        return;
    }

    QNetworkRequest request(target);
    request.setHeader(QNetworkRequest::ContentTypeHeader, message.contentType);
    for (auto it = message.httpHeaders.cbegin(); it != message.httpHeaders.cend(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    request.setSslConfiguration(NetworkAccess::sslConfiguration());
    // Qt restarts this time-out whenever bytes move, so it catches a stalled transfer; a slow but
    // steady one is bounded by m_requestTimer.
    request.setTransferTimeout(m_requestTimeout * 1000);
    // A call carries the login id and the password digest: a redirect would send them on to
    // wherever the answer points.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);

    // Set before entering the gate, since startTransfer() sends nothing while the flag is clear.
    m_pending = true;
    // The gate's key is scheme, lower-case host and port, with the scheme's usual port filled in.
    // An https URL without a port and one that spells out 443 therefore count as the same server.
    const QString server = scheme + QStringLiteral("://") + target.host().toLower()
        + QLatin1Char(':') + QString::number(target.port(scheme == QLatin1String("https") ? 443 : 80));
    const bool sendOnce = message.sendOnce;
    // If the channel is gone by the time the gate runs the callback, self is null and nothing is
    // sent.
    const QPointer<AbortableHTTPChannel> self(this);
    m_gateTicket = CallGate::enter(server, [self, request, data, post, sendOnce] {
        if (self)
            self->startTransfer(request, data, post, sendOnce);
    });
}

// The timers start here and not in send(), so that time spent waiting at the gate counts towards
// neither time-out.
void AbortableHTTPChannel::startTransfer(const QNetworkRequest &request, const QByteArray &data,
                                         bool post, bool sendOnce)
{
    if (!m_pending)
        return;
    // Started before the transfer, so that the request time-out is reached no later than the
    // transfer's own idle time-out of the same length.
    m_requestTimer->start(m_requestTimeout * 1000);
    m_connectTimer->start(m_connectTimeout * 1000);
    QNetworkAccessManager &manager = NetworkAccess::manager();
    QNetworkReply *reply = nullptr;
    if (!post) {
        reply = manager.get(request);
    } else if (sendOnce) {
        // QNetworkAccessManager does not take ownership of a posted device. The body has no parent
        // until the reply exists, and then lives exactly as long as it.
        auto *body = new OnceReadBody(data, nullptr);
        reply = manager.post(request, body);
        body->setParent(reply); // as long as the transfer
    } else {
        // Qt can rewind a byte array, so this request may be sent again by the network layer if a
        // kept-open connection turns out to be closed.
        reply = manager.post(request, data);
    }
    NetworkAccess::limitReadBuffer(reply);
    m_loader = new UrlLoader(reply, this);
    // This is how closing the loader from outside through getLoader() ends the request: the ticket
    // is returned and the timers stop, with no report.
    connect(m_loader, &UrlLoader::closed, this, &AbortableHTTPChannel::endPending);

    connect(reply, &QNetworkReply::finished, this, &AbortableHTTPChannel::replyFinished);
    // The texts are only collected here; replyFinished() joins them into the security fault.
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) {
        for (const QSslError &error : errors)
            m_sslErrors.append(error.errorString());
    });
    // Whichever sign of a working connection comes first stops the connect timer: the finished TLS
    // handshake, the request sent, response headers or upload progress. Further calls are
    // harmless, as stopping a stopped timer does nothing.
    connect(reply, &QNetworkReply::encrypted, this, &AbortableHTTPChannel::connected);
    connect(reply, &QNetworkReply::requestSent, this, &AbortableHTTPChannel::connected);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        connected();
        // An announced length over the limit ends the transfer before its body is read. Without
        // the header, readArrived() does the counting.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            refuseOversizedAnswer(length.toLongLong());
    });
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
        if (sent > 0)
            connected();
    });
    connect(reply, &QNetworkReply::readyRead, this, &AbortableHTTPChannel::readArrived);
}

// Runs for each readyRead and once more from completeHandler(). The buffer doubles, but no further
// than the limit: at the default 32 MiB, a full capacity of 12 MiB grows to 24, and one of 20 MiB
// to 32 instead of 40.
void AbortableHTTPChannel::readArrived()
{
    QNetworkReply *reply = m_loader ? m_loader->reply() : nullptr;
    if (!m_pending || !reply)
        return;
    const qint64 available = reply->bytesAvailable();
    // Checked before reading: with 30 MiB held and 3 MiB waiting, 33 MiB is over the default limit
    // and the waiting bytes are never copied.
    const qint64 needed = m_body.size() + available;
    if (refuseOversizedAnswer(needed))
        return;
    // Grown in steps that never pass the limit, so that the last step does not hold twice it.
    if (needed > m_body.capacity())
        m_body.reserve(qMin(m_maxResponseBytes, qMax(needed, qint64(m_body.capacity()) * 2)));
    m_body += reply->read(available);
}

// Returns true when it has ended the request, and the caller must then stop working on the answer.
bool AbortableHTTPChannel::refuseOversizedAnswer(qint64 size)
{
    if (size <= m_maxResponseBytes || !m_pending)
        return false;
    // The transfer is silenced first and the report comes last, because the handler may start a
    // new request on this channel or drop it.
    detachTransfer();
    endPending();
    m_body = QByteArray();
    reportFault(Messaging::unreadableAnswer(
        Messaging::text(QStringLiteral("responseTooLarge"),
                        {QString::number(m_maxResponseBytes / (1024 * 1024))}),
        m_messageUrl));
    return true;
}

void AbortableHTTPChannel::detach()
{
    m_onComplete = nullptr;
    m_onFault = nullptr;
}

void AbortableHTTPChannel::connected()
{
    m_connectTimer->stop();
}

// Called before a handler runs, so that the handler finds the channel idle and can send() again at
// once.
void AbortableHTTPChannel::endPending()
{
    m_pending = false;
    CallGate::leave(std::exchange(m_gateTicket, 0));
    m_requestTimer->stop();
    m_connectTimer->stop();
}

void AbortableHTTPChannel::detachTransfer()
{
    QNetworkReply *reply = m_loader ? m_loader->reply() : nullptr;
    if (reply) {
        // Disconnected before the abort, which emits finished with OperationCanceledError;
        // replyFinished() would report that as a request time-out.
        QObject::disconnect(reply, nullptr, this, nullptr);
        reply->abort();
    }
}

void AbortableHTTPChannel::reportFault(const FaultRecord &fault)
{
    // The handler may drop this channel; keep it alive until the handler returns.
    const FaultRecordHandler handler = m_onFault;
    if (handler)
        handler(fault);
}

// The order of the tests matters. A cancelled transfer and a TLS failure come before the status is
// looked at. A 404, or a 500 carrying a SOAP fault, is a complete answer and goes to
// completeHandler(), while a 200 whose connection broke halfway has a status too but counts as a
// transport error.
void AbortableHTTPChannel::replyFinished()
{
    QNetworkReply *reply = m_loader ? m_loader->reply() : nullptr;
    if (!m_pending || !reply)
        return;
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (error == QNetworkReply::OperationCanceledError) {
        // Nothing of ours aborted it: the transfer's idle time-out, which has the request
        // time-out's length and fires together with it.
        requestTimedOut();
    } else if (error == QNetworkReply::SslHandshakeFailedError || !m_sslErrors.isEmpty()) {
        securityErrorHandler(m_sslErrors.isEmpty() ? reply->errorString()
                                                   : m_sslErrors.join(QStringLiteral("; ")));
    } else if (isRedirect(status.toInt())) {
        refuseRedirect(reply);
    } else if (status.isValid() && !isTransportError(error)) {
        completeHandler(reply);
    } else {
        errorHandler(reply->errorString());
    }
}

void AbortableHTTPChannel::refuseRedirect(QNetworkReply *reply)
{
    // A relative target is resolved against the reply's own URL. User name and password are
    // removed, as the address ends up in the fault text.
    const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    const QString target = location.isEmpty()
        ? Messaging::text(QStringLiteral("redirectedAnswer.noAddress"))
        : reply->url().resolved(location).toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded);
    const QString status =
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toString();
    // The transfer is stopped only after the status and target have been read from the reply.
    detachTransfer();
    endPending();
    m_body = QByteArray();
    reportFault(Messaging::unreadableAnswer(
        Messaging::text(QStringLiteral("redirectedAnswer"), {status, target}), m_messageUrl));
}

void AbortableHTTPChannel::completeHandler(QNetworkReply *reply)
{
    // Takes in bytes that arrived with the end of the transfer. They can push the answer over the
    // limit, in which case the fault has already been reported and nothing may follow.
    readArrived();
    if (!m_pending)
        return;
    // The ticket is used up here, so endPending() has none left to return. The result tells
    // whether a waiting request was let go in its place.
    const bool nextStarted = CallGate::answered(std::exchange(m_gateTicket, 0));
    endPending();
    HttpResponse response;
    response.body = std::move(m_body);
    // A moved-from QByteArray has no promised content, so the member is reset for the next
    // request.
    m_body = QByteArray();
    response.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.url = m_messageUrl;
    if (!nextStarted) {
        deliver(std::move(response));
        return;
    }
    // The network layer sends the request that took this one's place from the event loop: the
    // answer is read on the turn after that, while the next one is on its way.
    QTimer::singleShot(0, this, [this, response = std::move(response)]() mutable { deliver(std::move(response)); });
}

void AbortableHTTPChannel::deliver(HttpResponse &&response)
{
    // Read now, not when the answer came: a channel detached meanwhile reports nothing.
    const CompleteHandler handler = m_onComplete;
    if (handler)
        handler(std::move(response));
}

void AbortableHTTPChannel::errorHandler(const QString &errorText)
{
    endPending();
    reportFault(Messaging::httpRequestError(errorText, m_messageUrl));
}

void AbortableHTTPChannel::securityErrorHandler(const QString &errorText)
{
    endPending();
    reportFault(Messaging::securityError(errorText, m_destination));
}

// The abort stays silent because detachTransfer() disconnects first, so the text given here is the
// one reported.
void AbortableHTTPChannel::abortWithError(const QString &errorText)
{
    if (!m_pending)
        return;
    detachTransfer();
    errorHandler(errorText);
}

// Reached from the request timer or from Qt's idle time-out. The first to arrive clears m_pending,
// and the second finds nothing to do.
void AbortableHTTPChannel::requestTimedOut()
{
    if (!m_pending)
        return;
    try {
        detachTransfer();
    } catch (const std::exception &error) {
        Log::write(Messaging::text(QStringLiteral("requestTimedOut.abortError"),
                                   {QString::fromUtf8(error.what())}));
    }
    // Runs even when the abort has thrown, so the caller still gets its fault and the gate its
    // ticket.
    endPending();
    reportFault(Messaging::requestTimedOut(m_requestTimeout, m_messageUrl));
}
