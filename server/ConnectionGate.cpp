#include "ConnectionGate.h"

#include <chrono>
#include <thread>

std::optional<ConnectionGate::Ticket> ConnectionGate::admit(const std::string &address)
{
    std::lock_guard lock(mutex_);
    size_t &mine = byAddress_[address];
    if (mine >= perAddress_ || open_ >= total_) {
        if (mine == 0) byAddress_.erase(address);
        return std::nullopt;
    }
    ++mine;
    ++open_;
    return Ticket(*this, address);
}

void ConnectionGate::release(const std::string &address)
{
    std::lock_guard lock(mutex_);
    auto it = byAddress_.find(address);
    if (it != byAddress_.end() && --it->second == 0) byAddress_.erase(it);
    --open_;
}

void ElasticPool::enqueue(std::function<void()> job)
{
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (threads_ == 0) spawn();
    else wake_.notify_one();
}

void ElasticPool::spawn()
{
    ++threads_;
    std::thread([this] { work(); }).detach();
}

void ElasticPool::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait_for(lock, std::chrono::seconds(30), [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty()) break; // idle for long, or the server stops
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        // Threads are made here, never by the thread that accepts connections: a burst of new
        // connections must not wait for threads to be made and overflow the listen queue.
        if (idle_ == 0 && threads_ < maxThreads_) spawn();
        lock.unlock();
        job();
        lock.lock();
    }
    --threads_;
    ended_.notify_all();
}

void ElasticPool::shutdown()
{
    std::unique_lock lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    ended_.wait(lock, [this] { return threads_ == 0; });
}
