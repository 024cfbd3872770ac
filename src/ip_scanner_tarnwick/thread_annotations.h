#pragma once
// Qt from the distribution is not built with ThreadSanitizer, so the ordering its event
// queue gives (a post happens before its delivery) is invisible to the tool. These calls
// state it where our own code hands data through that queue; elsewhere they are nothing.

#if defined(__SANITIZE_THREAD__)
#define CORVANE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CORVANE_TSAN 1
#endif
#endif

#ifdef CORVANE_TSAN
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace thread_annotations {

inline void happens_before(void* address) {
#ifdef CORVANE_TSAN
    __tsan_release(address);
#else
    (void)address;
#endif
}

inline void happens_after(void* address) {
#ifdef CORVANE_TSAN
    __tsan_acquire(address);
#else
    (void)address;
#endif
}

}  // namespace thread_annotations
