// The stream one connection's requests are read through (plain or TLS, on a non-blocking
// socket): the whole head within a deadline and within a size, the body at a minimum rate once
// its grace has passed, answers written within a time-out.
#pragma once

#include "FrontDoor.h"

#include <openssl/ssl.h>

#include <chrono>
#include <string>
#include <vector>

// The numeric address of the peer of socket FD.
std::string peerAddress(int fd);
void makeNonBlocking(int fd);

class DoorStream : public httplib::Stream {
public:
    // Its waits end when the server stops (ServerStop): at once between requests, else after
    // the stop's grace.
    DoorStream(int fd, SSL *ssl, const DoorLimits &limits);

    // Waits, within the keep-alive time, for the next request to begin; false when none came.
    bool awaitRequest();
    // A request's head begins now (its deadline counts from here), then its body.
    void beginHead();
    void beginBody();
    // The request was cut off (too slow or too large): the connection ends after the answer.
    bool refused() const { return refusal_ != nullptr; }
    // Whether anything of an answer was written since the head began.
    bool answered() const { return written_ > 0; }
    // Answers the refusal itself, for a request cut off before its request line was whole.
    void answerRefusal();

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char *ptr, size_t size) override;
    ssize_t write(const char *ptr, size_t size) override;
    void get_remote_ip_and_port(std::string &ip, int &port) const override;
    void get_local_ip_and_port(std::string &ip, int &port) const override;
    int socket() const override { return fd_; }

private:
    using Clock = std::chrono::steady_clock;
    enum class Phase { Head, Body };

    // Fills the buffer from the peer; the bytes read, 0 at its end, -1 on failure or time-out.
    ssize_t fill();
    // One read from the socket or TLS; when it would block, WAIT holds the events to wait for.
    ssize_t receive(char *into, size_t size, short &wait);
    // How long the peer may still keep us waiting for its next bytes, in milliseconds.
    long long readBudgetMs() const;
    // Waits for EVENTS for at most MS milliseconds, adding the time to the body's waiting;
    // false when the time passed or the server stops.
    bool waitFor(short events, long long ms);
    ssize_t refuse(const StreamRefusal &why);

    int fd_;
    SSL *ssl_;
    DoorLimits limits_;
    std::vector<char> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
    Phase phase_ = Phase::Head;
    Clock::time_point headDeadline_;
    size_t headBytes_ = 0;
    size_t headLines_ = 0;
    long long bodyWaitedMs_ = 0;
    size_t bodyBytes_ = 0;
    const StreamRefusal *refusal_ = nullptr;
    size_t written_ = 0;
};
