#include "platform/text.h"

#include <algorithm>
#include <iterator>

namespace platform::text {
namespace {

// White space as Unicode counts it (Python's str.isspace()), in ascending order.
constexpr char32_t white_space[] = {
    0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x001C, 0x001D, 0x001E, 0x001F, 0x0020,
    0x0085, 0x00A0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
    0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};
// The binary search in is_white_space relies on this order; a misplaced entry stops the build
// instead of making lookups miss.
static_assert(std::is_sorted(std::begin(white_space), std::end(white_space)));

// Windows code page 1255, bytes 0x80..0xFF; 0 marks a byte it leaves unassigned.
constexpr char32_t cp1255_high[] = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0000, 0x2039, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
    0x0000, 0x203A, 0x0000, 0x0000, 0x0000, 0x0000, 0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x20AA, 0x00A5, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x00D7, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00F7, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x05B0,
    0x05B1, 0x05B2, 0x05B3, 0x05B4, 0x05B5, 0x05B6, 0x05B7, 0x05B8, 0x05B9, 0x0000, 0x05BB, 0x05BC, 0x05BD,
    0x05BE, 0x05BF, 0x05C0, 0x05C1, 0x05C2, 0x05C3, 0x05F0, 0x05F1, 0x05F2, 0x05F3, 0x05F4, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x05D0, 0x05D1, 0x05D2, 0x05D3, 0x05D4, 0x05D5, 0x05D6, 0x05D7,
    0x05D8, 0x05D9, 0x05DA, 0x05DB, 0x05DC, 0x05DD, 0x05DE, 0x05DF, 0x05E0, 0x05E1, 0x05E2, 0x05E3, 0x05E4,
    0x05E5, 0x05E6, 0x05E7, 0x05E8, 0x05E9, 0x05EA, 0x0000, 0x0000, 0x200E, 0x200F, 0x0000,
};
// decode_cp1255 indexes with b - 0x80, so up to 127, without a bounds check.
static_assert(std::size(cp1255_high) == 128);

// The Unicode upper case of each character that code page 1255 holds and that has one:
// besides a..z only these two, each mapping to a single character.
constexpr char32_t micro_sign = 0x00B5;
constexpr char32_t greek_capital_mu = 0x039C;
constexpr char32_t small_f_with_hook = 0x0192;
constexpr char32_t capital_f_with_hook = 0x0191;

constexpr char32_t replacement_character = 0xFFFD;

// Decodes the code point at pos and moves pos past it. An ill-formed sequence yields one
// U+FFFD per maximal subpart (the Unicode-recommended practice, as Python and browsers do):
// a lead byte and the continuation bytes that could still belong to it are one unit, and
// decoding resumes at the first byte that cannot.
char32_t decode_next(std::string_view utf8, std::size_t& pos) {
    // Needs pos < utf8.size(): the lead byte is read and consumed unchecked.
    const auto lead = static_cast<unsigned char>(utf8[pos++]);
    if (lead < 0x80) return lead;

    int continuation_bytes = 0;
    char32_t code_point = 0;
    // The range of the first continuation byte excludes overlongs, surrogates and > U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation_bytes = 1;
        code_point = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation_bytes = 2;
        code_point = lead & 0x0Fu;
        // A second byte below 0xA0 would encode a value under 0x800, which belongs in two bytes.
        if (lead == 0xE0) low = 0xA0;
        // ED A0 would already be U+D800, the first surrogate.
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation_bytes = 3;
        code_point = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        // F4 90 would start at U+110000, past the last code point.
        if (lead == 0xF4) high = 0x8F;
    } else {
        // Lands here for stray continuation bytes, for C0 and C1, which could only start
        // overlongs, and for F5 and above.
        return replacement_character;
    }

    for (int i = 0; i < continuation_bytes; ++i) {
        if (pos >= utf8.size()) return replacement_character;
        const auto byte = static_cast<unsigned char>(utf8[pos]);
        // pos stays on the byte that does not fit, so it is decoded next in its own right: E2 82
        // 41 gives U+FFFD, then A.
        if (byte < low || byte > high) return replacement_character;
        // The narrowed range applies to the first continuation byte only.
        low = 0x80;
        high = 0xBF;
        // Six bits per byte: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code_point = (code_point << 6) | (byte & 0x3Fu);
        ++pos;
    }
    return code_point;
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = replacement_character;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // U+05D0 becomes D7 90: its top five bits are 0x17, its low six 0x10.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string decode_cp1255(std::string_view bytes) {
    std::string out;
    // An estimate: Hebrew letters take two bytes, while U+20AC takes three and may make the string
    // grow.
    out.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        if (b < 0x80) {
            out.push_back(byte);
        } else if (const char32_t c = cp1255_high[b - 0x80]; c != 0) {
            // Unassigned bytes are dropped without a replacement character.
            append_utf8(out, c);
        }
    }
    return out;
}

bool is_white_space(char32_t c) {
    // These ranges repeat the table's ASCII entries, so change both together.
    if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
    return std::binary_search(std::begin(white_space), std::end(white_space), c);
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_layout_control(char32_t c) {
    // Covers the C0 and C1 controls, DEL, the line and paragraph separators, and the bidirectional
    // embeddings, overrides and isolates, but not the marks U+200E and U+200F.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string one_line_prefix(std::string_view utf8, std::size_t count) {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t taken = 0; taken < count && pos < utf8.size(); ++taken) {
        const char32_t c = decode_next(utf8, pos);
        append_utf8(out, is_layout_control(c) ? U' ' : c);
    }
    return out;
}

std::string upper_case_cp1255(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const char byte = utf8[pos];
        if (static_cast<unsigned char>(byte) < 0x80) {
            out.push_back(byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte);
            ++pos;
            continue;
        }
        const char32_t c = decode_next(utf8, pos);
        // Letters outside the code page stay as they are, so U+00E9 is not raised. An ill-formed
        // byte grows into the three bytes of U+FFFD.
        append_utf8(out, c == micro_sign ? greek_capital_mu : c == small_f_with_hook ? capital_f_with_hook : c);
    }
    return out;
}

std::u32string to_utf32(std::string_view utf8) {
    std::u32string out;
    // Each code point uses at least one byte, so this capacity is enough.
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) out.push_back(decode_next(utf8, pos));
    return out;
}

std::string to_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char32_t c : text) append_utf8(out, c);
    return out;
}

char32_t next_code_point(std::string_view utf8, std::size_t& pos) { return decode_next(utf8, pos); }

// Gives the length to_utf32 would return, without building the string; each U+FFFD from ill-formed
// input counts as one.
std::size_t code_point_count(std::string_view utf8) {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        decode_next(utf8, pos);
        ++count;
    }
    return count;
}

}  // namespace platform::text
