#include "platform/html/html_document.h"
#include "platform/html/url_util.h"
#include "platform/shell/file_url.h"

#include "tests/fixtures/loopback_listener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <gtest/gtest.h>
#include <map>

#include <thread>
#include <vector>

using namespace platform::html;

namespace {

// A small loopback web server for the duration of a test: answers GET
// /page.html, POST /form and 404 for anything else, one request per
// connection.
struct loopback_server {
    int listener = -1;
    int port = 0;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::string seen_authorization, seen_body, seen_content_type;
    int page_requests = 0;
    std::string page =
        "<html><body><p id=\"p\">served <a id=\"a\" href=\"other.html\">x</a></p></body></html>";

    loopback_server() {
        listener = test_fixtures::listen_on_loopback(port, 8);
        thread = std::thread([this] { serve(); });
    }
    ~loopback_server() { stop(); }
    void stop() {
        if (stopping.exchange(true))
            return;
        shutdown(listener, SHUT_RDWR);
        close(listener);
        thread.join();
    }
    static std::string header(const std::string& head, const std::string& name) {
        auto at = head.find("\r\n" + name + ": ");
        if (at == std::string::npos)
            return {};
        at += name.size() + 4;
        return head.substr(at, head.find("\r\n", at) - at);
    }
    void serve() {
        for (;;) {
            int c = accept(listener, nullptr, nullptr);
            if (c < 0)
                return;
            std::string in;
            char buf[4096];
            size_t head_end = std::string::npos;
            while (head_end == std::string::npos) {
                ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                in.append(buf, static_cast<size_t>(n));
                head_end = in.find("\r\n\r\n");
            }
            if (head_end == std::string::npos) {
                close(c);
                continue;
            }
            std::string head = in.substr(0, head_end);
            std::string length = header(head, "Content-Length");
            size_t want = length.empty() ? 0 : std::stoul(length);
            while (in.size() < head_end + 4 + want) {
                ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                in.append(buf, static_cast<size_t>(n));
            }
            std::string body = in.substr(head_end + 4);
            std::string status = "200 OK", content;
            if (head.rfind("GET /page.html ", 0) == 0) {
                seen_authorization = header(head, "Authorization");
                ++page_requests;
                content = page;
            } else if (head.rfind("POST /form ", 0) == 0) {
                seen_body = body;
                seen_content_type = header(head, "Content-Type");
                content = "<html><body><p id=\"done\">thanks</p></body></html>";
            } else {
                status = "404 Not Found";
            }
            std::string out =
                "HTTP/1.1 " + status +
                "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(content.size()) +
                "\r\nConnection: close\r\n\r\n" + content;
            send(c, out.data(), out.size(), MSG_NOSIGNAL);
            close(c);
        }
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
};

} // namespace

TEST(html_loading, http_page_with_credentials_resolves_links_against_its_url) {
    loopback_server web;
    document d;
    d.set_viewport(300, 100);
    d.set_credentials({"reader", "s3cret", ""});
    int completes = 0;
    d.on_document_complete = [&] { ++completes; };
    ASSERT_TRUE(d.navigate(web.url("/page.html")));
    EXPECT_EQ(completes, 1);
    EXPECT_EQ(web.seen_authorization, "Basic cmVhZGVyOnMzY3JldA==");
    EXPECT_EQ(d.get_element_by_id("a").href_absolute(), web.url("/other.html"));
}

TEST(html_loading, credentials_stay_with_the_origin_of_the_page) {
    loopback_server home, other;
    home.page = "<html><body><img src=\"" + other.url("/page.html") + "\"/><a id=\"away\" href=\"" +
                other.url("/page.html") + "\">away</a></body></html>";
    document d;
    d.set_viewport(300, 100);
    d.set_credentials({"reader", "s3cret", ""});
    ASSERT_TRUE(d.navigate(home.url("/page.html")));
    EXPECT_EQ(home.seen_authorization, "Basic cmVhZGVyOnMzY3JldA==");
    EXPECT_EQ(other.page_requests, 1); // the picture
    EXPECT_EQ(other.seen_authorization, "");
    rect r = d.get_element_by_id("away").bounding_client_rect();
    d.mouse_down(r.left + 1, r.top + 1, 0);
    d.mouse_up(r.left + 1, r.top + 1, 0);
    EXPECT_EQ(other.page_requests, 2); // the page's link, followed
    EXPECT_EQ(other.seen_authorization, "");
    EXPECT_EQ(d.location(), other.url("/page.html"));
}

TEST(html_loading, http_error_status_is_a_navigate_error_and_keeps_the_page) {
    loopback_server web;
    document d;
    d.set_viewport(300, 100);
    std::vector<int> errors;
    d.on_navigate_error = [&](int s) { errors.push_back(s); };
    d.load_html("<html><body><p id=\"old\">old</p></body></html>", "");
    EXPECT_FALSE(d.navigate(web.url("/missing.html")));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], 404);
    EXPECT_TRUE(d.get_element_by_id("old"));
    // nobody listening: a transport failure
    web.stop();
    EXPECT_FALSE(d.navigate("http://127.0.0.1:1/none.html"));
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1], navigate_error_not_found);
}

