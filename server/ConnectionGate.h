// How many connections the server holds: at most so many from one network address and so many
// in all, each on a thread of its own that is made when needed and kept a while for the next.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

class ConnectionGate {
public:
    ConnectionGate(size_t perAddress, size_t total) : perAddress_(perAddress), total_(total) {}

    // Holds one admitted connection's place until it is destroyed.
    class Ticket {
    public:
        Ticket(ConnectionGate &gate, std::string address) : gate_(&gate), address_(std::move(address)) {}
        Ticket(Ticket &&other) noexcept : gate_(std::exchange(other.gate_, nullptr)), address_(std::move(other.address_)) {}
        Ticket(const Ticket &) = delete;
        Ticket &operator=(const Ticket &) = delete;
        Ticket &operator=(Ticket &&) = delete;
        ~Ticket() { if (gate_) gate_->release(address_); }

    private:
        ConnectionGate *gate_;
        std::string address_;
    };

    // A place for a new connection from ADDRESS, or nothing when it or the server holds its most.
    std::optional<Ticket> admit(const std::string &address);

private:
    void release(const std::string &address);

    std::mutex mutex_;
    std::map<std::string, size_t> byAddress_;
    size_t open_ = 0;
    size_t perAddress_;
    size_t total_;
};

// httplib's task queue with a thread for every job, up to MAXTHREADS at once (jobs beyond it
// wait); a thread idle for a while ends.
class ElasticPool : public httplib::TaskQueue {
public:
    explicit ElasticPool(size_t maxThreads) : maxThreads_(maxThreads) {}
    void enqueue(std::function<void()> job) override;
    void shutdown() override; // waits until every job has ended

private:
    void spawn(); // with the lock held
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable ended_;
    std::deque<std::function<void()>> jobs_;
    size_t threads_ = 0;
    size_t idle_ = 0;
    size_t maxThreads_;
    bool stopping_ = false;
};
