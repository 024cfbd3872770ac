#pragma once
// Inside discovery/: the IEEE registry as compiled into the program (generated at build time
// from ieee-data by cmake/generate_mac_vendor_table.py).
//
// Each registry is sorted by prefix; an entry is (prefix << kOffsetBits) | offset, offset being
// where the vendor's NUL-terminated name starts in kNames.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace discovery::mac_vendor_table {

inline constexpr unsigned kOffsetBits = 24;

extern const std::string_view kDataVersion;  // ieee-data's package version
extern const std::uint64_t kMaL[];           // 24-bit prefixes
extern const std::size_t kMaLCount;
extern const std::uint64_t kMaM[];  // 28-bit prefixes
extern const std::size_t kMaMCount;
extern const std::uint64_t kMaS[];  // 36-bit prefixes
extern const std::size_t kMaSCount;
extern const char kNames[];
extern const std::size_t kNamesSize;

}  // namespace discovery::mac_vendor_table
