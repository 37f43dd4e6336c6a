// Pictures are decoded and drawn in a helper process: confined once it has
// started (no file but fonts, no socket), ended past its limits of time and
// memory and started again, and never waited for without a deadline.
#include "platform/html/common/page_warnings.h"
#include "platform/html/document/html_document.h"
#include "platform/html/pictures/svg_bytes.h"
#include "platform/image/image.h"
#include "platform/image/tests/encoded_picture.h"
#include "platform/picture_helper/helper_serve.h"
#include "platform/pictures/picture_helper.h"
#include "platform/pictures/tests/picture_limits_for_tests.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cairo.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace platform::html;
using namespace platform::pictures;
using picture_test::limits_for_test;
using std::chrono::milliseconds;

// A PNG of one opaque colour.
std::string png_of(int width, int height, std::uint8_t red, std::uint8_t green) {
    return image_test::encoded_picture("image/png", width, height,
                                       0xff000000u | std::uint32_t(red) << 16 | green << 8);
}

// The B, G, R, A bytes of a pixel of a drawn picture.
const unsigned char* pixel_of(cairo_surface_t* surface, int x, int y) {
    return cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface) +
           x * 4;
}

// A picture that librsvg takes minutes to draw: a wide morphology over a
// large blurred area.
const std::string endless_svg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='1500' height='1500'>"
    "<filter id='f'><feGaussianBlur stdDeviation='90'/><feMorphology radius='120'/>"
    "<feMorphology operator='dilate' radius='120'/></filter>"
    "<rect width='1500' height='1500' fill='red' filter='url(#f)'/></svg>";

const std::string green_svg = "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'>"
                              "<rect width='40' height='20' fill='#00ff00'/></svg>";

// Draws a small picture, which leaves a helper waiting for work.
void draw_a_picture() {
    helper_answer drawn = decode_in_helper(png_of(4, 4, 255, 0), 0, 0, nullptr);
    ASSERT_NE(drawn.surface, nullptr) << drawn.why;
    cairo_surface_destroy(drawn.surface);
}

