#pragma once
// Text services of the plain C++ core: code page 1255, Unicode white space, the upper case
// of what code page 1255 holds, and UTF-8. All text is UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::text {

// Decodes Windows code page 1255; bytes that the code page leaves unassigned are dropped.
std::string decode_cp1255(std::string_view bytes);

// White space as Unicode and Python's str.isspace() count it, including the information
// separators U+001C..U+001F, U+0085 and U+00A0.
bool is_white_space(char32_t c);

// The characters that would break a one-line text or reorder what stands around it: the
// control characters (Unicode's Cc: U+0000..U+001F, U+007F..U+009F), the line and
// paragraph separators U+2028 and U+2029, and the bidirectional embedding, override and
// isolate controls U+202A..U+202E and U+2066..U+2069.
bool is_layout_control(char32_t c);

// The one-line form of text from outside (a service's reply, a host's name): its first
// `count` code points (never bytes, so no character is split), each layout control as one
// space. Only that much of the text is read: a hostile reply may hold megabytes.
std::string one_line_prefix(std::string_view utf8, std::size_t count);

// Upper-cases text decoded from code page 1255 by the Unicode case mapping. Of the
// code page's characters only a..z, U+0192 (f with hook) and U+00B5 (micro sign, whose
// upper case is Greek capital mu) have an upper case, each a single character; every
// other character, Hebrew included, is kept as it is (and so is any character the code
// page cannot hold).
std::string upper_case_cp1255(std::string_view utf8);

// UTF-8 <-> UTF-32; malformed UTF-8 (here and in upper_case_cp1255) decodes as one U+FFFD
// per maximal ill-formed subpart, as Python and browsers decode it. to_utf8 writes U+FFFD
// for surrogates and values above U+10FFFF.
std::u32string to_utf32(std::string_view utf8);
std::string to_utf8(std::u32string_view text);

// The code point at `pos`, moving `pos` past it (malformed UTF-8 as in to_utf32).
// `pos` must be before the end.
char32_t next_code_point(std::string_view utf8, std::size_t& pos);

// Appends one code point in UTF-8 (U+FFFD for surrogates and values above U+10FFFF).
void append_utf8(std::string& out, char32_t c);

// The value of a hexadecimal digit, either case; -1 for any other character.
int hex_digit_value(char c);

// Number of code points in UTF-8 text.
std::size_t code_point_count(std::string_view utf8);

}  // namespace platform::text
