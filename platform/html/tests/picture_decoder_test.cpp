// Pictures of a page that is going to be shown are decoded on another
// thread as the page loads; drawing finds them decoded. Pages only measured
// decode nothing ahead.
#include "platform/html/html_document.h"
#include "platform/html/page_container.h"
#include "platform/html/page_preparer.h"
#include "platform/html/picture_decoder.h"
#include "platform/html/svg_picture.h"
#include "platform/image/image.h"

#include <gtest/gtest.h>

#include <cstdint>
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

} // namespace
