/*
 * Runs a table of named test bodies one after another and tallies their checks. The check macros
 * pass their result and source location to one recording function, which counts it and prints only
 * failures, labelled with the running case and row. Totals, case name and row are unlocked static
 * variables, so checks belong on one thread; worker threads hand their results back to it.
 */
#pragma once
// A small test harness for the Windows programs (Qt Test is not built for MinGW here).
// Each program ends with "N passed, N failed, N skipped" and exits 1 when any failed.

#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace harness {

struct Counts {
    int passed = 0;
    int failed = 0;
    int skipped = 0;
};

inline Counts& counts() {
    static Counts c;
    return c;
}

inline std::string& current_case() {
    static std::string name;
    return name;
}

// Names the row of a table that the checks below it belong to.
inline std::string& current_row() {
    // Cleared only between cases, so a check that follows a table loop is still reported under the
    // last row unless the name is set again.
    static std::string row;
    return row;
}

// Bytes outside printable ASCII as \xNN, so failures show exactly what differed.
inline std::string shown(std::string_view text) {
    std::string out = "\"";
    // Read as unsigned, because a negative char would reach %02x as a sign-extended int and print
    // as ffffff80 instead of 80.
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        }
    }
    return out + "\"";
}

template <typename T>
std::string shown(const T& value) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        // The non-template overload wins for an exact string_view, so this does not call itself.
        return shown(std::string_view(value));
    } else {
        std::ostringstream s;
        s << value;
        return s.str();
    }
}

inline bool record(bool ok, const char* file, int line, const std::string& what) {
    if (ok) {
        ++counts().passed;
    } else {
        ++counts().failed;
        std::printf("FAIL %s%s%s (%s:%d): %s\n", current_case().c_str(), current_row().empty() ? "" : " / ",
                    current_row().c_str(), file, line, what.c_str());
        std::fflush(stdout);
    }
    // Handed back so that a body can stop when a precondition fails, as in if (!CHECK(...))
    // return.
    return ok;
}

// Only counts and prints; the calling body must return by itself, and a skip leaves the exit code
// alone.
inline void skip(const std::string& why) {
    ++counts().skipped;
    std::printf("SKIP %s: %s\n", current_case().c_str(), why.c_str());
    std::fflush(stdout);
}

struct Case {
    const char* name;
    void (*body)();
};

inline int run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        current_case() = c.name;
        current_row().clear();
        const auto start = std::chrono::steady_clock::now();
        c.body();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::printf("-- %s (%lld ms)\n", c.name, static_cast<long long>(ms.count()));
        std::fflush(stdout);
    }
    const Counts& n = counts();
    std::printf("%d passed, %d failed, %d skipped\n", n.passed, n.failed, n.skipped);
    return n.failed == 0 ? 0 : 1;
}

}  // namespace harness

#define CHECK(cond) harness::record(static_cast<bool>(cond), __FILE__, __LINE__, #cond)
// Binding the operands to lambda parameters evaluates each one once, though both are compared and
// printed. The message is built even when the check passes, so both types need a shown() form.
#define CHECK_EQ(actual, expected)                                                                    \
    [&](const auto& a_, const auto& e_) {                                                             \
        return harness::record(                                                                       \
            a_ == e_, __FILE__, __LINE__,                                                             \
            std::string(#actual) + " is " + harness::shown(a_) + ", expected " + harness::shown(e_)); \
    }((actual), (expected))
