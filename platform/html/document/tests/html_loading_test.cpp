#include "platform/html/common/url_util.h"
#include "platform/html/document/html_document.h"
#include "platform/html/document/network_load.h"
#include "platform/shell/file_url.h"

#include "tests/fixtures/loopback_listener.h"
#include "tests/fixtures/read_file.h"
#include "tests/fixtures/temp_dir.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>

#include <thread>
#include <vector>

using namespace platform::html;

namespace {

// A small loopback web server for the duration of a test: answers GET
// /page.html and /other.html, POST /form and 404 for anything else, one
// request per connection.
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
            } else if (head.rfind("GET /other.html ", 0) == 0) {
                content = "<html><body><p id=\"other\">other</p></body></html>";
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

// The UI thread's call queue as a test sees it: what the loading workers
// hand back waits here until the test, as the UI thread, runs it.
struct ui_calls {
    std::mutex lock;
    std::condition_variable posted;
    std::deque<std::function<void()>> calls;
    int ran = 0;

    ui_calls() {
        set_ui_return({[] { return true; },
                       [this](std::function<void()> call) {
                           {
                               std::lock_guard<std::mutex> hold(lock);
                               calls.push_back(std::move(call));
                           }
                           posted.notify_all();
                       }});
    }
    ~ui_calls() {
        stop_network_loads();
        set_network_limits({});
    }
    // Runs what comes back until `done` holds; false when nothing comes for
    // a minute (a load that never ends).
    bool run_until(const std::function<bool()>& done) {
        while (!done()) {
            std::function<void()> call;
            {
                std::unique_lock<std::mutex> hold(lock);
                if (!posted.wait_for(hold, std::chrono::minutes(1),
                                     [this] { return !calls.empty(); }))
                    return false;
                call = std::move(calls.front());
                calls.pop_front();
            }
            call();
            ++ran;
        }
        return true;
    }
};

// A host that takes connections and never answers.
struct silent_host {
    int port = 0;
    int listener = test_fixtures::listen_on_loopback(port, 64);
    ~silent_host() { close(listener); }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
};

// A host that answers two requests only once both have come, each with a
// cookie named after the path asked for: the two transfers overlap.
struct overlapping_host {
    int port = 0;
    int listener = test_fixtures::listen_on_loopback(port, 8);
    std::thread thread{[this] { serve(); }};
    ~overlapping_host() {
        shutdown(listener, SHUT_RDWR);
        close(listener);
        thread.join();
    }
    void serve() {
        std::vector<std::pair<int, std::string>> asked; // connection, path
        while (asked.size() < 2) {
            const int c = accept(listener, nullptr, nullptr);
            if (c < 0)
                break;
            std::string head;
            char buf[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                head.append(buf, static_cast<size_t>(n));
            }
            const size_t path = head.find(" /") + 2;
            asked.emplace_back(c, head.substr(path, head.find(' ', path) - path));
        }
        for (const auto& [c, name] : asked) {
            const std::string content = "<html><body><p id=\"p\">" + name + "</p></body></html>";
            const std::string out =
                "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nSet-Cookie: " + name +
                "=1; Path=/\r\nContent-Length: " + std::to_string(content.size()) +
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

TEST(html_loading, pages_loading_at_the_same_time_keep_each_others_cookies) {
    const auto dir = test_fixtures::fresh_test_folder("quarlo_cookies_");
    const std::string cookies = (dir / "cookies.txt").string();
    overlapping_host host;
    ui_calls ui;
    int completes = 0, errors = 0;
    std::vector<std::unique_ptr<document>> pages;
    for (const char* path : {"/one", "/two"}) {
        pages.push_back(std::make_unique<document>());
        document& d = *pages.back();
        d.set_credentials({"", "", cookies});
        d.on_document_complete = [&] { ++completes; };
        d.on_navigate_error = [&](int) { ++errors; };
        ASSERT_TRUE(d.navigate(host.url(path)));
    }
    ASSERT_TRUE(ui.run_until([&] { return completes + errors == 2; }));
    EXPECT_EQ(errors, 0);
    const std::string jar = test_fixtures::read_file(cookies);
    EXPECT_NE(jar.find("\tone\t1"), std::string::npos) << jar;
    EXPECT_NE(jar.find("\ttwo\t1"), std::string::npos) << jar;
    std::filesystem::remove_all(dir);
}

TEST(html_loading, a_site_page_loads_off_the_ui_thread_within_its_time_limits) {
    // Scaled down: a transfer ends after 200 ms, a page's resources after
    // 500 ms together; the host of its style sheets never answers.
    silent_host silent;
    loopback_server web;
    web.page = "<html><head>";
    for (int i = 0; i < 5; ++i)
        web.page +=
            "<link rel=\"stylesheet\" href=\"" + silent.url("/s" + std::to_string(i)) + ".css\"/>";
    web.page += "</head><body><p id=\"p\">served</p></body></html>";
    const std::string local_page = "<html><body><p id=\"old\">old</p></body></html>";
    for (const bool by_url : {true, false}) {
        SCOPED_TRACE(by_url ? "navigate" : "load_html with the site's base");
        ui_calls ui;
        set_network_limits({200, 500});
        document d;
        d.set_viewport(300, 100);
        d.load_html(local_page, "");
        int completes = 0;
        d.on_document_complete = [&] { ++completes; };
        if (by_url)
            EXPECT_TRUE(d.navigate(web.url("/page.html")));
        else
            d.load_html(web.page, web.url("/page.html"));
        // The UI thread is free at once and shows the old page meanwhile.
        EXPECT_EQ(completes, 0);
        EXPECT_EQ(d.state(), ready_state::loading);
        EXPECT_TRUE(d.get_element_by_id("old"));
        ASSERT_TRUE(ui.run_until([&] { return completes == 1; }));
        EXPECT_TRUE(d.get_element_by_id("p"));
        EXPECT_EQ(d.location(), web.url("/page.html"));
        const auto& log = d.fetch_log();
        ASSERT_EQ(log.size(), 5u);
        EXPECT_EQ(log[0].outcome, "failed");
        EXPECT_EQ(log[1].outcome, "failed");
        EXPECT_EQ(log[4].outcome, "refused: the page's time for its resources is over");
    }
}

TEST(html_loading, a_site_page_on_its_way_gives_way_to_a_later_load_and_to_the_documents_end) {
    silent_host silent;
    ui_calls ui;
    set_network_limits({200, 500});
    // A page at a host that never answers: a navigate error, the old page kept.
    document failing;
    failing.set_viewport(300, 100);
    failing.load_html("<html><body><p id=\"old\">old</p></body></html>", "");
    std::vector<int> errors;
    failing.on_navigate_error = [&](int status) { errors.push_back(status); };
    EXPECT_TRUE(failing.navigate(silent.url("/page.html")));
    ASSERT_TRUE(ui.run_until([&] { return !errors.empty(); }));
    EXPECT_EQ(errors, std::vector<int>{navigate_error_not_found});
    EXPECT_TRUE(failing.get_element_by_id("old"));

    // A later page shown at once wins over the one on its way; a document
    // gone before its page came back is left alone.
    document replaced;
    int completes = 0;
    replaced.on_document_complete = [&] { ++completes; };
    EXPECT_TRUE(replaced.navigate(silent.url("/page.html")));
    replaced.load_html("<html><body><p id=\"now\">now</p></body></html>", "");
    EXPECT_EQ(completes, 1);
    auto gone = std::make_unique<document>();
    EXPECT_TRUE(gone->navigate(silent.url("/page.html")));
    gone.reset();
    const int before = ui.ran;
    ASSERT_TRUE(ui.run_until([&] { return ui.ran == before + 2; }));
    EXPECT_EQ(completes, 1);
    EXPECT_TRUE(replaced.get_element_by_id("now"));
    EXPECT_EQ(replaced.state(), ready_state::complete);
    EXPECT_EQ(errors.size(), 1u);
}

TEST(html_loading, a_link_or_form_of_a_site_page_loads_off_the_ui_thread_at_its_target) {
    struct row {
        const char* what;
        const char* clicked;
        const char* target;
        const char* shown;
    };
    const row rows[] = {
        {"a link", "a", "/other.html", "other"},
        {"a form", "go", "/form", "done"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        loopback_server web;
        web.page = "<html><body><p><a id=\"a\" href=\"other.html\">x</a></p>"
                   "<form action=\"form\" method=\"post\"><input name=\"q\" value=\"1\"/>"
                   "<input id=\"go\" type=\"submit\"/></form></body></html>";
        ui_calls ui;
        document d;
        d.set_viewport(400, 200);
        int completes = 0;
        std::vector<int> errors;
        d.on_document_complete = [&] { ++completes; };
        d.on_navigate_error = [&](int status) { errors.push_back(status); };
        ASSERT_TRUE(d.navigate(web.url("/page.html")));
        ASSERT_TRUE(ui.run_until([&] { return completes == 1; }));
        rect box = d.get_element_by_id(r.clicked).bounding_client_rect();
        d.mouse_down(box.left + 2, box.top + 2, 0);
        d.mouse_up(box.left + 2, box.top + 2, 0);
        EXPECT_EQ(d.state(), ready_state::loading); // the target comes off the UI thread too
        ASSERT_TRUE(ui.run_until([&] { return completes == 2 || !errors.empty(); }));
        EXPECT_EQ(errors, std::vector<int>{});
        EXPECT_TRUE(d.get_element_by_id(r.shown));
        EXPECT_EQ(d.location(), web.url(r.target));
    }
}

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
