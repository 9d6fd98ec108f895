/*
 * Moves bytes between one non-blocking socket, plain or TLS, and the code that parses requests and
 * writes answers, giving each wait a time limit. Reads are served from a buffer: when it is empty,
 * fill takes more through receive and waits as long as readBudgetMs allows. Call beginHead before
 * each request and beginBody once its head is parsed, because the phase decides which limits
 * apply. A broken limit is kept as a refusal, and reads then fail until the next beginHead.
 */
#include "DoorStream.h"

#include "ServerStop.h"

#include <openssl/err.h>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

const StreamRefusal kHeadTooSlow{408, "The request head did not arrive in time."};
const StreamRefusal kHeadTooLarge{431, "The request head is larger than the server accepts."};
const StreamRefusal kBodyTooSlow{408, "The request body arrived too slowly."};

// Points at one of the constants above, so it cannot dangle. refuse sets it and beginHead resets
// it, which lets currentRefusal answer for the request on this thread without having the stream.
thread_local const StreamRefusal *tRefusal = nullptr;

// Waits are cut into slices this long so that a stopping server is noticed.
constexpr long long kSliceMs = 100;

// Polls FD for EVENTS for at most MS milliseconds, a slice at a time: once the server stops, an
// idle wait (between two requests) ends at once and any other within the stop's grace. Adds
// the time waited to WAITEDMS. True when the socket is ready.
bool pollWithinStop(int fd, short events, long long ms, bool idle, long long &waitedMs)
{
    for (;;) {
        if (serverStop::requested()) {
            if (idle) return false;
            // Done again on each turn, so a wait already under way when the stop comes also ends
            // with the grace.
            ms = std::min(ms, serverStop::graceLeftMs());
        }
        if (ms <= 0) return false;
        const long long slice = std::min(ms, kSliceMs);
        const auto start = std::chrono::steady_clock::now();
        pollfd p{fd, events, 0};
        const int ready = poll(&p, 1, int(slice));
        const long long waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        waitedMs += waited;
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
        // A poll that timed out costs at least its whole slice: if 99.9 ms is measured as 99, 100
        // is still taken off. An interrupted poll costs just the time measured and is tried again.
        ms -= std::max(waited, ready == 0 ? slice : 0);
    }
}

// On failure ip and port keep the values they came with, which is why peerAddress then returns an
// empty string.
void endpoint(int fd, bool peer, std::string &ip, int &port)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    auto *a = reinterpret_cast<sockaddr *>(&address);
    if ((peer ? getpeername(fd, a, &size) : getsockname(fd, a, &size)) != 0) return;
    char host[NI_MAXHOST] = {}, service[NI_MAXSERV] = {};
    if (getnameinfo(a, size, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) return;
    ip = host;
    port = std::atoi(service);
}

} // namespace

std::optional<StreamRefusal> currentRefusal()
{
    if (!tRefusal) return std::nullopt;
    return *tRefusal;
}

std::string peerAddress(int fd)
{
    std::string ip;
    int port = 0;
    endpoint(fd, true, ip, port);
    return ip;
}

