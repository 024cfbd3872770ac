#pragma once
// Background threads that must all finish before their owner is gone (the window's scan
// tasks, one per sweep, before the process exits).

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "discovery/thread_pool.h"

namespace discovery {

class TaskGroup {
public:
    explicit TaskGroup(ThreadStarter start_thread = {}) : start_thread_(std::move(start_thread)) {}
    ~TaskGroup();  // joins every task
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // Throws std::system_error when no thread can be started; nothing is then left behind.
    void spawn(std::function<void()> body);
    void join_all();

private:
    struct Task {
        std::atomic<bool> finished{false};
        std::thread thread;
    };
    void reap_finished();

    ThreadStarter start_thread_;
    std::mutex mutex_;
    std::list<std::unique_ptr<Task>> tasks_;
};

}  // namespace discovery
