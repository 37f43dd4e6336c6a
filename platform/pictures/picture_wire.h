#pragma once
// What the program and the picture helper (platform/pictures/picture_helper.h)
// say to each other over their socket (a SOCK_SEQPACKET pair: one message a
// request, one a reply), written and read here for both sides. Bytes travel
// in descriptors passed with the messages: the picture's bytes in a sealed
// memfd the program writes, the drawn pixels in a sealed memfd the helper
// writes, which the program maps as they are. Internal to the picture
// helper.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::pictures::wire {

// The version of what follows. The helper tells its own in its first reply;
// the program uses no helper of another version (a helper left over from
// another build would misread every request).
constexpr std::uint32_t version = 2;

constexpr std::uint32_t request_mark = 0x51504871; // "qHPQ"
constexpr std::uint32_t reply_mark = 0x51504872;

enum class job : std::uint32_t {
    decode = 1,   // a picture of the image loader's kinds, within a box
    svg_size = 2, // an SVG picture's own size
    svg_draw = 3, // an SVG picture drawn at a size, with fonts
};

// The most fonts one request names (each a descriptor when the helper has
// not had it yet), and the most bytes of their lines.
constexpr std::size_t max_fonts = 64;
constexpr std::size_t max_font_text = 32 * 1024;

// The mark and the version lead both records, so that a peer of another
// version is told as such whatever the rest of its records hold.
struct request {
    std::uint32_t mark = request_mark;
    std::uint32_t version = wire::version;
    job what = job::decode;
    std::int32_t width = 0; // decode: the box (0: its own size); svg_draw: the size
    std::int32_t height = 0;
    // The helper's CPU time the job may take. A decoding may take more
    // when the pixels its picture's header declares earn it more: the
    // flat limit `flat_cpu_ms` for every `pixels_in_cpu` of them, up to
    // `most_cpu_ms`.
    std::uint32_t cpu_ms = 0;
    std::uint32_t flat_cpu_ms = 0;
    std::uint32_t pixels_in_cpu = 0;
    std::uint32_t most_cpu_ms = 0;
    std::uint32_t font_text = 0; // bytes of font lines after the record
};
// Descriptors, in order: the picture's bytes, then those of the font lines
// that hand a font over.

enum class outcome : std::uint32_t {
    drawn = 0,
    no_picture = 1, // the bytes are no picture this job reads
    failed = 2,     // read, but not drawn
};

struct reply {
    std::uint32_t mark = reply_mark;
    std::uint32_t version = wire::version;
    outcome result = outcome::failed;
    std::int32_t width = 0; // of the pixels, or the SVG's own size (CSS px)
    std::int32_t height = 0;
    std::int32_t stride = 0;  // of the pixels (premultiplied ARGB32)
    std::uint32_t cpu_us = 0; // the helper's CPU time the job took
    std::int32_t status = 0;  // decode: the image loader's status (image.h)
    char why[224] = {};       // for the log, when not drawn
};
// The helper's first reply, once it is loaded and confined, is `drawn`. A
// reply of decode or svg_draw that is `drawn` carries one descriptor: a
// memfd of at least stride x height bytes, sealed against shrinking.

// What reading a message found.
enum class read {
    message,
    nothing_yet,   // read_reply: no message waits
    closed,        // the peer has gone
    nonsense,      // not a message of this wire
    other_version, // a message of another version of the wire
};

// Sends a request with its font lines and descriptors (the picture's bytes
// first); false when the peer has gone.
[[nodiscard]] bool send_request(int socket, const request& message, const std::string& font_text,
                                const std::vector<int>& fds);
// Waits for a request; its descriptors (owned by the caller, closed on
// anything but a message) go to `fds`. A request carries the picture's
// bytes.
read read_request(int socket, request& message, std::string& font_text, std::vector<int>& fds);

// Sends a reply, with the pixels' descriptor when `fd` is not -1.
[[nodiscard]] bool send_reply(int socket, const reply& message, int fd = -1);
// Reads a reply that is waiting (the caller polls first), without
// blocking; the pixels' descriptor in `fd` (-1 without one).
read read_reply(int socket, reply& message, int& fd);

// One font of an SVG drawing's font lines: which font (by the program's id
// for its file, the same for the program's life), the face in the file,
// whether its descriptor comes with the request, and the family names
// fontconfig is to know it by. A line that tells the helper to let go of a
// font names it by id alone.
enum class font_hand : char {
    held = '0',   // the helper has it from an earlier request
    handed = '1', // its descriptor comes with this request
    forget = '2', // the helper lets it go (the program keeps a bounded number)
};
struct font_line {
    unsigned id = 0;
    int index = 0;
    font_hand hand = font_hand::held;
    std::vector<std::string> families;

    bool operator==(const font_line& other) const;
};
// "<id>\t<face index>\t<hand>\t<family>\t<family>...\n" a font; a tab or a
// line break in a family name becomes a space.
std::string write_font_lines(const std::vector<font_line>& fonts);
// The lines of `text`; false (and nothing in `fonts`) when any line is not
// one write_font_lines writes.
[[nodiscard]] bool read_font_lines(const std::string& text, std::vector<font_line>& fonts);

} // namespace platform::pictures::wire
