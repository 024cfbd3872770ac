#pragma once
// Text services: code page 1255, Unicode white space and case mapping. All text is UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::text {

// Decodes Windows code page 1255; bytes that the code page leaves unassigned are dropped.
std::string decode_cp1255(std::string_view bytes);

// White space as Unicode and Python's str.isspace() count it, including the information
// separators U+001C..U+001F, U+0085 and U+00A0.
bool is_white_space(char32_t c);

// Full (possibly one-to-many) default case mappings, applied character by character
// without context (so a query and a line are lowered alike, with no final-sigma rule).
std::string to_upper(std::string_view utf8);
std::string to_lower(std::string_view utf8);

// UTF-8 <-> UTF-32; malformed UTF-8 (here and in the case mappings) decodes as one U+FFFD
// per maximal ill-formed subpart, as Python and browsers decode it. to_utf8 writes U+FFFD
// for surrogates and values above U+10FFFF.
std::u32string to_utf32(std::string_view utf8);
std::string to_utf8(std::u32string_view text);

// The code point at `pos`, moving `pos` past it (malformed UTF-8 as in to_utf32).
// `pos` must be before the end.
char32_t next_code_point(std::string_view utf8, std::size_t& pos);

// Number of code points in UTF-8 text.
std::size_t code_point_count(std::string_view utf8);

}  // namespace platform::text
