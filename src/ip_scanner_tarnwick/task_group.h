#pragma once
// The window's scan tasks: background threads, one per sweep, that must finish before the
// window is gone and the process exits.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class TaskGroup {
public:
    TaskGroup() = default;
    ~TaskGroup();  // joins every task
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    void spawn(std::function<void()> body);
    void join_all();

private:
    struct Task {
        std::atomic<bool> finished{false};
        std::thread thread;
    };
    void reap_finished();

    std::mutex mutex_;
    std::list<std::unique_ptr<Task>> tasks_;
};
