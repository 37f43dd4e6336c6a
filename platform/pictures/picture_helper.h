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
// fonts), and then confines itself: it can read font files and nothing
// else, and can open no socket. Each job runs under a limit of the
// helper's CPU time, past which the kernel ends it, and the helper under a
// limit of memory above what it held at its start; the program ends a
// helper that has taken no CPU time for a limit of the wall clock (stopped,
// or waiting for what never comes), while one that works, however slowly a
// loaded machine lets it, has its CPU limit. A helper that ends
// is replaced: the next job starts another. A helper lives as long as the
// program: it ends when its socket closes (the program ended it, or the
// program is gone), whichever thread started it. The pictures of one page
// drawn share a budget of the helper's time (picture_budget): once it is
// spent, the page's other pictures wait for its next drawing.
//
// Any thread may ask. Jobs asked on the UI thread (set_ui_thread_test)
// have a helper of their own, so that the window never waits behind the
// pictures of pages being laid out on other threads; those share at most
// two helpers, and a job that finds both working waits for one rather
// than start a third (a start costs more than most pictures).
//
// When no helper can be started (none beside the program, one that cannot
// run, ends at once, or speaks another version of the wire) pictures are
// not drawn, none waits for a start for some time (start_retry), and the
// program is told once why (set_helper_trouble_reporter).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace platform::pictures {

struct picture_limits {
    // The helper's CPU time one picture may take. A raster picture (PNG,
    // JPEG, GIF...) whose header declares more than `pixels_in_cpu` pixels
    // may take as much more as its pixels (decoding costs in proportion to
    // them), up to the image loader's bound on a picture's pixels.
    std::chrono::milliseconds cpu{1000};
    // How long the program waits for a helper that takes no CPU time (and
    // does not run) before it ends it.
    std::chrono::milliseconds wall{6000};
    // The memory the helper may take above what it holds at its start.
    std::uint64_t memory_bytes = 256ull << 20;
    // The helper's CPU time the pictures of one page drawn share. One raster
    // picture of the page whose pixels earn it more may take that, past it.
    std::chrono::milliseconds page{2000};
    std::uint64_t pixels_in_cpu = 8ull * 1000 * 1000;
    // How long a job that finds every helper of its lane working waits for
    // one before it starts one more.
    std::chrono::milliseconds helper_wait{20000};
    // After a helper failed to start, how long pictures are not drawn before
    // a start is tried again.
    std::chrono::milliseconds start_retry{60000};
    // The book fonts' bytes a helper keeps for SVG text; past them the
    // fonts used least lately are let go (and handed again when asked).
    std::uint64_t font_bytes = 64ull << 20;
};
// The limits of the jobs that start from now on (tests set short ones);
// a change of the memory limit takes the helpers started after it.
void set_picture_limits(const picture_limits& limits);
picture_limits current_picture_limits();

// Starts the helpers on a thread of their own, so that the first pictures
// find them running (the program calls it at its start; later calls do
// nothing while they run or start).
void start_picture_helper();
// Ends every helper now, working and starting ones too (their pictures
// are not drawn); the next job starts another (tests).
void end_picture_helpers();
// At the program's end: ends every helper as end_picture_helpers does, and
// every job from now on fails at once, so that no thread that is ending
// waits for a picture.
void close_picture_helpers();

// Tells whether the calling thread is the UI thread (the program hands it
// at its start; until then no thread is).
void set_ui_thread_test(std::function<bool()> test);

// Why no helper could be started.
enum class helper_trouble {
    missing,       // no quarlo-pictures beside the program
    not_runnable,  // it is there but cannot be run
    ended,         // it ended before it was ready
    refused,       // the kernel refused the confinement it puts itself in
    other_version, // it belongs to another version of the program
};
// Called once, on whichever thread found it, the first time a helper
// cannot be started: what went wrong and the helper's path. Each failed
// start also writes a line to the helper's log.
void set_helper_trouble_reporter(std::function<void(helper_trouble, const std::string& path)> r);
// Where the helper's log lines go (empty: standard error).
void set_helper_log(std::function<void(const std::string& line)> log);

// The time the pictures of one page drawn share; any thread may spend it.
class picture_budget {
public:
    picture_budget();
    // True while some of it is left.
    bool left() const { return left_us_.load() > 0; }

    // What the next picture may take: `cpu` when its cost is not in its
    // pixels (the per-picture limit, or what is left when that is less);
    // up to `most` when its pixels earn it more.
    struct allowance {
        std::chrono::milliseconds cpu{0};
        std::chrono::milliseconds most{0};
    };
    allowance next(const picture_limits& limits) const;
    // Spends what a picture took, given what it was allowed.
    void spend(std::chrono::microseconds used, const allowance& allowed);

private:
    std::atomic<long long> left_us_;
    // Set once a picture has taken more than was left for it.
    std::atomic<bool> past_left_{false};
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
    // True when it was not drawn for want of what this drawing had: its
    // page's budget had too little left for it, or no helper could be had.
    // A later drawing of the page may draw it.
    bool may_draw_later = false;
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
// Tests: the helper to start from now on instead (empty: the one beside
// the program).
void set_picture_helper_path(const std::string& path);
// The process ids of the helpers running now (tests).
std::vector<int> picture_helper_pids();
// The bytes of book fonts the helper `pid` holds now, as the program
// counts them (tests).
std::uint64_t picture_helper_font_bytes(int pid);

} // namespace platform::pictures
