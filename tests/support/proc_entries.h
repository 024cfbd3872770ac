#pragma once
// What this process holds, from /proc: tests compare it before and after the code under
// test to see that nothing was left open or running.

#include <QByteArray>
#include <QList>

#include <dirent.h>

#include <algorithm>

// The numbered entries of a /proc folder of this process, e.g. "/proc/self/fd" or
// "/proc/self/task": its descriptors or its threads (without the folder's own descriptor).
inline QList<int> entries_of(const char* folder) {
    QList<int> numbers;
    if (DIR* dir = ::opendir(folder)) {
        while (const dirent* entry = ::readdir(dir)) {
            bool number = false;
            const int n = QByteArray(entry->d_name).toInt(&number);
            if (number && n != ::dirfd(dir)) numbers << n;
        }
        ::closedir(dir);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

inline int open_descriptors() { return static_cast<int>(entries_of("/proc/self/fd").size()); }
inline int thread_count() { return static_cast<int>(entries_of("/proc/self/task").size()); }