bool alive(int pid) {
    const std::vector<int> pids = picture_helper_pids();
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// The state of process `pid` as /proc tells it ('Z': ended, not reaped);
// 0 once it is gone.
char process_state(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
        return 0;
    return line[line.rfind(')') + 2];
}

// Stops helper `pid` and waits until it has stopped indeed (a signal takes
// effect when the process next runs), so that it takes in no picture sent
// to it afterwards.
bool stopped(int pid) {
    if (::kill(pid, SIGSTOP) != 0)
        return false;
    for (int i = 0; i < 6000 && process_state(pid) != 'T'; ++i)
        std::this_thread::sleep_for(milliseconds(10));
    return process_state(pid) == 'T';
}

TEST(picture_helper, pictures_are_decoded_and_drawn_in_a_process_of_their_own) {
    helper_answer png = decode_in_helper(png_of(30, 20, 255, 0), 0, 0, nullptr);
    ASSERT_NE(png.surface, nullptr) << png.why;
    EXPECT_EQ(cairo_image_surface_get_width(png.surface), 30);
    EXPECT_EQ(cairo_image_surface_get_height(png.surface), 20);
    EXPECT_EQ(pixel_of(png.surface, 29, 19)[2], 255);
    cairo_surface_destroy(png.surface);
    // Within a box, at the box's size.
    helper_answer boxed = decode_in_helper(png_of(300, 200, 255, 0), 30, 30, nullptr);
    ASSERT_NE(boxed.surface, nullptr) << boxed.why;
    EXPECT_EQ(cairo_image_surface_get_width(boxed.surface), 30);
    EXPECT_EQ(cairo_image_surface_get_height(boxed.surface), 20);
    cairo_surface_destroy(boxed.surface);
    const helper_answer junk = decode_in_helper("no picture at all", 0, 0, nullptr);
    EXPECT_EQ(junk.surface, nullptr);
    EXPECT_TRUE(junk.no_picture) << junk.why;

    const helper_answer size = svg_size_in_helper(green_svg, nullptr);
    EXPECT_EQ(size.width, 40);
    EXPECT_EQ(size.height, 20);
    helper_answer drawn = svg_drawn_in_helper(green_svg, 80, 40, {}, nullptr);
    ASSERT_NE(drawn.surface, nullptr) << drawn.why;
    EXPECT_EQ(cairo_image_surface_get_width(drawn.surface), 80);
    EXPECT_EQ(pixel_of(drawn.surface, 79, 39)[1], 255);
    cairo_surface_destroy(drawn.surface);

    const std::vector<int> pids = picture_helper_pids();
    ASSERT_FALSE(pids.empty());
    for (int pid : pids)
        EXPECT_NE(pid, ::getpid());
}

// Runs the helper as the program does, with what it is to try once
// confined; its exit status.
int probe_helper(const std::vector<std::string>& tries) {
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    const int theirs = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    const std::string path = picture_helper_path();
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& t : tries)
        argv.push_back(const_cast<char*>(t.c_str()));
    argv.push_back(nullptr);
    char* envp[] = {nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, theirs, 3);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, path.c_str(), &files, nullptr, argv.data(), envp), 0);
    posix_spawn_file_actions_destroy(&files);
    ::close(theirs);
    ::close(pair[0]);
    ::close(pair[1]);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(picture_helper, once_started_it_opens_no_file_but_fonts_and_no_socket) {
    const auto folder = test_fixtures::fresh_test_folder("picture-helper");
    const std::string beside = (folder / "beside.png").string();
    std::ofstream(beside, std::ios::binary) << png_of(4, 4, 255, 0);
    // A listener on the loopback: no connection may reach it.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof at;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length);
    const std::string port = std::to_string(ntohs(at.sin_port));
    struct row {
        const char* name;
        std::vector<std::string> tries;
        int status;
    };
    for (const row& r : {
             row{"the password file", {"--probe-file", "/etc/passwd"}, probe_refused},
             row{"a file beside the book", {"--probe-file", beside}, probe_refused},
             row{"a socket to the loopback", {"--probe-port", port}, probe_refused},
             row{"a font of the system",
                 {"--probe-file", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
                 probe_went_through},
         }) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(probe_helper(r.tries), r.status);
    }
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "the helper reached the listener";
    ::close(listener);
}

TEST(picture_helper, what_a_picture_names_outside_itself_is_not_drawn) {
    const auto folder = test_fixtures::fresh_test_folder("picture-helper");
    const std::string beside = (folder / "beside.png").string();
    std::ofstream(beside, std::ios::binary) << png_of(4, 4, 255, 0);
    const std::string text = "text/plain;base64,QQ==";
    for (const std::string& reference :
         {std::string("file:///etc/passwd"), "file://" + beside, std::string("beside.png"),
          std::string("http://127.0.0.1:9/x.png")}) {
        SCOPED_TRACE(reference);
        const std::string svg =
            "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
            "xmlns:xi='http://www.w3.org/2001/XInclude' width='20' height='20'>"
            "<image width='20' height='20' xlink:href='" +
            reference + "'/><text x='0' y='10'><xi:include parse='text' href='" + reference +
            "'/></text></svg>";
        helper_answer drawn = svg_drawn_in_helper(svg, 20, 20, {}, nullptr);
        ASSERT_NE(drawn.surface, nullptr) << drawn.why;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                ASSERT_EQ(pixel_of(drawn.surface, x, y)[3], 0) << x << "," << y;
        cairo_surface_destroy(drawn.surface);
    }
}

TEST(picture_helper, a_picture_past_its_time_ends_its_helper_and_the_next_is_drawn) {
    limits_for_test limits(picture_limits{milliseconds(150), milliseconds(20000)});
    const helper_answer endless = svg_drawn_in_helper(endless_svg, 1500, 1500, {}, nullptr);
    EXPECT_EQ(endless.surface, nullptr);
    EXPECT_FALSE(endless.why.empty());
    helper_answer next = svg_drawn_in_helper(green_svg, 40, 20, {}, nullptr);
    ASSERT_NE(next.surface, nullptr) << next.why;
    cairo_surface_destroy(next.surface);
}

