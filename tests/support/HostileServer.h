// A small server inside the test that plays a broken or malicious document-imaging server: it
// answers the login as a real one would and anything else as the test tells it, per remote
// method (or SOAP operation) and for the environment ports file. Bodies can be generated while
// they are sent (hundreds of MiB without holding them), with or without a Content-Length.
//
//   HostileServer server;
//   QVERIFY(server.start());
//   server.answer("getBroadcastMessagesAsXML", HostileServer::soapReturn(deepXml));
//   server.answer("getVersion", HostileServer::Answer{.generatedBytes = 400 << 20});
//   server.answer("getIconsAsXML", HostileServer::soapReturn(HostileServer::iconList(20, png)));
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <atomic>

class QTcpSocket;

class HostileServer : public QObject
{
public:
    struct Answer
    {
        int status = 200;
        QByteArray contentType = "text/xml; charset=utf-8";
        QByteArray body;
        // When above 0: a body of this many bytes of 'x' instead, made while it is sent.
        qint64 generatedBytes = 0;
        // Without it the end of the body is the end of the connection.
        bool declareLength = true;
        // When set: the whole HTTP answer, status line and headers included, sent as it is.
        QByteArray raw;
        // When above 0: sent this long after the request arrived.
        int delayMs = 0;
    };

    bool start();
    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_server.serverPort(); }
    // "127.0.0.1:PORT"
    QString serverText() const;
    QString webServiceUrl() const;

    // The answer to every call of the remote method (the "method" part of callRemote and
    // callRemoteByteArray) or of a SOAP operation without one ("saveFile").
    void answer(const QString &method, const Answer &answer) { m_answers.insert(method, answer); }
    void answerPorts(const Answer &answer) { m_ports = answer; }
    int requestCount(const QString &method) const { return m_counts.value(method); }
    // The bytes of generated bodies written so far; may be read from any thread.
    qint64 generatedBytesSent() const { return m_generatedSent; }
    // The ordinary answers again, and no requests counted.
    void reset();

    // The bytes as the whole HTTP answer.
    static Answer raw(const QByteArray &answer);
    // A callRemote answer whose return is the text (escaped as XML text).
    static Answer soapReturn(const QString &text);
    // An envelope around the body's XML, as is.
    static Answer envelope(const QByteArray &body, int status = 200);
    // The text nested `depth` elements deep: <e><e>...text...</e></e>.
    static QByteArray nested(int depth, const QByteArray &name = "e", const QByteArray &inner = {});
    // A callRemote answer of `levels` SOAP arrays, each with two members that refer (href) to
    // the next one, the last holding a short text: a few KB whose references, followed one by
    // one, make 2^levels texts.
    static Answer multiRefChain(int levels);
    // A PNG file of width x height black RGB pixels: about a thousandth of its decoded size.
    static QByteArray blackPng(int width, int height);
    // An icon list (the answer text of "getIconsAsXML") of `count` icons with these bytes,
    // ids 1 to count.
    static QString iconList(int count, const QByteArray &image);

private:
    void serve(QTcpSocket *socket);
    void send(QTcpSocket *socket, const Answer &answer);
    Answer answerFor(const QByteArray &request);

    QTcpServer m_server;
    QHash<QString, Answer> m_answers;
    Answer m_ports;
    QHash<QString, int> m_counts;
    QHash<QTcpSocket *, QByteArray> m_received;
    std::atomic<qint64> m_generatedSent = 0;
};
