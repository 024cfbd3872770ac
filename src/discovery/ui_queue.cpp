#include "discovery/ui_queue.h"

#include <utility>

namespace discovery {

UiQueue::UiQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

void UiQueue::post(Action action) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    pending_.push_back(std::move(action));
    // One wake-up per batch; waking under the lock means close() never races a wake-up.
    if (pending_.size() == 1 && wake_) wake_();
}

void UiQueue::drain() {
    std::deque<Action> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(pending_);
    }
    for (Action& action : batch) {
        if (closed()) return;  // an action may close the window
        if (!action_timer_) {
            action();
            continue;
        }
        const auto start = std::chrono::steady_clock::now();
        action();
        action_timer_(std::chrono::steady_clock::now() - start);
    }
}

void UiQueue::close() {
    std::deque<Action> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(pending_);
        wake_ = nullptr;
    }
    // `dropped` is destroyed here, outside the lock: its captures may be heavy.
}

bool UiQueue::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

void UiQueue::time_actions(ActionTimer timer) { action_timer_ = std::move(timer); }

PostToUi UiQueue::poster() {
    return [queue = shared_from_this()](Action action) { queue->post(std::move(action)); };
}

}  // namespace discovery