TEST(picture_helper, a_helper_that_stops_answering_is_ended_at_the_deadline) {
    limits_for_test limits(picture_limits{});
    draw_a_picture();
    const std::vector<int> pids = picture_helper_pids();
    ASSERT_EQ(pids.size(), 1u);
    // Stopped, it takes no CPU time: only the program's deadline ends it.
    // Only this picture waits under a short one.
    picture_limits short_wait;
    short_wait.wall = milliseconds(300);
    set_picture_limits(short_wait);
    ASSERT_TRUE(stopped(pids[0]));
    const helper_answer unanswered = decode_in_helper(png_of(4, 4, 255, 0), 0, 0, nullptr);
    set_picture_limits(picture_limits{});
    EXPECT_EQ(unanswered.surface, nullptr);
    EXPECT_NE(unanswered.why.find("within 300 ms"), std::string::npos) << unanswered.why;
    EXPECT_FALSE(alive(pids[0]));
    helper_answer next = decode_in_helper(png_of(4, 4, 255, 0), 0, 0, nullptr);
    ASSERT_NE(next.surface, nullptr) << next.why;
    cairo_surface_destroy(next.surface);
}

// The deadline on the wall clock ends a helper that does nothing, not one
// that works: a picture that takes longer than it, as a large one does on a
// loaded machine, is drawn.
TEST(picture_helper, a_helper_working_past_the_wall_deadline_is_waited_for) {
    picture_limits limits = picture_test::roomy_limits();
    limits.wall = milliseconds(100);
    limits_for_test set(limits);
    draw_a_picture();
    // 24 M pixels: a few tenths of a second of decoding at the least.
    helper_answer large = decode_in_helper(png_of(6000, 4000, 255, 0), 0, 0, nullptr);
    ASSERT_NE(large.surface, nullptr) << large.why;
    EXPECT_EQ(cairo_image_surface_get_width(large.surface), 6000);
    EXPECT_EQ(pixel_of(large.surface, 3000, 2000)[2], 255);
    cairo_surface_destroy(large.surface);
}

TEST(picture_helper, a_helper_ended_from_outside_is_started_again) {
    limits_for_test limits(picture_limits{});
    draw_a_picture();
    const std::vector<int> pids = picture_helper_pids();
    ASSERT_EQ(pids.size(), 1u);
    ASSERT_EQ(::kill(pids[0], SIGKILL), 0);
    // Once it has ended (the kill takes a moment on a loaded machine), the
    // next picture finds it gone, whether it is reaped yet or not.
    for (int i = 0; i < 6000; ++i) {
        const char state = process_state(pids[0]);
        if (state == 0 || state == 'Z')
            break;
        std::this_thread::sleep_for(milliseconds(10));
    }
    helper_answer next = decode_in_helper(png_of(4, 4, 0, 255), 0, 0, nullptr);
    ASSERT_NE(next.surface, nullptr) << next.why;
    EXPECT_EQ(pixel_of(next.surface, 0, 0)[1], 255);
    cairo_surface_destroy(next.surface);
    EXPECT_FALSE(alive(pids[0]));
}

// A helper killed from outside may end its last threads late on a loaded
// machine, after the next picture was sent to it: it never read it, and
// the picture is drawn by another helper.
TEST(picture_helper, a_picture_sent_to_a_helper_killed_before_it_read_it_is_drawn) {
    limits_for_test limits(picture_limits{});
    draw_a_picture();
    const std::vector<int> pids = picture_helper_pids();
    ASSERT_EQ(pids.size(), 1u);
    // Stopped, it leaves the picture unread in its queue; it is killed
    // well after the time the program allows a helper that hangs up at once.
    ASSERT_TRUE(stopped(pids[0]));
    std::thread killer([pid = pids[0]] {
        std::this_thread::sleep_for(milliseconds(300));
        ::kill(pid, SIGKILL);
    });
    helper_answer next = decode_in_helper(png_of(4, 4, 0, 255), 0, 0, nullptr);
    killer.join();
    ASSERT_NE(next.surface, nullptr) << next.why;
    EXPECT_EQ(pixel_of(next.surface, 0, 0)[1], 255);
    cairo_surface_destroy(next.surface);
    EXPECT_FALSE(alive(pids[0]));
}

