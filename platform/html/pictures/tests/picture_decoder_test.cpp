// Pictures of a page that is going to be shown are decoded on another
// thread as the page loads; drawing finds them decoded. Pages only measured
// decode nothing ahead.
#include "platform/html/document/html_document.h"
#include "platform/html/document/page_preparer.h"
#include "platform/html/layout/page_container.h"
#include "platform/html/pictures/picture_decoder.h"
#include "platform/html/pictures/raster_picture.h"
#include "platform/html/pictures/svg_picture.h"
#include "platform/image/image.h"
#include "platform/image/tests/encoded_picture.h"
#include "platform/pictures/tests/picture_limits_for_tests.h"
#include "tests/fixtures/child_program.h"
#include "tests/fixtures/read_file.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace platform::html;

// A PNG picture of one opaque colour, as a data URL.
std::string red_picture(int width, int height) {
    platform::image::bitmap picture;
    EXPECT_EQ(
        platform::image::create(width, height, platform::image::pixel_format::argb32, picture),
        platform::image::status::ok);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = picture.pixel(x, y);
            p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 255; // B G R A
        }
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(platform::image::encode(picture, "image/png", bytes), platform::image::status::ok);
    return data_url_of("image/png", std::string(bytes.begin(), bytes.end()));
}

// The threads that decoded pictures since it was made, and the sizes they
// decoded them at.
struct decode_threads {
    decode_threads() {
        set_picture_decode_hook([this](int width, int height) {
            std::lock_guard<std::mutex> hold(lock);
            ids.push_back(std::this_thread::get_id());
            sizes.emplace_back(width, height);
        });
    }
    ~decode_threads() { set_picture_decode_hook(nullptr); }
    std::vector<std::thread::id> seen() {
        std::lock_guard<std::mutex> hold(lock);
        return ids;
    }
    std::vector<std::pair<int, int>> decoded_sizes() {
        std::lock_guard<std::mutex> hold(lock);
        return sizes;
    }
    std::mutex lock;
    std::vector<std::thread::id> ids;
    std::vector<std::pair<int, int>> sizes;
};

TEST(picture_decoder, a_shown_pages_pictures_are_decoded_on_another_thread_before_it_draws) {
    // The largest picture takes a tenth of a second under the sanitizers.
    const picture_test::limits_for_test limits(picture_test::roomy_limits());
    const auto page = [](const std::string& picture) {
        return "<html><body style=\"margin:0\"><img src=\"" + picture +
               "\"/><p>text</p></body></html>";
    };
    const std::string html = page(red_picture(60, 40));
    // One pixel more than a page decodes ahead.
    const int side = 2000;
    const std::string large = page(red_picture(side, side + 1));
    static_assert(2000LL * 2001 > page_container::ahead_pixel_budget &&
                  2000LL * 2000 <= page_container::ahead_pixel_budget);
    const std::string base = "file:///nowhere/page.xhtml";
    struct row {
        const char* name;
        int threads;
        bool ahead;
        bool prepared; // the document takes a page prepared on a worker
        bool decoded_elsewhere;
        bool past_budget = false;
    };
    const int threads_before = preparing_threads();
    for (const row& r :
         {row{"shown", 2, true, false, true}, row{"shown, made on a worker", 2, true, true, true},
          row{"only measured", 2, false, false, false},
          row{"only measured, made on a worker", 2, false, true, false},
          row{"no threads for pages ahead", 0, true, false, false},
          row{"shown, past the budget", 2, true, false, false, true}}) {
        SCOPED_TRACE(r.name);
        set_preparing_threads(r.threads);
        decode_threads decoded;
        document d;
        d.set_viewport(200, 100);
        d.set_decode_pictures_ahead(r.ahead);
        const std::string& text = r.past_budget ? large : html;
        if (r.prepared) {
            prepare_ahead(page_inputs{text, base, "", 200, 100, 100});
            finish_preparing();
        }
        const int taken = pages_taken_ahead();
        d.load_html(text, base);
        EXPECT_EQ(pages_taken_ahead(), taken + (r.prepared ? 1 : 0));
        std::vector<std::uint8_t> pixels(200 * 100 * 4, 0);
        d.draw(bitmap_view{200, 100, 200 * 4, pixels.data()});
        const std::uint8_t* inside = pixels.data() + (20 * 200 + 30) * 4;
        EXPECT_EQ(inside[2], 255); // red, as the picture is
        EXPECT_EQ(inside[1], 0);
        const std::vector<std::thread::id> ids = decoded.seen();
        if (r.decoded_elsewhere) {
            ASSERT_EQ(ids.size(), 1u);
            EXPECT_NE(ids[0], std::this_thread::get_id());
        } else {
            EXPECT_TRUE(ids.empty());
        }
        // Drawn again, the page keeps the picture it got.
        d.draw(bitmap_view{200, 100, 200 * 4, pixels.data()});
        EXPECT_EQ(decoded.seen().size(), ids.size());
    }
    set_preparing_threads(threads_before);
}