TEST(html_loading, uncancelled_form_post_is_sent_and_its_answer_shown) {
    loopback_server web;
    document d;
    d.set_viewport(400, 200);
    d.load_html(
        "<html><body><form action=\"/form\" method=\"post\"><input name=\"a\" value=\"1 2\"/>"
        "<input id=\"go\" type=\"submit\"/></form></body></html>",
        web.url("/start.html"));
    rect r = d.get_element_by_id("go").bounding_client_rect();
    d.mouse_down(r.left + 2, r.top + 2, 0);
    d.mouse_up(r.left + 2, r.top + 2, 0);
    EXPECT_EQ(web.seen_body, "a=1+2");
    EXPECT_EQ(web.seen_content_type, "application/x-www-form-urlencoded");
    EXPECT_TRUE(d.get_element_by_id("done"));
    EXPECT_EQ(d.location(), web.url("/form"));
}

TEST(html_loading, book_font_face_is_registered_and_used) {
    // The same text in a book font named by @font-face and in the default font.
    std::string font =
        platform::shell::file_url_from_path("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    document d;
    d.set_viewport(800, 200);
    d.load_html(
        "<html><head><style>@font-face { font-family: 'Book Face'; src: url('" + font +
            "'); } #a { font-family: 'Book Face', serif; } #b { font-family: serif; "
            "}</style></head><body>"
            "<span id=\"a\">iiiiiiiiii</span><br/><span id=\"b\">iiiiiiiiii</span></body></html>",
        "");
    // a monospaced "i" is as wide as any other character
    EXPECT_GT(d.get_element_by_id("a").offset_width(),
              3 * d.get_element_by_id("b").offset_width() / 2);
}

TEST(html_loading, zoom_scales_the_drawing_not_the_document) {
    document d;
    d.set_viewport(200, 100);
    d.load_html("<html><body style=\"margin: 0; background-color: rgb(255,254,253)\">"
                "<div style=\"margin-left: 50px; width: 10px; height: 10px; background-color: "
                "rgb(0,0,255)\"></div>"
                "</body></html>",
                "");
    std::vector<std::uint8_t> px(200 * 100 * 4);
    auto at = [&](int x, int y) { return &px[(static_cast<size_t>(y) * 200 + x) * 4]; };
    d.set_zoom(200);
    d.draw(bitmap_view{200, 100, 200 * 4, px.data()});
    EXPECT_EQ(at(105, 5)[0], 255); // the square now covers 100..119 in both directions
    EXPECT_EQ(at(119, 19)[0], 255);
    EXPECT_EQ(at(121, 5)[0], 0xFD); // body background beyond it
    EXPECT_EQ(d.get_element_by_id("x"), element());
    // element positions stay in document pixels; points are viewport CSS pixels
    d.set_zoom(100);
    EXPECT_EQ(d.element_from_point(55, 5).tag_name(), "DIV");
}
