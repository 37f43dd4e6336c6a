// quarlo-pictures: the process the program decodes and draws pictures from
// outside in (platform/pictures/picture_helper.h). It speaks only
// over descriptor 3, the socket the program hands it.
#include "platform/picture_helper/helper_serve.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
// A freed block is kept out of use a little while, not the quarter of a
// gigabyte the sanitizer keeps by default, which would count against the
// helper's memory limit; the helper's leaks are the program's tests' to
// find, not its own.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16:detect_leaks=0";
}
#endif

int main(int argc, char** argv) {
    std::uint64_t memory = 256ull << 20;
    platform::pictures::confinement_probe probe;
    bool probing = false;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--memory") == 0)
            memory = std::strtoull(argv[i + 1], nullptr, 10);
        // Tests of the confinement: what to try once confined.
        if (std::strcmp(argv[i], "--probe-file") == 0) {
            probe.file = argv[i + 1];
            probing = true;
        }
        if (std::strcmp(argv[i], "--probe-port") == 0) {
            probe.port = std::atoi(argv[i + 1]);
            probing = true;
        }
        if (std::strcmp(argv[i], "--probe-call") == 0) {
            probe.calls.emplace_back(argv[i + 1]);
            probing = true;
        }
        if (std::strcmp(argv[i], "--probe-landlock") == 0)
            probe.landlock = std::strcmp(argv[i + 1], "off") != 0;
    }
    return platform::pictures::serve_pictures(3, memory, probing ? &probe : nullptr);
}
