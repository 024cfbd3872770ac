#pragma once
// The one road from background threads to the UI thread: actions queued here run on the
// UI thread, in posting order. The window wakes the UI thread through `wake`; once
// closed, queued actions are dropped and later posts are ignored.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace discovery {

using Action = std::function<void()>;
using PostToUi = std::function<void(Action)>;

class UiQueue : public std::enable_shared_from_this<UiQueue> {
public:
    // `wake` is called (from the posting thread, at most once per batch) to make the UI
    // thread call drain(). It is never called after close() has returned.
    explicit UiQueue(std::function<void()> wake);

    void post(Action action);
    // UI thread: runs every action queued so far, in order.
    void drain();
    // UI thread: drops queued actions and ignores later posts.
    void close();
    bool closed() const;

    // A poster for background code; it keeps the queue alive as long as it is held.
    PostToUi poster();

    // UI thread: hears how long each action ran (benchmarks measure the UI's stalls).
    using ActionTimer = std::function<void(std::chrono::nanoseconds)>;
    void time_actions(ActionTimer timer);

private:
    mutable std::mutex mutex_;
    std::deque<Action> pending_;
    std::function<void()> wake_;
    bool closed_ = false;
    ActionTimer action_timer_;  // UI thread only
};

}  // namespace discovery
