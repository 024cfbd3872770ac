#pragma once
// Reads one HTTP/1.1 response as its bytes arrive. Every limit holds however the bytes are
// cut: one piece or one byte at a time give the same outcome.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class HttpResponseReader {
public:
    enum class State { Head, Body, Done, Failed };

    // Status line, header lines and the blank line, per head (an interim 1xx head has its own),
    // with the empty lines skipped before it.
    static constexpr std::size_t kMaxHeadBytes = 64 * 1024;
    // A chunk-size or trailer line, without its CRLF.
    static constexpr std::size_t kMaxLineBytes = 4 * 1024;

    explicit HttpResponseReader(std::size_t max_body_bytes) : max_body_(max_body_bytes) {}

    void feed(std::string_view bytes);
    // The peer closed: only a body that runs to the close is complete now.
    void end_of_stream();

    State state() const { return state_; }
    int status() const { return status_; }
    const std::string& location() const { return location_; }
    std::string take_body() { return std::move(body_); }

private:
    enum class Framing { Length, Chunked, UntilClose };
    enum class ChunkPart { Size, Data, DataEnd, Trailers };
    struct HeadFields;

    void fail() { state_ = State::Failed; }
    std::string_view unread() const { return std::string_view(buffer_).substr(read_); }
    std::size_t find_end(std::string_view terminator, std::size_t max_with_terminator);
    bool skip_empty_lines();
    bool read_head();
    bool parse_head(std::string_view head);
    bool parse_status_line(std::string_view line);
    static bool read_fields(std::string_view lines, HeadFields* fields);
    void choose_framing(const HeadFields& fields);
    bool read_trailer(std::string_view line);
    bool append(std::string_view bytes);
    bool take_counted();
    void read_body();
    void read_chunks();
    std::optional<std::string_view> take_chunk_line();
    bool read_chunk_size();
    bool read_chunk_data();
    bool read_chunk_data_end();
    bool read_trailers();

    const std::size_t max_body_;
    State state_ = State::Head;
    int status_ = 0;
    std::string location_;
    std::string body_;
    // Bytes not yet consumed start at read_; a search for a terminator resumes at scanned_.
    std::string buffer_;
    std::size_t read_ = 0;
    std::size_t scanned_ = 0;
    Framing framing_ = Framing::UntilClose;
    ChunkPart chunk_part_ = ChunkPart::Size;
    std::uint64_t remaining_ = 0;
    // Bytes of empty lines skipped before the head being read.
    std::size_t skipped_ = 0;
    // A trailer field has been read, so a folded line may continue it.
    bool in_trailer_field_ = false;
};

}  // namespace platform