// A picture decoded ahead is decoded at the size the page's layout draws it
// (device pixels), not at its own, whether the page was laid out here or
// on a worker; it is drawn as it looks.
TEST(picture_decoder, pictures_ahead_are_decoded_at_the_size_they_are_drawn) {
    const picture_test::limits_for_test limits(picture_test::roomy_limits());
    const std::string html = "<html><body style=\"margin:0\"><img style=\"width:100px\" src=\"" +
                             red_picture(1600, 800) + "\"/></body></html>";
    const std::string base = "file:///nowhere/page.xhtml";
    const int threads_before = preparing_threads();
    set_preparing_threads(2);
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "laid out on a worker" : "laid out here");
        decode_threads decoded;
        document d;
        d.set_viewport(400, 300);
        d.set_zoom(200);
        d.set_decode_pictures_ahead(true);
        if (prepared) {
            prepare_ahead(page_inputs{html, base, "", 400, 300, 200});
            finish_preparing();
        }
        d.load_html(html, base);
        std::vector<std::uint8_t> pixels(400 * 300 * 4, 0);
        d.draw(bitmap_view{400, 300, 400 * 4, pixels.data()});
        // 100 x 50 CSS pixels at a zoom of 200%.
        EXPECT_EQ(decoded.decoded_sizes(), (std::vector<std::pair<int, int>>{{200, 100}}));
        // Alone on its page, it sits in the middle of the page's height.
        const std::uint8_t* inside = pixels.data() + (150 * 400 + 100) * 4;
        EXPECT_EQ(inside[2], 255);
        EXPECT_EQ(inside[1], 0);
    }
    set_preparing_threads(threads_before);
}

