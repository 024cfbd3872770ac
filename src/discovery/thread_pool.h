#pragma once
// A fixed-size pool of worker threads fed first in, first out.

#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace discovery {

// Starts one worker thread running `body`; throws std::system_error when the system
// cannot start one. Tests pass their own to make starts fail.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

class ThreadPool {
public:
    // Starts up to `workers` threads; when the system refuses one, the pool starts no more
    // and gives back half of those already running (keeping at least one, if any), so that
    // the children they start find room.
    explicit ThreadPool(std::size_t workers, const ThreadStarter& start_thread = {});
    ~ThreadPool();  // finishes the queued jobs, then joins the workers
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // The workers actually running. With none, submitted jobs never run.
    std::size_t size() const { return workers_.size(); }

    void submit(std::function<void()> job);
    // Blocks until every submitted job has finished (at once without workers).
    void wait_idle();

private:
    void work(std::size_t index);
    void leave_room_for_children();

    std::mutex mutex_;
    std::condition_variable job_ready_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> jobs_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::size_t first_given_back_ = SIZE_MAX;  // workers from this index on end at once
    std::vector<std::thread> workers_;         // written only by the constructor
};

}  // namespace discovery
