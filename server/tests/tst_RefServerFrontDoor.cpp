// Peers that hold connections without sending a request, or send it a byte at a time, and
// requests whose heads or forms are too large: the server drops or refuses them within seconds
// and keeps answering everyone else meanwhile, over HTTP and HTTPS.
#include "ServerProcess.h"

#include <QtTest>

#include <QTimer>

#include <openssl/ssl.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

namespace {

// Runs a server process for each data row and drives it from hand-made sockets beside an ordinary
// client. Peer opens a raw connection, sends without blocking and gathers the answer while it
// looks for the connection's end. The slow-peer test holds 64 of them, counts how many the server
// has closed and calls loginTest in between, so a reply there shows that held connections do not
// use the server up. The size tests build their requests with the helpers below, keep a generator
// per row name in requests_ and compare status and text with the row.
const char kServlet[] = "/axis/StorageServlet";
constexpr int kAttackers = 64;

// A connection the test drives by hand; it reads whatever the server answers. With TLS it
// completes the handshake first and then says nothing (the server's certificate unchecked).
class Peer {
public:
    // The source address lets one machine stand for many peers. A failed connection or handshake
    // leaves fd_ at -1, which connected() reports.
    Peer(int port, const std::string &source, bool tls = false) : fd_(connectFrom(source.c_str(), port))
    {
        if (!tls || fd_ < 0) return;
        // Created by the first TLS peer and shared by the later ones; it lives until the process
        // ends.
        static SSL_CTX *context = SSL_CTX_new(TLS_client_method());
        ssl_ = SSL_new(context);
        SSL_set_fd(ssl_, fd_);
        if (SSL_connect(ssl_) != 1) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Peer()
    {
        // SSL_set_fd does not hand over the descriptor, so freeing ssl_ leaves it open and the
        // close below is needed as well.
        if (ssl_) SSL_free(ssl_);
        if (fd_ >= 0) close(fd_);
    }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    bool connected() const { return fd_ >= 0; }
    // MSG_DONTWAIT keeps a full socket buffer from stalling the test, and MSG_NOSIGNAL keeps a
    // closed connection from raising SIGPIPE. The result is dropped because closedByServer() is
    // what finds the end of the connection.
    void send(const std::string &bytes) { if (!closed_) (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT); }
    // Whether the server has ended the connection; what it answered first is kept.
    bool closedByServer()
    {
        // The zero timeout makes this a look, not a wait: it takes what has arrived and stops when
        // there is no more. Over TLS the bytes are kept as they came, still encrypted.
        for (pollfd p{fd_, POLLIN, 0}; !closed_ && poll(&p, 1, 0) > 0;) {
            char buffer[4096];
            ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            // poll has reported the socket ready, so 0 is an orderly end and a negative result a
            // broken connection. Both count as closed, and closed_ is not reset.
            if (n <= 0) closed_ = true;
            else received_.append(buffer, size_t(n));
        }
        return closed_;
    }
    const std::string &received() const { return received_; }

private:
    int fd_;
    SSL *ssl_ = nullptr;
    bool closed_ = false;
    std::string received_;
};

std::string headers(size_t count, size_t valueBytes)
{
    std::string out;
    // A line is name, value and line end: headers(1, 8000) gives 12 + 8000 + 2 = 8014 bytes.
    for (size_t i = 0; i < count; ++i) out += "X-Filler-" + std::to_string(i) + ": " + std::string(valueBytes, 'a') + "\r\n";
    return out;
}

std::string multipart(size_t fields, size_t valueBytes)
{
    const std::string boundary = "frontDoorBoundary";
    std::string body;
    for (size_t i = 0; i < fields; ++i)
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"field" + std::to_string(i) + "\"\r\n\r\n"
                + std::string(valueBytes, 'v') + "\r\n";
    body += "--" + boundary + "--\r\n";
    // The body is complete by now because Content-Length needs its size.
    return std::string("POST ") + kServlet + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" + boundary
           + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string formEncoded(size_t fields)
{
    std::string body = "operation=getVersion";
    // Counting starts at 1 because operation is a field too: formEncoded(65) holds operation and
    // f1 to f64.
    for (size_t i = 1; i < fields; ++i) body += "&f" + std::to_string(i) + "=x";
    return std::string("POST ") + kServlet + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

} // namespace

class tst_RefServerFrontDoor : public QObject {
    Q_OBJECT
    QTemporaryDir certs;
    // Initialised from certs, so it must stay declared after it.
    QString certDir = certs.path();

private slots:
    void initTestCase()
    {
        // OpenSSL writes to sockets without MSG_NOSIGNAL, so a connection closed by the server
        // could otherwise end the test process.
        std::signal(SIGPIPE, SIG_IGN);
        int code = -1;
        ServerProcess::run({"cert", "--out", certDir}, &code);
        QCOMPARE(code, 0);
    }

    void slowPeersAreDroppedWhileOthersAreServed_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QString>("attack"); // idle, head (one byte at a time), body, or silence after a TLS handshake
        QTest::addColumn<int>("addresses");  // the attackers' network addresses
        QTest::newRow("idle connections") << false << "idle" << kAttackers;
        QTest::newRow("heads sent a byte at a time") << false << "head" << kAttackers;
        QTest::newRow("bodies sent a byte at a time") << false << "body" << kAttackers;
        QTest::newRow("idle connections from one address") << false << "idle" << 1;
        QTest::newRow("idle connections over HTTPS") << true << "idle" << kAttackers;
        QTest::newRow("TLS handshakes sent a byte at a time") << true << "head" << kAttackers;
        QTest::newRow("silence after the TLS handshake") << true << "handshake" << kAttackers;
    }

    void slowPeersAreDroppedWhileOthersAreServed()
    {
        QFETCH(bool, tls);
        QFETCH(QString, attack);
        QFETCH(int, addresses);
        ServerProcess server;
        // Long enough for 64 handshakes to be made one after another on a busy machine.
        QStringList arguments{"--request-timeout", tls ? "3" : "2"};
        if (tls) arguments << "--tls-cert" << certDir + "/refserver.crt" << "--tls-key" << certDir + "/refserver.key";
        QVERIFY(server.start(arguments));
        // Each call on a connection of its own, as a new peer would make it.
        auto loginTest = [&] {
            std::unique_ptr<httplib::Client> client;
            if (tls) {
                client = std::make_unique<httplib::Client>("https://127.0.0.1:" + std::to_string(server.port()));
                // The server's own certificate is the client's trust anchor, so verification stays
                // on and a call counts only if the expected certificate was shown.
                client->set_ca_cert_path((certDir + "/refserver.crt").toStdString().c_str());
                client->enable_server_certificate_verification(true);
            } else {
                client = std::make_unique<httplib::Client>("127.0.0.1", server.port());
            }
            // A server that is stuck on the held peers makes the call end as "no answer" instead
            // of hanging the test.
            client->set_connection_timeout(5);
            client->set_read_timeout(5);
            return callRemote(*client, "loginTest").value_or("no answer");
        };
        QCOMPARE(loginTest(), std::string("true")); // its login checked once before the attack

        std::vector<std::unique_ptr<Peer>> attackers;
        for (int i = 0; i < kAttackers; ++i) {
            // With 64 addresses the last octets run from 2 to 65; with one address i % 1 is 0 and
            // all peers share octet 2. The ordinary client uses neither, so it does not draw on
            // their share.
            attackers.push_back(std::make_unique<Peer>(server.port(), "127.0.0." + std::to_string(2 + i % addresses), attack == "handshake"));
            QVERIFY(attackers.back()->connected());
        }
        // The TLS bytes include zeros, so the length 11 is given explicitly. The HTTP text has no
        // blank line, so repeating it never completes a head.
        const std::string dribble = tls ? std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11)
                                        : "POST /axis/services/StorageWebService HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (attack == "body")
            for (auto &a : attackers)
                a->send("POST /axis/StorageServlet HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                        "Content-Length: 100000\r\n\r\n");
        size_t sent = 0;
        QTimer dribbler;
        // Runs only while the event loop does, as in the QTRY waits; loginTest() blocks it. At one
        // byte per 100 ms, a body of 100000 bytes would take 10,000 seconds.
        connect(&dribbler, &QTimer::timeout, this, [&] {
            for (auto &a : attackers) a->send(attack == "body" ? std::string("x") : dribble.substr(sent % dribble.size(), 1));
            ++sent;
        });
        if (attack == "head" || attack == "body") dribbler.start(100);

        // One address holds only its share; the rest are turned away at once.
        const int refusedAtOnce = addresses == 1 ? kAttackers - 32 : 0;
        // Counting also drains the sockets, which is how received() comes to hold the answers
        // checked below.
        auto closed = [&] {
            return int(std::count_if(attackers.begin(), attackers.end(), [](auto &a) { return a->closedByServer(); }));
        };
        QTRY_COMPARE_WITH_TIMEOUT(closed(), refusedAtOnce, 500);

        // Someone else is answered while the attackers are still held.
        QCOMPARE(loginTest(), std::string("true"));
        // An unchanged count shows that the login was answered while the others were still
        // connected, not after they had timed out.
        QCOMPARE(closed(), refusedAtOnce);

        // Then every one of them is dropped within seconds, told why when it spoke plain HTTP.
        QTRY_COMPARE_WITH_TIMEOUT(closed(), kAttackers, 8000);
        if (!tls)
            for (int i = 0; i < kAttackers; ++i) {
                // A peer over its address's share reads the connection message; one that ran out
                // of time reads a 408, even if it never sent a byte.
                const std::string &answer = attackers[size_t(i)]->received();
                const bool turnedAway = answer.find("Too many connections") != std::string::npos;
                QVERIFY2(turnedAway || answer.rfind("HTTP/1.1 408", 0) == 0, answer.c_str());
            }
        QCOMPARE(loginTest(), std::string("true"));
    }

    void oversizedHeadsAndFormsAreRefused_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        const std::string get = "GET /VXImagingClient.ports HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        auto row = [&](const char *name, std::function<std::string()> generator, int status, const QString &text) {
            QTest::newRow(name) << status << text;
            // The generator goes into a map under the row's name, and the test finds it again
            // through currentDataTag(). Row names must therefore be unique.
            requests_[name] = std::move(generator);
        };
        row("50,000 headers of 8 KiB", pieces(get, headers(1, 8000), 50000, "\r\n"), 431, "request head is larger");
        row("one header of 1 MiB", pieces(get + "X-Long: ", std::string(64 * 1024, 'a'), 16, "\r\n\r\n"), 431, "request head is larger");
        row("a request line of 1 MiB", pieces("GET /", std::string(64 * 1024, 'a'), 16, " HTTP/1.1\r\n\r\n"), 431, "request head is larger");
        // The Host line in get counts too: 1 + 100 = 101, one more than is read.
        row("101 headers", pieces(get + headers(100, 10), "", 0, "\r\n"), 431, "request head is larger");
        // Host, 98 fillers and Connection make exactly 100, the largest number still answered
        // normally.
        row("100 headers are read", pieces(get + headers(98, 10) + "Connection: close\r\n", "", 0, "\r\n"), 200, "Production:");
        row("65 form parts", pieces(multipart(65, 10), "", 0, ""), 413, "more than 64 parts");
        row("2 MiB of text fields", pieces(multipart(2, 1 << 20), "", 0, ""), 413, "bytes of text");
        row("65 form-encoded fields", pieces(formEncoded(65), "", 0, ""), 413, "more than 64 fields");
    }

    void oversizedHeadsAndFormsAreRefused()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        ServerProcess server;
        QVERIFY(server.start());
        const std::string reply = streamExchange(server.port(), requests_.at(QTest::currentDataTag()));
        QVERIFY2(reply.rfind("HTTP/1.1 " + std::to_string(status), 0) == 0, reply.substr(0, 300).c_str());
        QVERIFY2(QString::fromStdString(reply).contains(text), reply.substr(0, 300).c_str());
        // A new client asks after the refusal, so the row also fails if the request was refused
        // but the server stopped answering.
        QCOMPARE(callRemote(*server.client(), "loginTest").value_or("no answer"), std::string("true"));
    }

private:
    std::map<std::string, std::function<std::string()>> requests_;
};

QTEST_GUILESS_MAIN(tst_RefServerFrontDoor)
#include "tst_RefServerFrontDoor.moc"