TEST(picture_helper, the_pictures_of_a_page_share_its_time) {
    limits_for_test limits(
        picture_limits{milliseconds(150), milliseconds(20000), 256ull << 20, milliseconds(250)});
    // A helper waiting for work, as a page finds one.
    draw_a_picture();
    picture_budget page;
    // The first takes its whole limit, the second what is left of the page's.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const helper_answer endless = svg_drawn_in_helper(endless_svg, 1500, 1500, {}, &page);
        EXPECT_EQ(endless.surface, nullptr);
        // One limit each: the first leaves some of the page's time.
        EXPECT_EQ(page.left(), i == 0);
    }
    EXPECT_FALSE(page.left());
    const helper_answer after = decode_in_helper(png_of(4, 4, 255, 0), 0, 0, &page);
    EXPECT_EQ(after.surface, nullptr);
    EXPECT_NE(after.why.find("taken their time"), std::string::npos) << after.why;
    picture_budget next_page;
    helper_answer drawn = decode_in_helper(png_of(4, 4, 255, 0), 0, 0, &next_page);
    ASSERT_NE(drawn.surface, nullptr) << drawn.why;
    cairo_surface_destroy(drawn.surface);
    EXPECT_TRUE(next_page.left());
}

TEST(picture_helper, a_picture_past_the_memory_limit_is_not_drawn_and_the_next_is) {
    limits_for_test limits(
        picture_limits{milliseconds(20000), milliseconds(60000), 24ull << 20, milliseconds(60000)});
    // Its filter's surfaces hold 2500 x 2500 pixels each.
    const std::string large =
        "<svg xmlns='http://www.w3.org/2000/svg' width='2500' height='2500'>"
        "<filter id='f'><feOffset dx='1'/></filter>"
        "<rect width='2500' height='2500' fill='red' filter='url(#f)'/></svg>";
    const helper_answer over = svg_drawn_in_helper(large, 2500, 2500, {}, nullptr);
    EXPECT_EQ(over.surface, nullptr);
    EXPECT_FALSE(over.why.empty());
    helper_answer next = svg_drawn_in_helper(green_svg, 40, 20, {}, nullptr);
    ASSERT_NE(next.surface, nullptr) << next.why;
    cairo_surface_destroy(next.surface);
}

// The warnings of the page host while it lives (the page's notes of
// pictures not drawn).
struct warnings_kept {
    warnings_kept() {
        set_warning_sink([this](const std::string& text) {
            std::lock_guard<std::mutex> hold(lock);
            lines.push_back(text);
        });
    }
    ~warnings_kept() { set_warning_sink(nullptr); }
    bool any(const std::string& part) {
        std::lock_guard<std::mutex> hold(lock);
        return std::any_of(lines.begin(), lines.end(), [&part](const std::string& line) {
            return line.find(part) != std::string::npos;
        });
    }
    std::mutex lock;
    std::vector<std::string> lines;
};

// An <img> of `bytes` shown at `width` x `height`.
std::string img(const std::string& type, const std::string& bytes, int width, int height) {
    return "<img style=\"display:block;width:" + std::to_string(width) +
           "px;height:" + std::to_string(height) + "px\" src=\"" + data_url_of(type, bytes) +
           "\"/>";
}

// A page of `body` drawn into a `size` x `size` picture.
std::vector<std::uint8_t> page_drawn(const std::string& body, int size) {
    document d;
    d.set_viewport(size, size);
    d.load_html("<html><body style=\"margin:0\">" + body + "</body></html>",
                "file:///nowhere/page.xhtml");
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4, 0);
    d.draw(bitmap_view{size, size, size * 4, pixels.data()});
    return pixels;
}

