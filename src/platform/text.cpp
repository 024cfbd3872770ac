#include "platform/text.h"

#include <algorithm>
#include <cstdint>
#include <span>

namespace platform::text {
namespace {

struct CaseRun {
    char32_t first;
    char32_t last;
    std::uint32_t stride;
    std::int32_t delta;
};

struct CaseExpansion {
    char32_t from;
    char32_t to[3];
};

#include "platform/unicode_tables.inc"

// Binary search needs sorted tables; runs must also not overlap.
constexpr bool runs_ordered(std::span<const CaseRun> runs) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].first > runs[i].last || runs[i].stride == 0) return false;
        if (i + 1 < runs.size() && runs[i].last >= runs[i + 1].first) return false;
    }
    return true;
}

constexpr bool expansions_ordered(std::span<const CaseExpansion> expansions) {
    return std::is_sorted(expansions.begin(), expansions.end(),
                          [](const CaseExpansion& a, const CaseExpansion& b) { return a.from < b.from; });
}

static_assert(runs_ordered(upper_runs) && runs_ordered(lower_runs));
static_assert(expansions_ordered(upper_expansions) && expansions_ordered(lower_expansions));
static_assert(std::is_sorted(std::begin(white_space), std::end(white_space)));
static_assert(std::size(cp1255_high) == 128);

struct CaseTables {
    std::span<const CaseRun> runs;
    std::span<const CaseExpansion> expansions;
};

constexpr CaseTables upper_tables{upper_runs, upper_expansions};
constexpr CaseTables lower_tables{lower_runs, lower_expansions};

constexpr char32_t replacement_character = 0xFFFD;

// Decodes the code point at pos and moves pos past it. An ill-formed sequence yields one
// U+FFFD per maximal subpart (the Unicode-recommended practice, as Python and browsers do):
// a lead byte and the continuation bytes that could still belong to it are one unit, and
// decoding resumes at the first byte that cannot.
char32_t decode_next(std::string_view utf8, std::size_t& pos) {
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
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation_bytes = 3;
        code_point = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return replacement_character;
    }

    for (int i = 0; i < continuation_bytes; ++i) {
        if (pos >= utf8.size()) return replacement_character;
        const auto byte = static_cast<unsigned char>(utf8[pos]);
        if (byte < low || byte > high) return replacement_character;
        low = 0x80;
        high = 0xBF;
        code_point = (code_point << 6) | (byte & 0x3Fu);
        ++pos;
    }
    return code_point;
}

void append_utf8(std::string& out, char32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = replacement_character;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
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

void append_case_mapped(std::string& out, char32_t c, const CaseTables& tables) {
    auto run = std::upper_bound(tables.runs.begin(), tables.runs.end(), c,
                                [](char32_t value, const CaseRun& r) { return value < r.first; });
    if (run != tables.runs.begin()) {
        --run;
        if (c <= run->last && (c - run->first) % run->stride == 0) {
            append_utf8(out, static_cast<char32_t>(static_cast<std::int32_t>(c) + run->delta));
            return;
        }
    }
    const auto expansion = std::lower_bound(tables.expansions.begin(), tables.expansions.end(), c,
                                            [](const CaseExpansion& e, char32_t value) { return e.from < value; });
    if (expansion != tables.expansions.end() && expansion->from == c) {
        for (const char32_t mapped : expansion->to) {
            if (mapped != 0) append_utf8(out, mapped);
        }
        return;
    }
    append_utf8(out, c);
}

std::string map_case(std::string_view utf8, const CaseTables& tables, char ascii_first, int ascii_shift) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const char byte = utf8[pos];
        if (static_cast<unsigned char>(byte) < 0x80) {
            // Most filtered text (addresses, MACs, host names) is ASCII: skip the tables.
            const bool shifts = byte >= ascii_first && byte < ascii_first + 26;
            out.push_back(shifts ? static_cast<char>(byte + ascii_shift) : byte);
            ++pos;
            continue;
        }
        append_case_mapped(out, decode_next(utf8, pos), tables);
    }
    return out;
}

}  // namespace

std::string decode_cp1255(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        if (b < 0x80) {
            out.push_back(byte);
        } else if (const char32_t c = cp1255_high[b - 0x80]; c != 0) {
            append_utf8(out, c);
        }
    }
    return out;
}

bool is_white_space(char32_t c) {
    if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
    return std::binary_search(std::begin(white_space), std::end(white_space), c);
}

std::string to_upper(std::string_view utf8) {
    return map_case(utf8, upper_tables, 'a', 'A' - 'a');
}

std::string to_lower(std::string_view utf8) {
    return map_case(utf8, lower_tables, 'A', 'a' - 'A');
}

std::u32string to_utf32(std::string_view utf8) {
    std::u32string out;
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
