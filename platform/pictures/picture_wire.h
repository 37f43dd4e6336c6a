#pragma once
// What the program and the picture helper (platform/pictures/picture_helper.h) say to each
// other over their socket (a SOCK_SEQPACKET pair: one message a request,
// one a reply). Bytes travel in descriptors passed with the messages: the
// picture's bytes in a sealed memfd the program writes, the drawn pixels in
// a sealed memfd the helper writes, which the program maps as they are.
// Internal to the picture helper.
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::pictures::wire {

constexpr std::uint32_t request_mark = 0x51504871; // "qHPQ"
constexpr std::uint32_t reply_mark = 0x51504872;

enum class job : std::uint32_t {
    decode = 1,   // a picture of the image loader's kinds, within a box
    svg_size = 2, // an SVG picture's own size
    svg_draw = 3, // an SVG picture drawn at a size, with fonts
};

// The most fonts one request hands over (each a descriptor when the helper
// has not had it yet), and the most bytes of their lines.
constexpr std::size_t max_fonts = 64;
constexpr std::size_t max_font_text = 32 * 1024;

struct request {
    std::uint32_t mark = request_mark;
    job what = job::decode;
    std::int32_t width = 0; // decode: the box (0: its own size); svg_draw: the size
    std::int32_t height = 0;
    std::uint32_t cpu_ms = 0; // the helper's CPU time the job may take
    std::uint32_t fonts = 0;  // lines of font text after the record
    std::uint32_t font_text = 0;
    std::uint32_t reserved = 0;
};
// Font text, one line a font: "<id>\t<face index>\t<1 when a descriptor
// comes with it>\t<family>\t<family>...\n". A font's id stays the same for
// the program's life; the helper keeps the fonts it was given by id.
// Descriptors, in order: the picture's bytes, then those of the fonts
// marked 1.

enum class outcome : std::uint32_t {
    drawn = 0,
    no_picture = 1, // the bytes are no picture this job reads
    failed = 2,     // read, but not drawn
};

struct reply {
    std::uint32_t mark = reply_mark;
    outcome result = outcome::failed;
    std::int32_t width = 0; // of the pixels, or the SVG's own size (CSS px)
    std::int32_t height = 0;
    std::int32_t stride = 0;  // of the pixels (premultiplied ARGB32)
    std::uint32_t cpu_us = 0; // the helper's CPU time the job took
    std::int32_t status = 0;  // decode: the image loader's status (image.h)
    char why[236] = {};       // for the log, when not drawn
};
// A reply of decode or svg_draw that is `drawn` carries one descriptor: a
// memfd of at least stride x height bytes, sealed against shrinking.

// Adds the descriptors a received message carries to `fds`, in order.
inline void take_descriptors(msghdr& message, std::vector<int>& fds) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int one;
                std::memcpy(&one, CMSG_DATA(c) + i * sizeof(int), sizeof one);
                fds.push_back(one);
            }
        }
}

} // namespace platform::pictures::wire