// On a page: a picture that never ends costs the page its limit, the
// page's other pictures draw, and so does the next page.
TEST(picture_helper, a_page_draws_past_a_picture_that_never_ends) {
    limits_for_test limits(picture_limits{milliseconds(150), milliseconds(20000)});
    warnings_kept warnings;
    const std::string red = img("image/png", png_of(4, 4, 255, 0), 40, 20);
    // A green square under a text of 20 000 characters read in from an
    // XInclude, which librsvg lays out for many seconds at any size: drawn,
    // its place would be green.
    std::string words;
    for (int i = 0; i < 4000; ++i)
        words += "word ";
    const std::string endless_text =
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xi='http://www.w3.org/2001/XInclude' "
        "width='100' height='100'><rect width='100' height='100' fill='#00ff00'/>"
        "<text x='0' y='50'><xi:include parse='text' href='" +
        data_url_of("text/plain", words) + "'/></text></svg>";
    {
        const std::vector<std::uint8_t> pixels =
            page_drawn(red + img("image/svg+xml", endless_text, 100, 100), 100);
        const std::uint8_t* drawn = pixels.data() + (10 * 100 + 20) * 4;
        EXPECT_EQ(drawn[2], 255); // B, G, R, A
        EXPECT_EQ(drawn[1], 0);
        // The picture was ended by its limit: its place shows no green.
        for (const auto& [x, y] : {std::pair{5, 25}, {50, 60}, {95, 95}}) {
            const std::uint8_t* endless = pixels.data() + (y * 100 + x) * 4;
            EXPECT_FALSE(endless[1] == 255 && endless[0] == 0 && endless[2] == 0) << x << "," << y;
        }
        EXPECT_TRUE(warnings.any("past its limit of time or memory"));
    }
    // The next page draws.
    const std::vector<std::uint8_t> next = page_drawn(red + "<p>text</p>", 100);
    EXPECT_EQ(next[(10 * 100 + 20) * 4 + 2], 255);
    EXPECT_EQ(next[(10 * 100 + 20) * 4 + 1], 0);
}

// A chapter of twelve figures, each a 3000 x 2000 PNG shown at 600 x 400,
// four to a page: every figure draws whatever page is turned to first, under
// the usual limits (each page drawn has its own budget).
TEST(picture_helper, every_figure_of_a_chapter_draws_whatever_page_is_turned_to) {
    limits_for_test limits(picture_limits{});
    std::string body;
    for (int i = 0; i < 12; ++i)
        body += img("image/png", png_of(3000, 2000, static_cast<std::uint8_t>(20 * i + 10), 255),
                    600, 400);
    document d;
    d.set_viewport(600, 1600);
    d.load_html("<html><body style=\"margin:0\">" + body + "</body></html>",
                "file:///nowhere/chapter.xhtml");
    std::vector<std::uint8_t> pixels(600 * 1600 * 4);
    for (int page : {2, 0, 1}) {
        SCOPED_TRACE("page " + std::to_string(page + 1));
        d.scroll_to(0, page * 1600);
        std::fill(pixels.begin(), pixels.end(), 0);
        d.draw(bitmap_view{600, 1600, 600 * 4, pixels.data()});
        for (int shown = 0; shown < 4; ++shown) {
            const int figure = page * 4 + shown;
            const std::uint8_t* middle = pixels.data() + ((shown * 400 + 200) * 600 + 300) * 4;
            EXPECT_EQ(middle[2], 20 * figure + 10) << "figure " << figure + 1; // B, G, R, A
            EXPECT_EQ(middle[1], 255) << "figure " << figure + 1;
        }
    }
}

