#include "platform/http_response_reader.h"

#include "platform/text.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace platform {

namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::string_view kLineEnd = "\r\n";

bool is_ows(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_ows(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ows(text.back())) text.remove_suffix(1);
    return text;
}

bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char); }

// Tab, space, visible ASCII and any byte of 0x80 and above: no other control character, so
// no NUL and no CR or LF of its own.
bool is_text_char(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '\t' || (byte >= 0x20 && byte != 0x7f);
}

// Without an early exit the compiler checks many bytes at a time: a head may be 64 KiB.
bool is_text(std::string_view text) {
    unsigned bad = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        bad |= static_cast<unsigned>((byte < 0x20) & (byte != '\t')) | static_cast<unsigned>(byte == 0x7f);
    }
    return bad == 0;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// A continuation line joins the value it continues with one space, as a user agent must
// take it.
void continue_value(std::string& value, std::string_view more) {
    if (more.empty()) return;
    if (!value.empty()) value += ' ';
    value.append(more);
}

struct Field {
    std::string_view name;
    std::string_view value;
    // The value with its continuation lines, once it has any.
    std::string joined;
    bool folded = false;

    std::string_view text() const { return folded ? std::string_view(joined) : value; }
    void fold(std::string_view more) {
        if (!folded) joined = value;
        folded = true;
        continue_value(joined, more);
    }
};

enum class LineKind { Invalid, Field, Continuation };

// A field line "name: value" (the name a token, right before the colon) or an obsolete
// continuation line, which starts with white space. The value comes without its outer white
// space.
LineKind read_field_line(std::string_view line, std::string_view& name, std::string_view& value) {
    if (!is_text(line)) return LineKind::Invalid;
    if (!line.empty() && is_ows(line.front())) {
        value = trimmed(line);
        return LineKind::Continuation;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) return LineKind::Invalid;
    name = line.substr(0, colon);
    value = trimmed(line.substr(colon + 1));
    return LineKind::Field;
}

// Digits of `base` only, no sign, no overflow; nullopt otherwise.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, int base) {
    if (text.empty() || text.size() > 16) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        const int digit = platform::text::hex_digit_value(c);
        if (digit < 0 || digit >= base) return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    return value;
}

bool is_hex_digit(char c) { return platform::text::hex_digit_value(c) >= 0; }

// A quoted string at the start of `rest`, taken off it; false when it is not one.
bool take_quoted(std::string_view& rest) {
    for (std::size_t at = 1; at < rest.size(); ++at) {
        if (rest[at] == '"') {
            rest.remove_prefix(at + 1);
            return true;
        }
        if (rest[at] == '\\') ++at;  // the escaped byte is any text byte, a quote too
        if (at >= rest.size() || !is_text_char(rest[at])) return false;
    }
    return false;
}

// The size of a chunk-size line: hex digits, then any number of ";name" or ";name=value",
// the value a token or a quoted string. White space may stand before a ';' or '=' and after
// one, never at the end of the line (RFC 9112's BWS): "2 \r\n" is no chunk size.
std::optional<std::uint64_t> parse_chunk_size_line(std::string_view line) {
    const std::size_t digits =
        static_cast<std::size_t>(std::find_if_not(line.begin(), line.end(), is_hex_digit) - line.begin());
    const auto size = parse_unsigned(line.substr(0, digits), 16);
    if (!size) return std::nullopt;
    std::string_view rest = line.substr(digits);
    const auto skip_white = [&rest] {
        while (!rest.empty() && is_ows(rest.front())) rest.remove_prefix(1);
    };
    const auto skip_white_before = [&rest](char next) {
        const auto white = static_cast<std::size_t>(std::find_if_not(rest.begin(), rest.end(), is_ows) - rest.begin());
        if (white < rest.size() && rest[white] == next) rest.remove_prefix(white);
    };
    const auto take_token = [&rest] {
        const auto length =
            static_cast<std::size_t>(std::find_if_not(rest.begin(), rest.end(), is_token_char) - rest.begin());
        rest.remove_prefix(length);
        return length > 0;
    };
    for (;;) {
        skip_white_before(';');
        if (rest.empty()) return size;
        if (rest.front() != ';') return std::nullopt;
        rest.remove_prefix(1);
        skip_white();
        if (!take_token()) return std::nullopt;
        skip_white_before('=');
        if (rest.empty() || rest.front() != '=') continue;
        rest.remove_prefix(1);
        skip_white();
        if (!(rest.starts_with('"') ? take_quoted(rest) : take_token())) return std::nullopt;
    }
}

}  // namespace

void HttpResponseReader::feed(std::string_view bytes) {
    if (state_ == State::Done || state_ == State::Failed) return;
    buffer_.append(bytes);
    while (state_ == State::Head && read_head()) {
    }
    if (state_ == State::Body) read_body();
    buffer_.erase(0, read_);
    scanned_ = scanned_ > read_ ? scanned_ - read_ : 0;
    read_ = 0;
}

