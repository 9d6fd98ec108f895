#include "HostileServer.h"

#include <QRegularExpression>
#include <QTcpSocket>

#include <memory>

namespace {

constexpr qint64 CHUNK = 256 * 1024;
// Written ahead of the peer at most, so that a generated body is never held whole.
constexpr qint64 AHEAD = 1024 * 1024;

QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

// What a real server answers to the login and the post-login requests.
QString ordinaryReturn(const QString &method)
{
    if (method == QLatin1String("loginTest") || method == QLatin1String("isSystemAdministrator"))
        return QStringLiteral("false");
    if (method == QLatin1String("getImplicitUserInterfacePermissionsAsXML"))
        return QStringLiteral("<permissions/>");
    return QStringLiteral("<list/>");
}

} // namespace

bool HostileServer::start()
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QObject::destroyed, this, [this, socket] { m_received.remove(socket); });
        }
    });
    reset();
    return m_server.listen(QHostAddress::LocalHost);
}

void HostileServer::reset()
{
    m_answers.clear();
    m_counts.clear();
    m_ports = Answer();
    m_ports.contentType = "text/plain";
    m_ports.body = "Production:{port}\nTrial:{port}\n";
}

QString HostileServer::serverText() const
{
    return host() + QLatin1Char(':') + QString::number(port());
}

QString HostileServer::webServiceUrl() const
{
    return QStringLiteral("http://") + serverText() + QStringLiteral("/axis/services/StorageWebService");
}

HostileServer::Answer HostileServer::raw(const QByteArray &answer)
{
    Answer canned;
    canned.raw = answer;
    return canned;
}

HostileServer::Answer HostileServer::soapReturn(const QString &text)
{
    return envelope("<ns1:callRemoteResponse xmlns:ns1=\"urn:x\"><callRemoteReturn "
                    "xsi:type=\"xsd:string\">"
                    + escaped(text) + "</callRemoteReturn></ns1:callRemoteResponse>");
}

HostileServer::Answer HostileServer::envelope(const QByteArray &body, int status)
{
    Answer answer;
    answer.status = status;
    answer.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soapenv:Envelope xmlns:soapenv="
                  "\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:xsd="
                  "\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi="
                  "\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>"
        + body + "</soapenv:Body></soapenv:Envelope>";
    return answer;
}

QByteArray HostileServer::nested(int depth, const QByteArray &name, const QByteArray &inner)
{
    const QByteArray open = '<' + name + '>';
    const QByteArray close = "</" + name + '>';
    QByteArray text;
    text.reserve((open.size() + close.size()) * depth + inner.size());
    for (int i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

void HostileServer::serve(QTcpSocket *socket)
{
    QByteArray &received = m_received[socket];
    received += socket->readAll();
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    static const QRegularExpression length(QStringLiteral("content-length:\\s*(\\d+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    const auto match = length.match(QString::fromLatin1(received.left(end)));
    if (received.size() < end + 4 + (match.hasMatch() ? match.captured(1).toLongLong() : 0))
        return;
    const QByteArray request = received;
    received.clear();
    send(socket, answerFor(request));
}

HostileServer::Answer HostileServer::answerFor(const QByteArray &request)
{
    if (request.startsWith("GET ") && request.contains("/VXImagingClient.ports")) {
        ++m_counts[QStringLiteral("ports")];
        Answer answer = m_ports;
        answer.body.replace("{port}", QByteArray::number(port()));
        return answer;
    }
    static const QRegularExpression methodPart(QStringLiteral("<method[^>]*>([^<]*)</method>"));
    static const QRegularExpression operation(QStringLiteral("<soapenv:Body><\\w+:(\\w+)"));
    const QString text = QString::fromUtf8(request);
    QRegularExpressionMatch match = methodPart.match(text);
    if (!match.hasMatch())
        match = operation.match(text);
    const QString method = match.hasMatch() ? match.captured(1) : QString();
    ++m_counts[method];
    return m_answers.contains(method) ? m_answers.value(method)
                                      : soapReturn(ordinaryReturn(method));
}

void HostileServer::send(QTcpSocket *socket, const Answer &answer)
{
    if (!answer.raw.isEmpty()) {
        socket->write(answer.raw);
        socket->disconnectFromHost();
        return;
    }
    const qint64 size = answer.generatedBytes > 0 ? answer.generatedBytes : answer.body.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\nContent-Type: "
        + answer.contentType + "\r\nConnection: close\r\n";
    if (answer.declareLength)
        head += "Content-Length: " + QByteArray::number(size) + "\r\n";
    socket->write(head + "\r\n");
    if (answer.generatedBytes <= 0) {
        socket->write(answer.body);
        socket->disconnectFromHost();
        return;
    }
    // The rest is written as the peer takes it.
    auto left = std::make_shared<qint64>(answer.generatedBytes);
    auto pump = [socket, left] {
        while (*left > 0 && socket->bytesToWrite() < AHEAD) {
            const qint64 chunk = qMin(CHUNK, *left);
            socket->write(QByteArray(chunk, 'x'));
            *left -= chunk;
        }
        if (*left == 0) {
            *left = -1;
            socket->disconnectFromHost();
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    pump();
}