// Each drawing of a page has a budget of its own: with one far too small
// for its pictures, each drawing draws one more of them (the one whose
// pixels earn it its time past the budget), where a budget the page kept
// from one drawing to the next would leave the others empty for good.
TEST(picture_helper, each_drawing_of_a_page_has_a_budget_of_its_own) {
    picture_limits tiny;
    tiny.cpu = tiny.page = milliseconds(1);
    tiny.pixels_in_cpu = 1000; // 4 s for a picture of 4 million pixels
    limits_for_test limits(tiny);
    std::string body;
    for (int i = 0; i < 3; ++i)
        body += img("image/png", png_of(2000, 2000, static_cast<std::uint8_t>(60 * i + 60), 255),
                    100, 100);
    document d;
    d.set_viewport(100, 300);
    d.load_html("<html><body style=\"margin:0\">" + body + "</body></html>",
                "file:///nowhere/page.xhtml");
    std::vector<std::uint8_t> pixels(100 * 300 * 4);
    for (int drawing = 1; drawing <= 3; ++drawing) {
        SCOPED_TRACE("drawing " + std::to_string(drawing));
        std::fill(pixels.begin(), pixels.end(), 0);
        d.draw(bitmap_view{100, 300, 100 * 4, pixels.data()});
        for (int figure = 0; figure < 3; ++figure) {
            const std::uint8_t* middle = pixels.data() + ((figure * 100 + 50) * 100 + 50) * 4;
            EXPECT_EQ(middle[2] == 60 * figure + 60 && middle[1] == 255, figure < drawing)
                << "figure " << figure + 1;
        }
    }
}

// A raster picture may take as much more than the flat limit as the pixels
// its header declares earn it; an SVG picture, whose cost is not in its
// pixels, keeps the flat limit.
TEST(picture_helper, a_raster_pictures_limit_grows_with_the_pixels_it_declares) {
    const std::string large = png_of(5000, 4000, 0, 255); // 20 M pixels
    picture_limits earning;
    earning.cpu = milliseconds(10);
    earning.pixels_in_cpu = 5000; // 10 ms a 5000 pixels: 40 s for the picture
    picture_limits flat = earning;
    flat.pixels_in_cpu = 100ull * 1000 * 1000; // its pixels earn it nothing
    struct row {
        const char* name;
        picture_limits limits;
        bool svg;
        bool drawn;
    };
    for (const row& r : {row{"a PNG whose pixels earn it its time", earning, false, true},
                         row{"the PNG under the flat limit", flat, false, false},
                         row{"an SVG of as many pixels", earning, true, false}}) {
        SCOPED_TRACE(r.name);
        limits_for_test limits(r.limits);
        helper_answer answer = r.svg ? svg_drawn_in_helper(endless_svg, 1500, 1500, {}, nullptr)
                                     : decode_in_helper(large, 500, 400, nullptr);
        EXPECT_EQ(answer.surface != nullptr, r.drawn) << answer.why;
        if (answer.surface) {
            EXPECT_EQ(pixel_of(answer.surface, 250, 200)[1], 255);
            cairo_surface_destroy(answer.surface);
        }
    }
}

TEST(picture_helper, a_helper_started_by_a_thread_that_has_ended_draws_the_next_picture) {
    limits_for_test limits(picture_limits{});
    // The thread starts a helper for its picture, and ends.
    std::thread(draw_a_picture).join();
    const std::vector<int> pids = picture_helper_pids();
    ASSERT_EQ(pids.size(), 1u);
    helper_answer next = decode_in_helper(png_of(4, 4, 0, 255), 0, 0, nullptr);
    ASSERT_NE(next.surface, nullptr) << next.why;
    EXPECT_EQ(pixel_of(next.surface, 0, 0)[1], 255);
    cairo_surface_destroy(next.surface);
    // Drawn by the same helper, which lives on.
    EXPECT_EQ(picture_helper_pids(), pids);
    EXPECT_EQ(::kill(pids[0], 0), 0);
}

TEST(picture_helper, an_idle_helper_that_ends_is_reaped_at_once) {
    limits_for_test limits(picture_limits{});
    draw_a_picture();
    const std::vector<int> pids = picture_helper_pids();
    ASSERT_EQ(pids.size(), 1u);
    ASSERT_EQ(::kill(pids[0], SIGKILL), 0);
    // With no picture asked, it does not stay a zombie (the wait only
    // bounds a hang).
    for (int i = 0; i < 6000 && process_state(pids[0]) != 0; ++i)
        std::this_thread::sleep_for(milliseconds(10));
    EXPECT_EQ(process_state(pids[0]), 0);
    EXPECT_FALSE(alive(pids[0]));
}