void HttpResponseReader::end_of_stream() {
    if (state_ == State::Body && framing_ == Framing::UntilClose)
        state_ = State::Done;
    else if (state_ != State::Done)
        state_ = State::Failed;
}

// Where `terminator` starts in the unread bytes, or npos while it has not arrived. The text
// up to and including the terminator may take at most `max_with_terminator` bytes; that is
// judged as soon as it is certain, so the outcome does not depend on how the bytes came.
std::size_t HttpResponseReader::find_end(std::string_view terminator, std::size_t max_with_terminator) {
    const std::size_t found = buffer_.find(terminator, std::max(scanned_, read_));
    if (found == std::string::npos) {
        const std::size_t unread_bytes = buffer_.size() - read_;
        // A terminator not seen yet needs at least one more byte.
        if (unread_bytes + 1 > max_with_terminator) fail();
        // Its first bytes may already be here: the next search starts just before the end.
        scanned_ = std::max(read_, buffer_.size() - std::min(buffer_.size(), terminator.size() - 1));
        return std::string_view::npos;
    }
    const std::size_t end = found - read_;
    if (end + terminator.size() > max_with_terminator) {
        fail();
        return std::string_view::npos;
    }
    return end;
}

// Empty lines (CRLF) before a status line, as llhttp takes them; false while it is not yet
// known whether another follows, or on failure.
bool HttpResponseReader::skip_empty_lines() {
    for (;;) {
        const std::string_view rest = unread();
        if (!rest.starts_with('\r')) return !rest.empty();
        if (rest.size() < kLineEnd.size()) return false;
        if (!rest.starts_with(kLineEnd)) {
            fail();  // a bare CR
            return false;
        }
        read_ += kLineEnd.size();
        scanned_ = read_;
        skipped_ += kLineEnd.size();
        // Not even the shortest head fits any more.
        if (skipped_ + kHeadEnd.size() > kMaxHeadBytes) {
            fail();
            return false;
        }
    }
}

// Returns true when a head was consumed and another may follow (after a 1xx).
bool HttpResponseReader::read_head() {
    if (!skip_empty_lines()) return false;
    const std::size_t end = find_end(kHeadEnd, kMaxHeadBytes - skipped_);
    if (end == std::string_view::npos) return false;
    const std::string_view head = unread().substr(0, end);
    read_ += end + kHeadEnd.size();
    scanned_ = read_;
    skipped_ = 0;
    return parse_head(head);
}

// What a final head's fields say: the body's framing, the redirect's target.
struct HttpResponseReader::HeadFields {
    std::optional<std::uint64_t> length;
    bool has_transfer_encoding = false;
    std::string last_coding;
    std::optional<std::string> location;

    bool take(const Field& field);
};

// Takes in a field whose value is complete; false when it makes the reply invalid.
bool HttpResponseReader::HeadFields::take(const Field& field) {
    const std::string name = lower(field.name);
    if (name == "content-length") {
        const auto parsed = parse_unsigned(field.text(), 10);
        if (!parsed || (length && *length != *parsed)) return false;
        length = parsed;
    } else if (name == "transfer-encoding") {
        // The lines make one list, in order; empty elements count for nothing.
        has_transfer_encoding = true;
        for (const std::string_view coding : split(field.text(), ',')) {
            if (!trimmed(coding).empty()) last_coding = lower(trimmed(coding));
        }
    } else if (name == "location") {
        location = std::string(field.text());
    }
    return true;
}

// The field lines after the status line, CRLF between them; each field is handed to
// `fields` once its continuation lines are in, or only checked when that is null.
bool HttpResponseReader::read_fields(std::string_view lines, HeadFields* fields) {
    // The field being read: a continuation line may still follow it.
    std::optional<Field> field;
    const auto take_field = [&] { return !field || !fields || fields->take(*field); };
    for (;;) {
        const std::size_t line_end = lines.find(kLineEnd);
        std::string_view name;
        std::string_view value;
        switch (read_field_line(lines.substr(0, line_end), name, value)) {
        case LineKind::Invalid: return false;
        case LineKind::Field:
            if (!take_field()) return false;
            field = Field{name, value, {}};
            break;
        case LineKind::Continuation:
            // White space before the first field line continues nothing.
            if (!field) return false;
            field->fold(value);
            break;
        }
        if (line_end == std::string_view::npos) return take_field();
        lines.remove_prefix(line_end + kLineEnd.size());
    }
}

bool HttpResponseReader::parse_head(std::string_view head) {
    // Every line ends in CRLF: a CR or LF left inside a line came alone.
    const std::size_t line_end = head.find(kLineEnd);
    if (!parse_status_line(head.substr(0, line_end))) return false;
    const bool interim = status_ < 200;  // its fields are checked, not used: the real reply follows
    HeadFields fields;
    if (line_end != std::string_view::npos &&
        !read_fields(head.substr(line_end + kLineEnd.size()), interim ? nullptr : &fields)) {
        fail();
        return false;
    }
    if (interim) return true;
    if (fields.location) location_ = std::move(*fields.location);
    choose_framing(fields);
    return false;
}

