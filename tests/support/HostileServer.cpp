/*
 * Plays an HTTP and SOAP server on the loopback address whose answers a test can replace. Bytes
 * from a connection collect in m_received until serve() has a whole request; answerFor() then
 * picks the canned or ordinary answer and send() writes it, at once or after a delay. The static
 * builders make the answers: envelopes, deep nesting, reference chains, and images that are small
 * until they are decoded. One answer is sent per connection, which is closed afterwards. The
 * sockets are served by signals, so the event loop of this object's thread must run.
 */
#include "HostileServer.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <zlib.h>

#include <memory>

namespace {

// Size of one written piece of a generated body. With AHEAD at 1 MiB, four such pieces fill an
// empty write buffer.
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
    // A method not named here gets an empty list, so a login can go on without the test preparing
    // an answer for it.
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
        // One newConnection signal can stand for several waiting connections, hence the loop until
        // none is left.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // The buffers are keyed by socket address. Without this removal a later socket at the
            // same address would start with the old one's bytes.
            connect(socket, &QObject::destroyed, this, [this, socket] { m_received.remove(socket); });
        }
    });
    // Done before listening, so that the ports answer is in place for the first request. listen()
    // is given no port, so the system picks a free one and port() tells which.
    reset();
    return m_server.listen(QHostAddress::LocalHost);
}

void HostileServer::reset()
{
    // The total of generated bytes is left alone and runs on across resets, so a test that wants
    // one answer's share has to take a difference.
    m_answers.clear();
    m_counts.clear();
    m_ports = Answer();
    m_ports.contentType = "text/plain";
    // {port} stays in the stored text and is filled in by answerFor() for each request, since the
    // port is not known until the server listens.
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
    // Escaping makes XML passed as the text arrive as a string value and not as elements of the
    // envelope.
    return envelope("<ns1:callRemoteResponse xmlns:ns1=\"urn:x\"><callRemoteReturn "
                    "xsi:type=\"xsd:string\">"
                    + escaped(text) + "</callRemoteReturn></ns1:callRemoteResponse>");
}

HostileServer::Answer HostileServer::envelope(const QByteArray &body, int status)
{
    Answer answer;
    answer.status = status;
    // The xsd, xsi and soapenc prefixes are declared here, so bodies can use them without
    // declaring them; ns1 is left to the body.
    answer.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soapenv:Envelope xmlns:soapenv="
                  "\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:xsd="
                  "\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi="
                  "\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:soapenc="
                  "\"http://schemas.xmlsoap.org/soap/encoding/\"><soapenv:Body>"
        + body + "</soapenv:Body></soapenv:Envelope>";
    return answer;
}

QByteArray HostileServer::nested(int depth, const QByteArray &name, const QByteArray &inner)
{
    const QByteArray open = '<' + name + '>';
    const QByteArray close = "</" + name + '>';
    QByteArray text;
    // The exact final size: depth 3 with name "e" and text "x" takes (3 + 4) * 3 + 1 = 22 bytes.
    text.reserve((open.size() + close.size()) * depth + inner.size());
    for (int i = 0; i < depth; ++i)
        text += open;
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

HostileServer::Answer HostileServer::multiRefChain(int levels)
{
    QByteArray body = "<ns1:callRemoteResponse xmlns:ns1=\"urn:x\"><callRemoteReturn href=\"#a0\"/>"
                      "</ns1:callRemoteResponse>";
    // With levels = 2, a0 refers twice to a1, a1 twice to a2, and a2 is the text: three multiRef
    // elements that expand to four texts. With 0 the loop is skipped and a0 is the text itself.
    for (int level = 0; level < levels; ++level) {
        const QByteArray next = "#a" + QByteArray::number(level + 1);
        body += "<multiRef id=\"a" + QByteArray::number(level)
            + "\" soapenc:root=\"0\" xsi:type=\"soapenc:Array\" soapenc:arrayType="
              "\"xsd:anyType[2]\"><item href=\""
            + next + "\"/><item href=\"" + next + "\"/></multiRef>";
    }
    body += "<multiRef id=\"a" + QByteArray::number(levels)
        + "\" soapenc:root=\"0\" xsi:type=\"xsd:string\">x</multiRef>";
    return envelope(body);
}

namespace {

// Appends a PNG chunk: big-endian length, type, data, CRC. The length counts the data alone, while
// the CRC covers type and data, which is why the two are joined first.
void appendChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    uchar length[4];
    qToBigEndian(quint32(data.size()), length);
    png.append(reinterpret_cast<const char *>(length), 4);
    const QByteArray typed = QByteArray(type) + data;
    png += typed;
    uchar crc[4];
    qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef *>(typed.constData()),
                               uInt(typed.size()))),
                 crc);
    png.append(reinterpret_cast<const char *>(crc), 4);
}

} // namespace

