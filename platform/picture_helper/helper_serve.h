#pragma once
// The picture helper's side (platform/pictures/picture_helper.h): what quarlo-pictures runs.
// Internal to the picture helper.
#include <cstdint>
#include <string>
#include <vector>

namespace platform::pictures {

// What a helper started to test its confinement tries once confined,
// instead of answering requests: to open `file` for reading, to open a
// socket and connect it to the loopback port `port` (0: none), and the
// `calls` of confined_call_went_through (helper_confine.h); confined
// without Landlock when `landlock` is false.
struct confinement_probe {
    std::string file;
    int port = 0;
    std::vector<std::string> calls;
    bool landlock = true;
};
// The exit status of a probe: everything tried was refused, or something
// went through.
constexpr int probe_refused = 20;
constexpr int probe_went_through = 21;

// Loads what decoding needs, confines the process (helper_confine.h),
// limits its memory to `memory_bytes` above what it then holds, and
// answers the requests on `socket` until it closes. Returns the process's
// exit status (it does not return while requests come).
int serve_pictures(int socket, std::uint64_t memory_bytes,
                   const confinement_probe* probe = nullptr);

} // namespace platform::pictures
