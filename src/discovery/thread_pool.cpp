#include "discovery/thread_pool.h"

#include <algorithm>

namespace discovery {

ThreadPool::ThreadPool(std::size_t workers, const ThreadStarter& start_thread) {
    workers_.reserve(workers);  // so that keeping a started thread cannot throw
    bool refused = false;
    for (std::size_t i = 0; i < workers; ++i) {
        try {
            const auto body = [this, i] { work(i); };
            workers_.push_back(start_thread ? start_thread(body) : std::thread(body));
        } catch (...) {
            // Out of threads (std::system_error) or memory: go on with the workers there
            // are. Letting it escape would destroy the running ones unjoined.
            refused = true;
            break;
        }
    }
    if (refused) leave_room_for_children();
}

// The system is at its limit: the workers hold every process slot (or the memory) that a
// child would need, and every start of one would fail. Each worker runs one child at a
// time, so with half of them given back, every worker left has room for its child.
void ThreadPool::leave_room_for_children() {
    const std::size_t keep = std::max<std::size_t>(1, workers_.size() / 2);
    if (keep >= workers_.size()) return;
    {
        std::lock_guard lock(mutex_);
        first_given_back_ = keep;
    }
    job_ready_.notify_all();
    for (std::size_t i = keep; i < workers_.size(); ++i) workers_[i].join();
    workers_.resize(keep);
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    job_ready_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

void ThreadPool::submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    job_ready_.notify_one();
}

void ThreadPool::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return workers_.empty() || (jobs_.empty() && running_ == 0); });
}

void ThreadPool::work(std::size_t index) {
    std::unique_lock lock(mutex_);
    for (;;) {
        job_ready_.wait(lock, [this, index] { return stopping_ || index >= first_given_back_ || !jobs_.empty(); });
        if (index >= first_given_back_) return;  // given back before any job was submitted
        if (jobs_.empty()) return;               // stopping, and nothing left to run
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        ++running_;
        lock.unlock();
        try {
            job();
        } catch (...) {
            // A job's failure is its own; the pool goes on.
        }
        job = nullptr;
        lock.lock();
        --running_;
        if (jobs_.empty() && running_ == 0) idle_.notify_all();
    }
}

}  // namespace discovery
