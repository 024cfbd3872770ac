#include "discovery/thread_pool.h"

namespace discovery {

ThreadPool::ThreadPool(std::size_t workers, const ThreadStarter& start_thread) {
    workers_.reserve(workers);  // so that keeping a started thread cannot throw
    for (std::size_t i = 0; i < workers; ++i) {
        try {
            workers_.push_back(start_thread ? start_thread([this] { work(); }) : std::thread([this] { work(); }));
        } catch (...) {
            // Out of threads (std::system_error) or memory: go on with the workers there
            // are. Letting it escape would destroy the running ones unjoined.
            break;
        }
    }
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

void ThreadPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        job_ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping, and nothing left to run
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
