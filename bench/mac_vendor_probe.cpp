// The smallest program that names MAC vendors: it looks up each MAC given as an argument and
// exits. bench_mac_vendor starts it built with the IEEE table and with an empty one.
#include <cstdio>

#include "discovery/mac_vendor.h"

int main(int argc, char** argv) {
    int known = 0;
    for (int i = 1; i < argc; ++i)
        known += discovery::lookup_mac_vendor(argv[i]).kind == discovery::MacKind::known_vendor;
    return known == argc ? 1 : 0;  // uses the result, never all known (argv[0] is no MAC)
}
