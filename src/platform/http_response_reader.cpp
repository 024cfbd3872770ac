#include "platform/http_response_reader.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace platform {

namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";
constexpr std::string_view kLineEnd = "\r\n";

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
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

// Digits of `base` only, no sign, no overflow; nullopt otherwise.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, int base) {
    if (text.empty() || text.size() > 16) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0 || digit >= base) return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    return value;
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

// Returns true when a head was consumed and another may follow (after a 1xx).
bool HttpResponseReader::read_head() {
    const std::size_t end = find_end(kHeadEnd, kMaxHeadBytes);
    if (end == std::string_view::npos) return false;
    const std::string_view head = unread().substr(0, end);
    read_ += end + kHeadEnd.size();
    scanned_ = read_;
    return parse_head(head);
}

bool HttpResponseReader::parse_head(std::string_view head) {
    const std::vector<std::string_view> lines = split(head, '\n');
    const std::string_view status_line = trimmed(lines.front());
    // "HTTP/1.x NNN reason"
    if (!status_line.starts_with("HTTP/1.") || status_line.size() < 12 || status_line[8] != ' ' ||
        (status_line.size() > 12 && status_line[12] != ' ')) {
        fail();
        return false;
    }
    const auto code = parse_unsigned(status_line.substr(9, 3), 10);
    if (!code || *code < 100) {
        fail();
        return false;
    }
    status_ = static_cast<int>(*code);
    if (status_ < 200) return true;  // interim reply: the real one follows

    std::optional<std::uint64_t> length;
    bool chunked = false;
    bool has_transfer_encoding = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = trimmed(lines[i]);
        const std::size_t colon = line.find(':');
        if (colon == 0 || colon == std::string_view::npos) {
            fail();
            return false;
        }
        const std::string name = lower(line.substr(0, colon));
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (name == "content-length") {
            const auto parsed = parse_unsigned(value, 10);
            if (!parsed || (length && *length != *parsed)) {
                fail();
                return false;
            }
            length = parsed;
        } else if (name == "transfer-encoding") {
            has_transfer_encoding = true;
            const std::string codings = lower(value);
            chunked = trimmed(split(codings, ',').back()) == "chunked";
        } else if (name == "location") {
            location_ = std::string(value);
        }
    }

    state_ = State::Body;
    if (status_ == 204 || status_ == 304) {
        state_ = State::Done;
    } else if (has_transfer_encoding) {
        framing_ = chunked ? Framing::Chunked : Framing::UntilClose;
    } else if (length) {
        if (*length > max_body_) fail();
        framing_ = Framing::Length;
        remaining_ = *length;
        if (remaining_ == 0 && state_ == State::Body) state_ = State::Done;
    } else {
        framing_ = Framing::UntilClose;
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
    // A CRLF-terminated line of chunk framing, consumed; nullopt while it is incomplete.
    const auto take_line = [this]() -> std::optional<std::string_view> {
        const std::size_t end = find_end(kLineEnd, kMaxLineBytes + kLineEnd.size());
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view line = unread().substr(0, end);
        read_ += end + kLineEnd.size();
        scanned_ = read_;
        return line;
    };
    while (state_ == State::Body) {
        switch (chunk_part_) {
        case ChunkPart::Size: {
            const auto line = take_line();
            if (!line) return;
            std::string_view size_text = *line;
            if (const std::size_t semicolon = size_text.find(';'); semicolon != std::string_view::npos)
                size_text = size_text.substr(0, semicolon);
            const auto size = parse_unsigned(trimmed(size_text), 16);
            if (!size || *size > max_body_ - std::min(max_body_, body_.size())) {
                fail();
                return;
            }
            remaining_ = *size;
            chunk_part_ = remaining_ == 0 ? ChunkPart::Trailers : ChunkPart::Data;
            break;
        }
        case ChunkPart::Data:
            if (!take_counted() || remaining_ > 0) return;
            chunk_part_ = ChunkPart::DataEnd;
            break;
        case ChunkPart::DataEnd: {
            const std::string_view rest = unread();
            if (rest.size() < kLineEnd.size()) return;
            if (!rest.starts_with(kLineEnd)) {
                fail();
                return;
            }
            read_ += kLineEnd.size();
            scanned_ = read_;
            chunk_part_ = ChunkPart::Size;
            break;
        }
        case ChunkPart::Trailers: {
            const auto line = take_line();
            if (!line) return;
            if (line->empty()) state_ = State::Done;
            break;
        }
        }
    }
}

}  // namespace platform
