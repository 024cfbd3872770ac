#include "discovery/task_group.h"

namespace discovery {

TaskGroup::~TaskGroup() { join_all(); }

void TaskGroup::spawn(std::function<void()> body) {
    std::lock_guard lock(mutex_);
    reap_finished();
    auto task = std::make_unique<Task>();
    Task* raw = task.get();
    auto run = [raw, body = std::move(body)] {
        try {
            body();
        } catch (...) {
        }
        raw->finished.store(true, std::memory_order_release);
    };
    raw->thread = start_thread_ ? start_thread_(std::move(run)) : std::thread(std::move(run));
    tasks_.push_back(std::move(task));
}

void TaskGroup::join_all() {
    std::list<std::unique_ptr<Task>> tasks;
    {
        std::lock_guard lock(mutex_);
        tasks.swap(tasks_);
    }
    for (auto& task : tasks) task->thread.join();
}

void TaskGroup::reap_finished() {
    for (auto it = tasks_.begin(); it != tasks_.end();) {
        if ((*it)->finished.load(std::memory_order_acquire)) {
            (*it)->thread.join();
            it = tasks_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace discovery
