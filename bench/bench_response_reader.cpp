// The HTTPS client's response reader fed a head just under its 64 KiB limit, as a server
// sending one-byte TLS records would deliver it, beside the same bytes in one piece: their
// rounds taken in turn, and the ratio of each to the one piece.
// Usage: bench_response_reader   (build with -DCMAKE_BUILD_TYPE=Release for numbers worth
// comparing)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_response_reader.h"

namespace {

constexpr int kRounds = 21;

std::string large_head_reply() {
    const std::string start = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Pad: ";
    const std::size_t size = platform::HttpResponseReader::kMaxHeadBytes;
    return start + std::string(size - start.size() - 4, 'p') + "\r\n\r\nok";
}

// Milliseconds to read `input` fed in pieces of `piece` bytes.
double read_ms(const std::string& input, std::size_t piece) {
    const auto start = std::chrono::steady_clock::now();
    platform::HttpResponseReader reader(1 << 20);
    for (std::size_t at = 0; at < input.size(); at += piece) reader.feed(std::string_view(input).substr(at, piece));
    const auto end = std::chrono::steady_clock::now();
    if (reader.state() != platform::HttpResponseReader::State::Done) std::printf("reply not read\n");
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    const std::string reply = large_head_reply();
    const struct {
        const char* label;
        std::size_t piece;
    } ways[] = {{"64 KiB head, one piece", reply.size()},
                {"64 KiB head, 16 KiB pieces", 16 * 1024},
                {"64 KiB head, one byte a piece", 1}};
    std::vector<std::vector<double>> ms(std::size(ways));
    for (int round = 0; round < kRounds; ++round) {
        for (std::size_t way = 0; way < std::size(ways); ++way) ms[way].push_back(read_ms(reply, ways[way].piece));
    }
    const double baseline = median(ms[0]);
    for (std::size_t way = 0; way < std::size(ways); ++way) {
        const double ms_median = median(ms[way]);
        std::printf("%-31s %8.3f ms  %8.1f x one piece\n", ways[way].label, ms_median, ms_median / baseline);
    }
    return 0;
}
