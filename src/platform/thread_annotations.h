#pragma once
// Qt from the distribution is not built with ThreadSanitizer, so the ordering its event
// queue gives (a post happens before its delivery) is invisible to the tool. Where our own
// code hands an action to the UI thread through that queue, these two state the ordering
// with a lock that exists only in ThreadSanitizer builds; elsewhere they are nothing.

#if defined(__SANITIZE_THREAD__)
#define CORVANE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CORVANE_TSAN 1
#endif
#endif

#ifdef CORVANE_TSAN
#include <mutex>
#endif

namespace thread_annotations {

#ifdef CORVANE_TSAN
inline std::mutex& post_order() {
    static std::mutex mutex;
    return mutex;
}
#endif

// Held by a background thread while it posts an action: everything written for the post,
// the slot object Qt allocates for it included, comes before the post lets go.
class PostingAction {
public:
#ifdef CORVANE_TSAN
    PostingAction() { post_order().lock(); }
    ~PostingAction() { post_order().unlock(); }
#else
    PostingAction() {}
#endif
    PostingAction(const PostingAction&) = delete;
    PostingAction& operator=(const PostingAction&) = delete;
};

// The first thing a posted action does on the UI thread: it cannot get past this before
// the post it came from has let go.
inline void posted_action_runs() {
#ifdef CORVANE_TSAN
    std::lock_guard lock(post_order());
#endif
}

}  // namespace thread_annotations
