#pragma once
// The one road from a background thread to the UI thread.

#include <QMetaObject>
#include <QObject>
#include <utility>

#include "platform/thread_annotations.h"

// Runs `action` on `receiver`'s thread through Qt's event queue, after every action posted
// to it before, with that ordering stated for ThreadSanitizer. Dropped if `receiver` goes first.
template <typename Action>
void post_to_ui(QObject* receiver, Action action) {
    const thread_annotations::PostingAction posting;
    QMetaObject::invokeMethod(
        receiver,
        [action = std::move(action)]() mutable {
            thread_annotations::posted_action_runs();
            action();
        },
        Qt::QueuedConnection);
}
