// The HTTPS client's response reader fed a head just under its 64 KiB limit, as a server
// sending one-byte TLS records would deliver it, beside the same bytes in one piece.
// Usage: bench_response_reader   (build with -DCMAKE_BUILD_TYPE=Release for numbers worth
// comparing)
#include <algorithm>
#include <chrono>
#include <cstdio>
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

// Median milliseconds to read `input` fed in pieces of `piece` bytes.
double median_ms(const std::string& input, std::size_t piece) {
    std::vector<double> ms;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        platform::HttpResponseReader reader(1 << 20);
        for (std::size_t at = 0; at < input.size(); at += piece) reader.feed(std::string_view(input).substr(at, piece));
        const auto end = std::chrono::steady_clock::now();
        if (reader.state() != platform::HttpResponseReader::State::Done) std::printf("reply not read\n");
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace

int main() {
    const std::string reply = large_head_reply();
    std::printf("64 KiB head, one piece:        %8.3f ms\n", median_ms(reply, reply.size()));
    std::printf("64 KiB head, 16 KiB pieces:    %8.3f ms\n", median_ms(reply, 16 * 1024));
    std::printf("64 KiB head, one byte a piece: %8.3f ms\n", median_ms(reply, 1));
    return 0;
}