// The first pictures a process decodes, decoded by the picture decoding
// thread and the drawing thread at once, as a page's first pictures are:
// the image loader sets itself up on the thread that comes first (its list
// of formats, its modules, the MIME database it tells a format by), the
// other uses it, and each picture comes out as it does alone; under the
// thread checker, with no race seen. Run by a process of its own, which
// has decoded nothing before; the parent makes the pictures.
TEST(picture_decoder, a_process_decodes_its_first_pictures_on_two_threads_at_once) {
    struct row {
        const char* file;
        int fit_width, fit_height; // 0: the picture's own size
        int width, height;         // as decoded
        std::uint32_t argb;        // its colour
    };
    // Told apart and decoded by the loader (PNG, JPEG) and its modules
    // (GIF, BMP), and shrunk into their box by our own decoders (PNG,
    // JPEG). The decoding thread's first sets the loader up; it then
    // decodes two of our own while this thread starts on the loader's.
    const std::vector<row> rows = {
        {"picture.png", 0, 0, 30, 20, 0xFFFF0000}, {"large.png", 30, 20, 30, 20, 0xFF0000FF},
        {"large.jpg", 30, 20, 30, 20, 0xFFFF0000}, {"picture.jpg", 0, 0, 30, 20, 0xFF00FF00},
        {"picture.gif", 0, 0, 1, 1, 0xFFFF0000},   {"picture.bmp", 0, 0, 30, 20, 0xFF0000FF},
    };
    const std::string role = "first_decodes_on_two_threads";
    if (test_fixtures::running_role() != role) {
        const std::filesystem::path folder = test_fixtures::fresh_test_folder("picture_threads_");
        const auto write = [&](const char* name, const std::string& bytes) {
            std::ofstream(folder / name, std::ios::binary) << bytes;
        };
        write("picture.png", image_test::encoded_picture("image/png", 30, 20, 0xFFFF0000));
        write("picture.jpg", image_test::encoded_picture("image/jpeg", 30, 20, 0xFF00FF00));
        // 1 x 1, its one colour red.
        const unsigned char gif[] = {'G', 'I',  'F', '8', '9', 'a', 1, 0,    1,    0, 0x80, 0,
                                     0,   0xFF, 0,   0,   0,   0,   0, 0x2C, 0,    0, 0,    0,
                                     1,   0,    1,   0,   0,   2,   2, 0x44, 0x01, 0, 0x3B};
        write("picture.gif", std::string(reinterpret_cast<const char*>(gif), sizeof gif));
        write("picture.bmp", image_test::encoded_picture("image/bmp", 30, 20, 0xFF0000FF));
        write("large.png", image_test::encoded_picture("image/png", 600, 400, 0xFF0000FF));
        write("large.jpg", image_test::encoded_picture("image/jpeg", 600, 400, 0xFFFF0000));
        const pid_t pid = test_fixtures::spawn_program(
            "/proc/self/exe",
            test_fixtures::child_environment(
                {"QUARLO_TEST_RUN=" + role, "QUARLO_TEST_REPORT=" + folder.string()},
                {"QUARLO_TEST_RUN=", "QUARLO_TEST_REPORT="}),
            {"--gtest_filter=picture_decoder.a_process_decodes_its_first_pictures_on_two_threads_"
             "at_once"});
        ASSERT_NE(pid, -1);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The child's failures, and any race the thread checker saw, are in
        // its output above.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child's status " << status;
        std::filesystem::remove_all(folder);
        return;
    }
    const std::filesystem::path folder = test_fixtures::report_folder();
    std::vector<std::string> bytes;
    for (const row& r : rows) {
        bytes.push_back(test_fixtures::read_file(folder / r.file));
        ASSERT_FALSE(bytes.back().empty()) << r.file;
    }
    const int threads_before = preparing_threads();
    set_preparing_threads(2);
    // The decoding thread takes them in order; this thread decodes them
    // from the last once the decoding thread has decoded its first, as a
    // page draws a background picture itself while its other pictures are
    // decoded ahead. The flag that says so orders nothing (a relaxed
    // atomic): the thread checker sees the two threads as unordered as the
    // program leaves them.
    std::atomic<bool> first_decoded{false};
    set_picture_decode_hook(
        [&first_decoded](int, int) { first_decoded.store(true, std::memory_order_relaxed); });
    std::vector<std::shared_ptr<picture_job>> jobs;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        jobs.push_back(decode_picture_ahead(bytes[i], rows[i].fit_width, rows[i].fit_height));
        ASSERT_TRUE(jobs.back());
    }
    const auto hung = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!first_decoded.load(std::memory_order_relaxed) &&
           std::chrono::steady_clock::now() < hung)
        std::this_thread::yield();
    ASSERT_TRUE(first_decoded.load(std::memory_order_relaxed));
    struct surface_done {
        void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
    };
    using surface = std::unique_ptr<cairo_surface_t, surface_done>;
    std::vector<surface> here(rows.size()), ahead(rows.size());
    for (std::size_t i = rows.size(); i-- > 0;)
        here[i].reset(decode_image(bytes[i], rows[i].fit_width, rows[i].fit_height));
    for (std::size_t i = 0; i < rows.size(); ++i)
        ahead[i].reset(take_decoded_picture(*jobs[i]));
    set_picture_decode_hook(nullptr);
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (const auto& [where, s] :
             {std::pair{"here", here[i].get()}, std::pair{"ahead", ahead[i].get()}}) {
            SCOPED_TRACE(std::string(rows[i].file) + ", decoded " + where);
            ASSERT_TRUE(s);
            EXPECT_EQ(cairo_image_surface_get_width(s), rows[i].width);
            EXPECT_EQ(cairo_image_surface_get_height(s), rows[i].height);
            cairo_surface_flush(s);
            const unsigned char* middle = cairo_image_surface_get_data(s) +
                                          rows[i].height / 2 * cairo_image_surface_get_stride(s) +
                                          rows[i].width / 2 * 4;
            // B, G, R, A; a JPEG's colours come back near what they were.
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(middle[c], (rows[i].argb >> (8 * c)) & 0xFF, 3) << "channel " << c;
        }
    set_preparing_threads(threads_before);
}

} // namespace
