#pragma once
// The version of the vendor registry built in (Debian's ieee-data package version).

#include <string_view>

#include "discovery/mac_vendor_table.h"

inline std::string_view mac_vendor_data_version() { return discovery::mac_vendor_table::kDataVersion; }
