// Pictures are decoded and drawn in a helper process: confined once it has
// started (no file but fonts, no socket), ended past its limits of time and
// memory and started again, and never waited for without a deadline.
#include "platform/html/document/html_document.h"
#include "platform/html/pictures/svg_bytes.h"
#include "platform/image/image.h"
#include "platform/picture_helper/helper_serve.h"
#include "platform/pictures/picture_helper.h"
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
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace platform::html;
using namespace platform::pictures;
using std::chrono::milliseconds;

// A PNG of one opaque colour.
std::string png_of(int width, int height, std::uint8_t red, std::uint8_t green) {
    platform::image::bitmap picture;
    EXPECT_EQ(
        platform::image::create(width, height, platform::image::pixel_format::argb32, picture),
        platform::image::status::ok);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = picture.pixel(x, y);
            p[0] = 0, p[1] = green, p[2] = red, p[3] = 255; // B G R A
        }
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(platform::image::encode(picture, "image/png", bytes), platform::image::status::ok);
    return std::string(bytes.begin(), bytes.end());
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

// Short limits for one test, the usual ones again after it.
struct limits_for_test {
    explicit limits_for_test(picture_limits limits) {
        end_picture_helpers();
        set_picture_limits(limits);
    }
    ~limits_for_test() {
        set_picture_limits(picture_limits{});
        end_picture_helpers();
    }
};

bool alive(int pid) {
    const std::vector<int> pids = picture_helper_pids();
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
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
    limits_for_test limits(picture_limits{milliseconds(1000), milliseconds(300)});
    helper_answer first = decode_in_helper(png_of(4, 4, 255, 0), 0, 0, nullptr);
    ASSERT_NE(first.surface, nullptr) << first.why;
    cairo_surface_destroy(first.surface);
    const std::vector<int> pids = picture_helper_pids();
    ASSERT_EQ(pids.size(), 1u);
    // Stopped, it takes no CPU time: only the program's deadline ends it.
    ASSERT_EQ(::kill(pids[0], SIGSTOP), 0);
    const helper_answer stopped = decode_in_helper(png_of(4, 4, 255, 0), 0, 0, nullptr);
    EXPECT_EQ(stopped.surface, nullptr);
    EXPECT_NE(stopped.why.find("within 300 ms"), std::string::npos) << stopped.why;
    EXPECT_FALSE(alive(pids[0]));
    helper_answer next = decode_in_helper(png_of(4, 4, 255, 0), 0, 0, nullptr);
    ASSERT_NE(next.surface, nullptr) << next.why;
    cairo_surface_destroy(next.surface);
}

TEST(picture_helper, a_helper_started_by_a_thread_that_has_ended_draws_the_next_picture) {
    limits_for_test limits(picture_limits{});
    // The thread starts a helper for its picture, and ends.
    std::thread([] {
        helper_answer first = decode_in_helper(png_of(4, 4, 255, 0), 0, 0, nullptr);
        ASSERT_NE(first.surface, nullptr) << first.why;
        cairo_surface_destroy(first.surface);
    }).join();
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

TEST(picture_helper, a_helper_ended_from_outside_is_started_again) {
    limits_for_test limits(picture_limits{});
    helper_answer first = decode_in_helper(png_of(4, 4, 255, 0), 0, 0, nullptr);
    ASSERT_NE(first.surface, nullptr) << first.why;
    cairo_surface_destroy(first.surface);
    const std::vector<int> pids = picture_helper_pids();
    ASSERT_EQ(pids.size(), 1u);
    ASSERT_EQ(::kill(pids[0], SIGKILL), 0);
    helper_answer next = decode_in_helper(png_of(4, 4, 0, 255), 0, 0, nullptr);
    ASSERT_NE(next.surface, nullptr) << next.why;
    EXPECT_EQ(pixel_of(next.surface, 0, 0)[1], 255);
    cairo_surface_destroy(next.surface);
    EXPECT_FALSE(alive(pids[0]));
}

TEST(picture_helper, the_pictures_of_a_page_share_its_time) {
    limits_for_test limits(
        picture_limits{milliseconds(150), milliseconds(20000), 256ull << 20, milliseconds(250)});
    // A helper waiting for work, as a page finds one.
    helper_answer warm = decode_in_helper(png_of(4, 4, 255, 0), 0, 0, nullptr);
    ASSERT_NE(warm.surface, nullptr) << warm.why;
    cairo_surface_destroy(warm.surface);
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

// On a page: a picture that never ends costs the page its limit, the
// page's other pictures draw, and so does the next page.
TEST(picture_helper, a_page_draws_past_a_picture_that_never_ends) {
    limits_for_test limits(picture_limits{milliseconds(150), milliseconds(20000)});
    const auto img = [](const std::string& type, const std::string& bytes, int width, int height) {
        return "<img style=\"display:block;width:" + std::to_string(width) +
               "px;height:" + std::to_string(height) + "px\" src=\"" + data_url_of(type, bytes) +
               "\"/>";
    };
    const std::string red = img("image/png", png_of(4, 4, 255, 0), 40, 20);
    // Its text of 20 000 characters is read in from an XInclude: librsvg
    // lays it out for many seconds at any size.
    std::string words;
    for (int i = 0; i < 4000; ++i)
        words += "word ";
    const std::string endless_text =
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xi='http://www.w3.org/2001/XInclude' "
        "width='100' height='100'><text x='0' y='50'><xi:include parse='text' href='" +
        data_url_of("text/plain", words) + "'/></text></svg>";
    struct row {
        const char* name;
        std::string body;
    };
    for (const row& r : {row{"a page with a picture that never ends",
                             red + img("image/svg+xml", endless_text, 100, 100)},
                         row{"the next page", red + "<p>text</p>"}}) {
        SCOPED_TRACE(r.name);
        document d;
        d.set_viewport(100, 100);
        d.load_html("<html><body style=\"margin:0\">" + r.body + "</body></html>",
                    "file:///nowhere/page.xhtml");
        std::vector<std::uint8_t> pixels(100 * 100 * 4, 0);
        d.draw(bitmap_view{100, 100, 100 * 4, pixels.data()});
        const std::uint8_t* drawn = pixels.data() + (10 * 100 + 20) * 4;
        EXPECT_EQ(drawn[2], 255); // B, G, R, A
        EXPECT_EQ(drawn[1], 0);
        const std::uint8_t* endless = pixels.data() + (60 * 100 + 20) * 4;
        EXPECT_NE(endless[2], 255); // not drawn: its place is empty
    }
}

} // namespace
