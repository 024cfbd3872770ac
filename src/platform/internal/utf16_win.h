#pragma once
// Inside platform/: UTF-8 <-> UTF-16 for the wide Windows calls.

#include <string>
#include <string_view>

namespace platform::native {

// Empty for empty text and for text the system cannot convert.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

}  // namespace platform::native