// "HTTP/1.1 NNN reason"; llhttp also takes the line without the space before the reason.
bool HttpResponseReader::parse_status_line(std::string_view line) {
    if (!(line.starts_with("HTTP/1.1 ") || line.starts_with("HTTP/1.0 ")) || line.size() < 12 ||
        (line.size() > 12 && line[12] != ' ') || !is_text(line)) {
        fail();
        return false;
    }
    const auto code = parse_unsigned(line.substr(9, 3), 10);
    if (!code || *code < 100) {
        fail();
        return false;
    }
    status_ = static_cast<int>(*code);
    return true;
}

void HttpResponseReader::choose_framing(const HeadFields& fields) {
    state_ = State::Body;
    if (status_ == 204 || status_ == 304) {
        state_ = State::Done;
    } else if (fields.has_transfer_encoding) {
        framing_ = fields.last_coding == "chunked" ? Framing::Chunked : Framing::UntilClose;
    } else if (fields.length) {
        if (*fields.length > max_body_) fail();
        framing_ = Framing::Length;
        remaining_ = *fields.length;
        if (remaining_ == 0 && state_ == State::Body) state_ = State::Done;
    } else {
        framing_ = Framing::UntilClose;
    }
}

// One line of the trailer section, read like a header field line and then dropped.
bool HttpResponseReader::read_trailer(std::string_view line) {
    std::string_view name;
    std::string_view value;
    switch (read_field_line(line, name, value)) {
    case LineKind::Invalid: return false;
    case LineKind::Field: in_trailer_field_ = true; return true;
    case LineKind::Continuation: return in_trailer_field_;
    }
    return false;
}

bool HttpResponseReader::append(std::string_view bytes) {
    if (body_.size() + bytes.size() > max_body_) {
        fail();
        return false;
    }
    body_.append(bytes);
    return true;
}

// Moves up to `remaining_` unread bytes into the body.
bool HttpResponseReader::take_counted() {
    const std::string_view available = unread();
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, available.size()));
    if (!append(available.substr(0, count))) return false;
    read_ += count;
    remaining_ -= count;
    return true;
}

void HttpResponseReader::read_body() {
    switch (framing_) {
    case Framing::UntilClose:
        if (append(unread())) read_ = buffer_.size();
        return;
    case Framing::Length:
        if (take_counted() && remaining_ == 0) state_ = State::Done;
        return;
    case Framing::Chunked: read_chunks(); return;
    }
}

void HttpResponseReader::read_chunks() {
    bool more = true;
    while (more && state_ == State::Body) {
        switch (chunk_part_) {
        case ChunkPart::Size: more = read_chunk_size(); break;
        case ChunkPart::Data: more = read_chunk_data(); break;
        case ChunkPart::DataEnd: more = read_chunk_data_end(); break;
        case ChunkPart::Trailers: more = read_trailers(); break;
        }
    }
}

// A CRLF-terminated line of chunk framing, consumed; nullopt while it is incomplete.
std::optional<std::string_view> HttpResponseReader::take_chunk_line() {
    const std::size_t end = find_end(kLineEnd, kMaxLineBytes + kLineEnd.size());
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = unread().substr(0, end);
    read_ += end + kLineEnd.size();
    scanned_ = read_;
    return line;
}

// Each of these reads its part of the chunked body and returns true when the next part
// may be read now: false while bytes are missing, or on failure.
bool HttpResponseReader::read_chunk_size() {
    const auto line = take_chunk_line();
    if (!line) return false;
    const auto size = parse_chunk_size_line(*line);
    if (!size || *size > max_body_ - std::min(max_body_, body_.size())) {
        fail();
        return false;
    }
    remaining_ = *size;
    chunk_part_ = remaining_ == 0 ? ChunkPart::Trailers : ChunkPart::Data;
    return true;
}

bool HttpResponseReader::read_chunk_data() {
    if (!take_counted() || remaining_ > 0) return false;
    chunk_part_ = ChunkPart::DataEnd;
    return true;
}

bool HttpResponseReader::read_chunk_data_end() {
    const std::string_view rest = unread();
    if (rest.size() < kLineEnd.size()) return false;
    if (!rest.starts_with(kLineEnd)) {
        fail();
        return false;
    }
    read_ += kLineEnd.size();
    scanned_ = read_;
    chunk_part_ = ChunkPart::Size;
    return true;
}

// The trailer section, up to its empty line.
bool HttpResponseReader::read_trailers() {
    const auto line = take_chunk_line();
    if (!line) return false;
    if (line->empty())
        state_ = State::Done;
    else if (!read_trailer(*line))
        fail();
    return true;
}

}  // namespace platform
