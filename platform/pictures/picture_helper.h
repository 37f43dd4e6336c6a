#pragma once
// Pictures from outside the program (a book's pictures, backgrounds and
// SVG, covers, users' pictures) are decoded and drawn by a helper process
// of their own, quarlo-pictures, never in the program: whatever a picture
// makes librsvg or an image loader do, it costs the helper, within limits
// the helper cannot get round, and reaches nothing the helper is not
// handed.
//
// The helper starts with an empty environment and no descriptor but its
// socket, loads what decoding needs (the image loaders, the system's
// fonts), and then confines itself (helper_confine.h): it can read font
// files and nothing else, and can open no socket. Each job runs under a
// limit of the helper's CPU time, past which the kernel ends it, and the
// helper under a limit of memory above what it held at its start; the
// program waits for a reply no longer than a limit of the wall clock
// (a machine under load slows the helper, not its CPU count) and then ends
// it. A helper that ends is replaced: the next job starts another. The
// pictures of one page share a budget of the helper's time (picture_budget):
// once it is spent, the page's other pictures are not drawn.
//
// Any thread may ask; a job takes a helper of its own, of at most two kept
// running: a job that finds both working waits for one rather than start
// a third (a start costs more than most pictures).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace platform::pictures {

struct picture_limits {
    // The helper's CPU time one picture may take.
    std::chrono::milliseconds cpu{1000};
    // How long the program waits for one picture before it ends the helper.
    std::chrono::milliseconds wall{6000};
    // The memory the helper may take above what it holds at its start.
    std::uint64_t memory_bytes = 256ull << 20;
    // The helper's CPU time the pictures of one page share.
    std::chrono::milliseconds page{2000};
};
// The limits of the jobs that start from now on (tests set short ones);
// a change of the memory limit takes the helpers started after it.
void set_picture_limits(const picture_limits& limits);
picture_limits current_picture_limits();

// Starts a helper on a thread of its own, so that the first picture finds
// one running (the program calls it at its start; later calls do nothing
// while one is running or starting).
void start_picture_helper();
// Ends every helper that is not working on a picture, once one that is
// starting has started (at exit; tests).
void end_picture_helpers();

// The time the pictures of one page share; any thread may spend it.
class picture_budget {
public:
    picture_budget();
    // True while some of it is left.
    bool left() const { return left_us_.load() > 0; }
    // The CPU time the next picture may take: the per-picture limit, or
    // what is left when that is less.
    std::chrono::milliseconds next(std::chrono::milliseconds per_picture) const;
    void spend(std::chrono::microseconds used) { left_us_ -= used.count(); }

private:
    std::atomic<long long> left_us_;
};

// A font the helper is to set an SVG's text in: a font file, the face in
// it, and the family names fontconfig is to know it by.
struct helper_font {
    std::string file;
    int index = 0;
    std::vector<std::string> families;
};

struct helper_answer {
    // The pixels (premultiplied ARGB32, owned by the caller), or null.
    cairo_surface_t* surface = nullptr;
    // svg_size: the picture's own size in CSS pixels.
    int width = 0;
    int height = 0;
    // Set when the picture is not drawn: why (for the page's warning).
    std::string why;
    // True when the bytes are simply not a picture of the kind asked.
    bool no_picture = false;
    // decode: the image loader's status when it failed (platform/image's
    // status values), 0 otherwise.
    int loader_status = 0;
};

// `bytes` decoded by the image loader (PNG, JPEG, GIF, BMP, WebP, SVG)
// within the box `fit_width` x `fit_height` (0: its own size).
helper_answer decode_in_helper(const std::string& bytes, int fit_width, int fit_height,
                               picture_budget* budget);
// The own size of the SVG text `svg` (as librsvg may be given it).
helper_answer svg_size_in_helper(const std::string& svg, picture_budget* budget);
// The SVG text `svg` drawn into `width` x `height` device pixels, its text
// set in `fonts` and the system's.
helper_answer svg_drawn_in_helper(const std::string& svg, int width, int height,
                                  const std::vector<helper_font>& fonts, picture_budget* budget);

// The helper program's path: quarlo-pictures beside the program's own
// executable (the build puts it there, and beside the tests and benchmarks).
std::string picture_helper_path();
// The process ids of the helpers running now (tests).
std::vector<int> picture_helper_pids();

} // namespace platform::pictures