QByteArray HostileServer::blackPng(int width, int height)
{
    // Width and height fill the first eight bytes, big-endian; the last three stay zero, which
    // selects the standard compression and filtering and no interlacing.
    QByteArray header(13, '\0');
    qToBigEndian(quint32(width), header.data());
    qToBigEndian(quint32(height), header.data() + 4);
    header[8] = 8; // bits per sample
    header[9] = 2; // RGB
    // Every row is its filter byte and its pixels, all zero: compressed a piece at a time, so
    // that the decoded size is never held.
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    const QByteArray zeros(64 * 1024, '\0');
    QByteArray compressed;
    char out[64 * 1024];
    // Bytes before compression: 2 x 2 pixels give 2 * (1 + 6) = 14. The casts come before the
    // multiplication so that large images do not overflow int.
    qint64 left = qint64(height) * (1 + qint64(width) * 3);
    int flush = Z_NO_FLUSH;
    do {
        const qint64 piece = qMin(left, qint64(zeros.size()));
        left -= piece;
        // The last piece has to carry Z_FINISH, or the stream would lack its end and checksum. A
        // height of 0 finishes at once with an empty piece.
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        // The same block of zeros is the input each time. deflate() does not write to its input,
        // so casting the const away changes nothing.
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        stream.avail_in = uInt(piece);
        // A full output buffer means there may be more to come; input is used up once deflate()
        // leaves room in it.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(out);
            stream.avail_out = sizeof(out);
            deflate(&stream, flush);
            compressed.append(out, qsizetype(sizeof(out) - stream.avail_out));
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", compressed);
    appendChunk(png, "IEND", {});
    return png;
}

QString HostileServer::iconList(int count, const QByteArray &image)
{
    const QString base64 = QString::fromLatin1(image.toBase64());
    QString list = QStringLiteral("<icons>");
    for (int id = 1; id <= count; ++id) {
        list += QStringLiteral("<icon><name>icon%1</name><iconBytes>").arg(id) + base64
            + QStringLiteral("</iconBytes><id><value>%1</value></id></icon>").arg(id);
    }
    return list + QStringLiteral("</icons>");
}

void HostileServer::serve(QTcpSocket *socket)
{
    // A request may arrive over several readyRead signals, so the bytes are kept between calls
    // until the headers and the body are complete.
    QByteArray &received = m_received[socket];
    received += socket->readAll();
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    static const QRegularExpression length(QStringLiteral("content-length:\\s*(\\d+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    const auto match = length.match(QString::fromLatin1(received.left(end)));
    // With the blank line found at 100 and a Content-Length of 50, 100 + 4 + 50 = 154 bytes are
    // needed. Without that header the body counts as empty.
    if (received.size() < end + 4 + (match.hasMatch() ? match.captured(1).toLongLong() : 0))
        return;
    const QByteArray request = received;
    received.clear();
    const Answer answer = answerFor(request);
    if (answer.delayMs <= 0) {
        send(socket, answer);
        return;
    }
    // The socket is the timer's context, so the answer is dropped if the peer's disconnection
    // deletes the socket first.
    QTimer::singleShot(answer.delayMs, socket, [this, socket, answer] { send(socket, answer); });
}

HostileServer::Answer HostileServer::answerFor(const QByteArray &request)
{
    if (request.startsWith("GET ") && request.contains("/VXImagingClient.ports")) {
        ++m_counts[QStringLiteral("ports")];
        // A copy, so that the stored answer keeps its placeholder.
        Answer answer = m_ports;
        answer.body.replace("{port}", QByteArray::number(port()));
        return answer;
    }
    static const QRegularExpression methodPart(QStringLiteral("<method[^>]*>([^<]*)</method>"));
    static const QRegularExpression operation(QStringLiteral("<soapenv:Body><\\w+:(\\w+)"));
    const QString text = QString::fromUtf8(request);
    // The method element wins, because calls through callRemote share one operation name. Without
    // it the operation counts: "<soapenv:Body><ns1:saveFile" gives "saveFile". If neither matches,
    // the request is counted under the empty name.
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
    // A raw answer overrides the other fields except the delay. disconnectFromHost() closes after
    // the pending bytes have been written.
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
    // The connected copy of this lambda and the direct call below share the counter through the
    // pointer, which also keeps it alive after send() returns.
    auto pump = [this, socket, left] {
        while (*left > 0 && socket->bytesToWrite() < AHEAD) {
            const qint64 chunk = qMin(CHUNK, *left);
            socket->write(QByteArray(chunk, 'x'));
            *left -= chunk;
            // Counts what was handed to the socket, which can run ahead of what the peer has read.
            m_generatedSent += chunk;
        }
        // bytesWritten still fires while the buffer drains; the -1 keeps those calls from writing
        // or closing again.
        if (*left == 0) {
            *left = -1;
            socket->disconnectFromHost();
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    pump();
}