void makeNonBlocking(int fd)
{
    // The flags already set are kept. receive and write need calls that return at once, as a
    // blocking one would outlast the time limits.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

DoorStream::DoorStream(int fd, SSL *ssl, const DoorLimits &limits)
    : fd_(fd), ssl_(ssl), limits_(limits), buffer_(64 * 1024)
{
}

bool DoorStream::awaitRequest()
{
    // The next request may already be in the buffer or decrypted inside TLS. poll sees neither, so
    // waiting on the socket could time out with a request at hand.
    if (begin_ < end_ || (ssl_ && SSL_pending(ssl_) > 0)) return true;
    phase_ = Phase::Head; // the idle time is not the body's
    long long waited = 0;
    return pollWithinStop(fd_, POLLIN, limits_.keepAliveMs, true, waited);
}

// Bytes left in the buffer stay, as they may be the start of this request.
void DoorStream::beginHead()
{
    phase_ = Phase::Head;
    headDeadline_ = Clock::now() + std::chrono::milliseconds(limits_.headMs);
    headBytes_ = 0;
    headLines_ = 0;
    refusal_ = nullptr;
    tRefusal = nullptr;
    written_ = 0;
}

// refusal_ must be set, as it is read without a check.
void DoorStream::answerRefusal()
{
    const std::string text = refusal_->text;
    const std::string answer = "HTTP/1.1 " + std::to_string(refusal_->status) + (refusal_->status == 408 ? " Request Timeout" : " Request Header Fields Too Large")
                               + "\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " + std::to_string(text.size())
                               + "\r\n\r\n" + text;
    // write may take just a part of the text, so the rest is offered again until all is sent or a
    // write fails.
    for (size_t sent = 0; sent < answer.size();) {
        const ssize_t n = write(answer.data() + sent, answer.size() - sent);
        if (n <= 0) return;
        sent += size_t(n);
    }
}

void DoorStream::beginBody()
{
    phase_ = Phase::Body;
    bodyWaitedMs_ = 0;
    bodyBytes_ = end_ - begin_; // what came with the head
}

bool DoorStream::is_readable() const
{
    if (begin_ < end_ || (ssl_ && SSL_pending(ssl_) > 0)) return true;
    pollfd p{fd_, POLLIN, 0};
    // A zero time-out makes this a look and not a wait. A peer that hung up also counts as
    // readable, and the next read reports the end.
    return poll(&p, 1, 0) > 0;
}

bool DoorStream::is_writable() const
{
    long long waited = 0;
    return pollWithinStop(fd_, POLLOUT, limits_.writeMs, false, waited);
}

// The address of the reason is kept, so it must outlive the stream, as the constants above do.
ssize_t DoorStream::refuse(const StreamRefusal &why)
{
    refusal_ = &why;
    tRefusal = &why;
    return -1;
}

long long DoorStream::readBudgetMs() const
{
    if (phase_ == Phase::Head)
        return std::chrono::duration_cast<std::chrono::milliseconds>(headDeadline_ - Clock::now()).count();
    // The grace, and a second more for every bodyMinBytesPerSecond the peer sent.
    const long long earned = limits_.bodyMinBytesPerSecond
                                 ? (long long)(bodyBytes_ / limits_.bodyMinBytesPerSecond) * 1000
                                 : LLONG_MAX / 2;
    // With a grace of 10000 ms, a minimum of 1000 bytes a second and 5500 bytes received, 5 whole
    // seconds are earned, which allows 15000 ms less the time already waited. Without a minimum
    // rate the earned time is half of LLONG_MAX, so that adding the grace does not overflow.
    return limits_.bodyGraceMs + earned - bodyWaitedMs_;
}

bool DoorStream::waitFor(short events, long long ms)
{
    long long waited = 0;
    const bool ready = pollWithinStop(fd_, events, ms, false, waited);
    // Time the server spends handling the bytes is not counted against the peer.
    if (phase_ == Phase::Body) bodyWaitedMs_ += waited;
    return ready;
}

ssize_t DoorStream::receive(char *into, size_t size, short &wait)
{
    wait = 0;
    if (!ssl_) {
        ssize_t n = recv(fd_, into, size, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) wait = POLLIN;
        return n;
    }
    // SSL_get_error also looks at this thread's error queue, where an old entry could make a read
    // that merely has to wait look failed.
    ERR_clear_error();
    int n = SSL_read(ssl_, into, int(std::min<size_t>(size, INT_MAX)));
    if (n > 0) return n;
    switch (SSL_get_error(ssl_, n)) {
    case SSL_ERROR_WANT_READ: wait = POLLIN; return -1;
    // TLS may have to send something of its own before it can read on, so a read can wait for the
    // socket to become writable.
    case SSL_ERROR_WANT_WRITE: wait = POLLOUT; return -1;
    case SSL_ERROR_ZERO_RETURN: return 0;
    default: return -1;
    }
}

ssize_t DoorStream::fill()
{
    // The buffer is overwritten from its start, so call this when everything in it has been handed
    // out, as read does.
    begin_ = end_ = 0;
    for (;;) {
        short wait = 0;
        const ssize_t n = receive(buffer_.data(), buffer_.size(), wait);
        if (n > 0) {
            end_ = size_t(n);
            if (phase_ == Phase::Body) bodyBytes_ += size_t(n);
            return n;
        }
        if (!wait) return n;
        // The end of a stopping server's grace also arrives here, and is refused as too slow.
        if (!waitFor(wait, readBudgetMs())) return refuse(phase_ == Phase::Head ? kHeadTooSlow : kBodyTooSlow);
    }
}

ssize_t DoorStream::read(char *ptr, size_t size)
{
    if (refusal_) return -1;
    if (begin_ == end_) {
        const ssize_t n = fill();
        if (n <= 0) return n;
    }
    const size_t n = std::min(size, end_ - begin_);
    const char *from = buffer_.data() + begin_;
    // Bytes are counted as they are handed out, so body bytes still in the buffer do not count
    // toward the head. With maxHeaderLines at 100, 102 line ends pass and the 103rd is refused.
    if (phase_ == Phase::Head) {
        headBytes_ += n;
        headLines_ += size_t(std::count(from, from + n, '\n'));
        // Besides the headers, the request line and the empty line that ends the head.
        if (headBytes_ > limits_.maxHeadBytes || headLines_ > limits_.maxHeaderLines + 2) return refuse(kHeadTooLarge);
    }
    std::memcpy(ptr, from, n);
    begin_ += n;
    return ssize_t(n);
}

ssize_t DoorStream::write(const char *ptr, size_t size)
{
    for (;;) {
        short wait = 0;
        if (!ssl_) {
            // MSG_NOSIGNAL makes a vanished peer an ordinary error; otherwise SIGPIPE would by
            // default end the process.
            const ssize_t n = send(fd_, ptr, size, MSG_NOSIGNAL);
            if (n >= 0) {
                written_ += size_t(n);
                return n;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) wait = POLLOUT;
        } else {
            ERR_clear_error();
            // After a wait the loop repeats the call with the same pointer and size, as OpenSSL by
            // default requires of a retried write.
            const int n = SSL_write(ssl_, ptr, int(std::min<size_t>(size, INT_MAX)));
            if (n > 0) {
                written_ += size_t(n);
                return n;
            }
            const int error = SSL_get_error(ssl_, n);
            wait = error == SSL_ERROR_WANT_WRITE ? POLLOUT : error == SSL_ERROR_WANT_READ ? POLLIN : 0;
        }
        long long waited = 0;
        // Each wait gets the full writeMs, so the limit is on a stall and not on the whole answer.
        if (!wait || !pollWithinStop(fd_, wait, limits_.writeMs, false, waited)) return -1;
    }
}

void DoorStream::get_remote_ip_and_port(std::string &ip, int &port) const { endpoint(fd_, true, ip, port); }

void DoorStream::get_local_ip_and_port(std::string &ip, int &port) const { endpoint(fd_, false, ip, port); }
