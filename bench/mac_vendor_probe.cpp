// The smallest program that names MAC vendors: it looks up each MAC given as an argument and
// exits. bench_mac_vendor starts it built with the IEEE table and with an empty one.
// With --peak first, it prints its own peak resident size (VmHWM, in KiB) before it exits:
// the rusage of a child started by posix_spawn holds its parent's high-water mark.
#include <cstdio>
#include <cstring>

#include "discovery/mac_vendor.h"

namespace {

long peak_resident_kib() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    long kib = -1;
    char line[256];
    while (kib < 0 && std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) std::sscanf(line + 6, "%ld", &kib);
    }
    std::fclose(status);
    return kib;
}

}  // namespace

int main(int argc, char** argv) {
    const bool report_peak = argc > 1 && std::strcmp(argv[1], "--peak") == 0;
    int known = 0;
    for (int i = report_peak ? 2 : 1; i < argc; ++i)
        known += discovery::lookup_mac_vendor(argv[i]).kind == discovery::MacKind::known_vendor;
    if (report_peak) std::printf("%ld\n", peak_resident_kib());
    return known == argc ? 1 : 0;  // uses the result, never all known (argv[0] is no MAC)
}
