#pragma once
// Launch options kept apart from the caller's stack, as tests hold them (as members).

#include <chrono>
#include <memory>

#include "platform/process.h"

inline std::unique_ptr<platform::LaunchOptions> make_hidden_launch_options(
    std::chrono::milliseconds child_time_limit = platform::kChildTimeLimit) {
    return std::make_unique<platform::LaunchOptions>(child_time_limit);
}