// An endless picture drawn on a thread of its own, under limits it never
// reaches; its answer once it returns.
struct endless_job {
    endless_job() {
        worker = std::thread([this] {
            answer = svg_drawn_in_helper(endless_svg, 1500, 1500, {}, nullptr);
            done = true;
        });
    }
    ~endless_job() {
        if (worker.joinable())
            worker.join();
        if (answer.surface)
            cairo_surface_destroy(answer.surface);
    }
    std::thread worker;
    helper_answer answer;
    std::atomic<bool> done{false};
};

// Limits no picture of these tests reaches: a job that ends ends by
// something else.
picture_limits endless_limits() {
    picture_limits limits;
    limits.cpu = limits.wall = limits.page = limits.helper_wait = milliseconds(600000);
    return limits;
}

// True once helper `pid` is confined: it is ready, and its first job on
// its way.
bool confined(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Seccomp:", 0) == 0)
            return line.find('2') != std::string::npos;
    return false;
}

// Waits (bounded only against a hang) until `count` helpers run, ready.
bool helpers_running(std::size_t count) {
    for (int i = 0; i < 12000; ++i) {
        const std::vector<int> pids = picture_helper_pids();
        if (pids.size() >= count && std::all_of(pids.begin(), pids.end(), confined))
            return true;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
}

TEST(picture_helper, the_ui_threads_pictures_do_not_wait_behind_the_pages) {
    limits_for_test limits(endless_limits());
    const std::thread::id ui = std::this_thread::get_id();
    set_ui_thread_test([ui] { return std::this_thread::get_id() == ui; });
    {
        // Both helpers of the pages' threads are busy for good: stopped,
        // they never answer.
        endless_job first, second;
        ASSERT_TRUE(helpers_running(2));
        for (int pid : picture_helper_pids())
            ::kill(pid, SIGSTOP);
        helper_answer cover = decode_in_helper(png_of(30, 20, 0, 255), 0, 0, nullptr);
        ASSERT_NE(cover.surface, nullptr) << cover.why;
        cairo_surface_destroy(cover.surface);
        EXPECT_FALSE(first.done || second.done);
        EXPECT_EQ(picture_helper_pids().size(), 3u);
        end_picture_helpers(); // ends the endless pictures
    }
    set_ui_thread_test(nullptr);
}

TEST(picture_helper, a_helper_keeps_a_bounded_number_of_book_fonts) {
    const std::vector<std::string> files = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    };
    std::uint64_t largest = 0;
    for (const std::string& file : files) {
        std::error_code error;
        const auto size = std::filesystem::file_size(file, error);
        if (error)
            GTEST_SKIP() << file << " is not installed";
        largest = std::max<std::uint64_t>(largest, size);
    }
    picture_limits small;
    small.font_bytes = largest + largest / 2; // room for one font
    limits_for_test limits(small);
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'>"
                            "<text x='0' y='15' font-family='Book' fill='#00ff00'>Ag</text></svg>";
    // Each font in turn as the book's, twice round: each drawing hands over
    // the font the helper let go.
    for (int round = 0; round < 2; ++round)
        for (const std::string& file : files) {
            SCOPED_TRACE(file);
            helper_answer drawn = svg_drawn_in_helper(svg, 40, 20, {{file, 0, {"Book"}}}, nullptr);
            ASSERT_NE(drawn.surface, nullptr) << drawn.why;
            bool ink = false;
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 40; ++x)
                    ink = ink || pixel_of(drawn.surface, x, y)[1] > 128;
            EXPECT_TRUE(ink);
            cairo_surface_destroy(drawn.surface);
            const std::vector<int> pids = picture_helper_pids();
            ASSERT_EQ(pids.size(), 1u);
            EXPECT_LE(picture_helper_font_bytes(pids[0]), small.font_bytes);
            EXPECT_GT(picture_helper_font_bytes(pids[0]), 0u);
        }
}

