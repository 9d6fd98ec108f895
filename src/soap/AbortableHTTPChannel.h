#pragma once

#include "soap/FaultRecord.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QNetworkReply;
class QNetworkRequest;
class QTimer;

// One request to send: the SOAP client's envelope, or a form. body is a QString or QByteArray
// (sent unchanged), a QDomDocument (an XML value, sent as its text) or a QVariantMap of form
// fields (URL-encoded).
struct HttpRequestMessage
{
    static inline const QString XML_CONTENT_TYPE = QStringLiteral("application/xml");
    static inline const QString SOAP_XML_CONTENT_TYPE = QStringLiteral("text/xml; charset=utf-8");
    static inline const QString FORM_CONTENT_TYPE =
        QStringLiteral("application/x-www-form-urlencoded");

    QString url;
    QString method = QStringLiteral("POST");
    QString contentType = SOAP_XML_CONTENT_TYPE;
    QMap<QString, QString> httpHeaders;
    QVariant body;
    QString messageId;
    // Where the request goes, for the texts of security faults (the URL when empty).
    QString destination;
    // A request that creates or stores something: the network layer never sends it a second
    // time on its own (after a connection closed unanswered); it fails instead, and the caller's
    // rules decide whether to send it again.
    bool sendOnce = false;
};

// What the server answered: any HTTP response, whatever its status. url is the message's URL
// (without the cache-busting parameter).
struct HttpResponse
{
    QByteArray body;
    // The answer's Content-Type header.
    QString contentType;
    int status = 0;
    QString url;
};

// The HTTP transfer of one request. close() aborts it; nothing is reported afterwards.
class UrlLoader : public QObject
{
    Q_OBJECT

public:
    UrlLoader(QNetworkReply *reply, QObject *parent);

    QNetworkReply *reply() const;
    bool isClosed() const { return m_closed; }
    void close();

signals:
    void closed();

private:
    QPointer<QNetworkReply> m_reply;
    bool m_closed = false;
};

// Sends one request at a time straight to its URL (no proxy) over the process's network access
// manager, once the server has room for it (CallGate). Every URL gets the cache-busting parameter "r" (the time in ms); the request is
// bounded by the connect time-out, the transfer's idle time-out (request time-out x 1000 ms)
// and the request time-out, which aborts the transfer and reports "Request timed out". A
// redirect is not followed: it ends the request as an unreadable answer naming its target.
// Exactly one of the two handlers runs per request, always after send() has returned, unless
// the transfer is closed through getLoader() or the channel is detached first.
class AbortableHTTPChannel : public QObject
{
    Q_OBJECT

public:
    // The response is the handler's to keep or drop (a large body is not copied).
    using CompleteHandler = std::function<void(HttpResponse &&)>;
    using FaultRecordHandler = std::function<void(const FaultRecord &)>;

    static constexpr int DEFAULT_REQUEST_TIMEOUT = 30;
    static constexpr int DEFAULT_CONNECT_TIMEOUT = 10;
    // Answers beyond this size are refused as unreadable answers the moment the limit is passed
    // (or announced), never read whole. Text answers: a folder tree of 100,000 folders is about
    // 12 MiB inside its envelope, and decoding an answer takes about four times its size.
    static constexpr qint64 MAX_RESPONSE_BYTES = qint64(32) * 1024 * 1024;

    explicit AbortableHTTPChannel(const QString &id, const QString &uri = {},
                                  QObject *parent = nullptr);
    ~AbortableHTTPChannel() override;

    QString id() const { return m_id; }
    QString uri() const { return m_uri; }

    // Seconds; zero or less means the default.
    int connectTimeout() const { return m_connectTimeout; }
    void setConnectTimeout(int seconds);
    int requestTimeout() const { return m_requestTimeout; }
    void setRequestTimeout(int seconds);
    qint64 maxResponseBytes() const { return m_maxResponseBytes; }
    void setMaxResponseBytes(qint64 bytes) { m_maxResponseBytes = bytes; }

    // The transfer of the last request sent, or nullptr before the first.
    UrlLoader *getLoader() const { return m_loader; }
    bool isPending() const { return m_pending; }

    // Builds the HTTP request and starts it. A message that cannot be turned into a request is
    // failed with its fault (on the next turn of the event loop) and nothing is sent.
    void send(const HttpRequestMessage &message, CompleteHandler onComplete,
              FaultRecordHandler onFault);
    // Drops the handlers: nothing this channel's transfer still does is reported.
    void detach();

    // The URL with "?r=" or "&r=" and the time appended.
    static QString cacheBustingUrl(const QString &url, qint64 nowMs);

private:
    void completeHandler(QNetworkReply *reply);
    void deliver(HttpResponse &&response);
    void errorHandler(const QString &errorText);
    void securityErrorHandler(const QString &errorText);
    void requestTimedOut();
    // A redirect is never followed: the call fails with an unreadable answer naming its target.
    void refuseRedirect(QNetworkReply *reply);
    // Ends the transfer early (connect time-out) as an I/O error.
    void abortWithError(const QString &errorText);
    // Takes in what has arrived; refuses the answer once it is larger than the limit.
    void readArrived();
    bool refuseOversizedAnswer(qint64 size);
    void detachTransfer();
    void endPending();
    void reportFault(const FaultRecord &fault);
    void replyFinished();
    void connected();
    // Sends the request built by send(), when the gate lets it go.
    void startTransfer(const QNetworkRequest &request, const QByteArray &data, bool post,
                       bool sendOnce);

    QString m_id;
    QString m_uri;
    int m_connectTimeout = DEFAULT_CONNECT_TIMEOUT;
    int m_requestTimeout = DEFAULT_REQUEST_TIMEOUT;
    qint64 m_maxResponseBytes = MAX_RESPONSE_BYTES;
    // The answer as it arrives, read at once so that the transfer holds no second copy.
    QByteArray m_body;
    QPointer<UrlLoader> m_loader;
    QTimer *m_requestTimer = nullptr;
    QTimer *m_connectTimer = nullptr;
    bool m_pending = false;
    quint64 m_gateTicket = 0;
    QStringList m_sslErrors;
    QString m_messageUrl;
    QString m_destination;
    CompleteHandler m_onComplete;
    FaultRecordHandler m_onFault;
};
