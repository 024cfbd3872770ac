#pragma once
// A fixed-size pool of worker threads fed first in, first out.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace discovery {

class ThreadPool {
public:
    explicit ThreadPool(std::size_t workers);
    ~ThreadPool();  // finishes the queued jobs, then joins the workers
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void submit(std::function<void()> job);
    // Blocks until every submitted job has finished.
    void wait_idle();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable job_ready_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace discovery