// At the program's end a picture being drawn ends at once, and no thread
// waits for another.
TEST(picture_helper, the_programs_end_waits_for_no_picture) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            set_picture_limits(endless_limits());
            int status = 1;
            {
                endless_job drawing;
                if (helpers_running(1)) {
                    // Stopped, it never answers.
                    ::kill(picture_helper_pids()[0], SIGSTOP);
                    close_picture_helpers();
                    drawing.worker.join(); // would wait ten minutes
                    const helper_answer after =
                        decode_in_helper(png_of(4, 4, 255, 0), 0, 0, nullptr);
                    status = drawing.answer.surface == nullptr && after.surface == nullptr &&
                                     after.why == "the program is ending" &&
                                     picture_helper_pids().empty()
                                 ? 0
                                 : 2;
                }
            }
            std::exit(status);
        },
        ::testing::ExitedWithCode(0), "");
}

// A helper that cannot start: each picture is an empty place at once, no
// start is tried again for a while, and the program is told once why.
TEST(picture_helper, a_helper_that_cannot_start_is_told_once_and_not_started_again) {
    const auto folder = test_fixtures::fresh_test_folder("picture-helper-start");
    const std::string starts = (folder / "starts").string();
    // Scripts that stand for the helper, each noting its start.
    const auto script = [&](const std::string& name, const std::string& body, bool runnable) {
        const std::string path = (folder / name).string();
        std::ofstream(path) << "#!/bin/sh\necho started >> '" << starts << "'\n" << body << "\n";
        std::filesystem::permissions(path, runnable ? std::filesystem::perms::owner_all
                                                    : std::filesystem::perms::owner_read);
        return path;
    };
    // A ready reply of the first version of the wire: its mark and 0.
    const std::string old_ready =
        "printf '\\162\\110\\120\\121\\000\\000\\000\\000' >&3; exec sleep 600";
    struct row {
        const char* name;
        std::string path;
        helper_trouble trouble;
        int starts;
        const char* logged;
    };
    for (const row& r : {
             row{"missing", (folder / "none").string(), helper_trouble::missing, 0,
                 "cannot be started"},
             row{"not a program", script("text", "", false), helper_trouble::not_runnable, 0,
                 "cannot be started"},
             row{"ends at once", script("ends", "exit 0", true), helper_trouble::ended, 1,
                 "ended as it started"},
             row{"refused its confinement", script("refused", "exit 4", true),
                 helper_trouble::refused, 1, "could not confine itself"},
             row{"another version", script("old", old_ready, true), helper_trouble::other_version,
                 1, "speaks another version of the wire"},
         }) {
        SCOPED_TRACE(r.name);
        std::filesystem::remove(starts);
        limits_for_test limits(picture_limits{});
        set_picture_helper_path(r.path);
        std::vector<std::pair<helper_trouble, std::string>> told;
        std::vector<std::string> logged;
        std::mutex lock;
        set_helper_trouble_reporter([&](helper_trouble trouble, const std::string& path) {
            std::lock_guard<std::mutex> hold(lock);
            told.emplace_back(trouble, path);
        });
        set_helper_log([&](const std::string& line) {
            std::lock_guard<std::mutex> hold(lock);
            logged.push_back(line);
        });
        for (int i = 0; i < 3; ++i) {
            const helper_answer answer = decode_in_helper(png_of(4, 4, 255, 0), 0, 0, nullptr);
            EXPECT_EQ(answer.surface, nullptr);
            EXPECT_TRUE(answer.may_draw_later);
            EXPECT_NE(answer.why.find(r.path), std::string::npos) << answer.why;
        }
        set_helper_trouble_reporter(nullptr);
        set_helper_log(nullptr);
        set_picture_helper_path("");
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].first, r.trouble);
        EXPECT_EQ(told[0].second, r.path);
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find(r.logged), std::string::npos) << logged[0];
        std::ifstream in(starts);
        int count = 0;
        for (std::string line; std::getline(in, line);)
            ++count;
        EXPECT_EQ(count, r.starts);
        EXPECT_TRUE(picture_helper_pids().empty());
    }
    // The helper beside the program draws again.
    draw_a_picture();
}

} // namespace
