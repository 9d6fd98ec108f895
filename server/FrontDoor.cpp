#include "FrontDoor.h"

#include "ConnectionGate.h"
#include "DoorStream.h"
#include "ServerStop.h"

#include <openssl/ssl.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <type_traits>

namespace {

constexpr int kLingerMs = 500;
constexpr int kListenQueue = 1024;
constexpr size_t kLingerBytes = 1 << 20;

// What a peer beyond its address's share of connections is told before the connection closes.
const char kTooMany[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: 47\r\n\r\n"
    "Too many connections from this network address.";

void lingeringClose(int fd)
{
    // A peer still sending when its request was refused would get a reset that can discard the
    // answer before it is read: stop writing, take in what is on its way for a moment, then close.
    shutdown(fd, SHUT_WR);
    if (serverStop::requested()) {
        // No one waits for a stopping server's answers any more.
        close(fd);
        return;
    }
    char sink[16 * 1024];
    size_t drained = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLingerMs);
    while (drained < kLingerBytes) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, int(left)) <= 0) break;
        const ssize_t n = recv(fd, sink, sizeof sink, 0);
        if (n <= 0) break;
        drained += size_t(n);
    }
    close(fd);
}

// The TLS handshake within the head's deadline; nothing when it fails or takes too long.
SSL *acceptTls(SSL_CTX *ctx, int fd, int deadlineMs)
{
    SSL *ssl = SSL_new(ctx);
    if (!ssl) return nullptr;
    SSL_set_fd(ssl, fd);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    for (;;) {
        int rc = SSL_accept(ssl);
        if (rc == 1) return ssl;
        int error = SSL_get_error(ssl, rc);
        short events = error == SSL_ERROR_WANT_READ ? POLLIN : error == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd, events, 0};
        if (!events || left <= 0 || poll(&p, 1, int(left)) <= 0) {
            SSL_free(ssl);
            return nullptr;
        }
    }
}

// Set when the answer being written says "Connection: close": the connection ends after it,
// and what the peer still sends is never read as another request.
thread_local bool tCloseAfterAnswer = false;

struct ListenQueue {
    virtual ~ListenQueue() = default;
    virtual void widen() = 0;
};

// An httplib server (BASE is Server or SSLServer) whose connections are served by the door's
// own loop: admitted by the gate, read through a DoorStream, kept alive within the limits.
template <class Base>
class Guarded : public Base, public ListenQueue {
public:
    template <class... Args>
    explicit Guarded(const DoorLimits &limits, Args &&...args)
        : Base(std::forward<Args>(args)...), limits_(limits), gate_(limits.connectionsPerAddress, limits.maxConnections)
    {
        // A thread for each admitted connection; the gate keeps their number bounded.
        this->new_task_queue = [this] { return new ElasticPool(limits_.maxConnections + 16); };
        this->set_keep_alive_timeout(limits.keepAliveMs / 1000); // what answers announce
        this->set_keep_alive_max_count(limits.keepAliveRequests);
        this->set_post_routing_handler([](const httplib::Request &, httplib::Response &res) {
            tCloseAfterAnswer = res.get_header_value("Connection") == "close";
        });
    }

    void widen() override { ::listen(this->svr_sock_, kListenQueue); }

private:
    bool process_and_close_socket(int fd) override
    {
        auto ticket = gate_.admit(peerAddress(fd));
        if (!ticket) {
            if constexpr (!kTls) (void)!send(fd, kTooMany, sizeof kTooMany - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            close(fd);
            return false;
        }
        bool served = serveConnection(fd);
        lingeringClose(fd); // still counted against its address while it lingers
        return served;
    }

    bool serveConnection(int fd)
    {
        makeNonBlocking(fd);
        SSL *ssl = nullptr;
        if constexpr (kTls) {
            ssl = acceptTls(this->ssl_context(), fd, limits_.headMs);
            if (!ssl) return false;
        }
        DoorStream stream(fd, ssl, limits_);
        bool ok = true;
        for (size_t count = 1; this->svr_sock_ != INVALID_SOCKET; ++count) {
            if (count > 1 && !stream.awaitRequest()) break;
            stream.beginHead();
            const bool last = count >= this->keep_alive_max_count_;
            bool closed = false;
            tCloseAfterAnswer = false;
            ok = this->process_request(stream, last, closed, [&](httplib::Request &req) {
                stream.beginBody();
                if (ssl) req.ssl = ssl;
                // Answers go out uncompressed, as a Java SOAP engine's do by default: httplib
                // would compress every text answer with brotli at its slowest quality, some
                // 10 ms of CPU for each SOAP answer however small.
                req.headers.erase("Accept-Encoding");
            });
            if (stream.refused() && !stream.answered()) stream.answerRefusal(); // cut off before httplib could answer
            if (!ok || closed || last || stream.refused() || tCloseAfterAnswer) break;
        }
        if (ssl) {
            if (ok) SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        return ok;
    }

    static constexpr bool kTls = std::is_base_of_v<httplib::SSLServer, Base>;
    DoorLimits limits_;
    ConnectionGate gate_;
};

} // namespace

void widenListenQueue(httplib::Server &server)
{
    if (auto *queue = dynamic_cast<ListenQueue *>(&server)) queue->widen();
}

std::unique_ptr<httplib::Server> makeGuardedServer(const DoorLimits &limits, const std::string &tlsCert,
                                                   const std::string &tlsKey)
{
    if (tlsCert.empty()) return std::make_unique<Guarded<httplib::Server>>(limits);
    return std::make_unique<Guarded<httplib::SSLServer>>(limits, tlsCert.c_str(), tlsKey.c_str());
}
