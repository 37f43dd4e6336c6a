// A book's pages read what lies inside the book and nothing else: no file
// outside its folder (by "../", an absolute URL or a link), no device or
// FIFO, nothing from the network; pages of the network still load theirs.
#include "platform/html/common/page_files.h"
#include "platform/html/document/html_document.h"
#include "platform/shell/file_url.h"

#include "tests/fixtures/loopback_listener.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace platform::html;
namespace fs = std::filesystem;

namespace {

// A loopback host that counts the connections made to it and answers each
// with a small style sheet.
struct counting_host {
    int listener = -1;
    int port = 0;
    std::atomic<int> connections{0};
    std::thread thread;
    // The socket must be listening before the thread starts, as the thread reads `listener` and
    // url() needs `port`.
    counting_host() {
        listener = test_fixtures::listen_on_loopback(port, 16);
        thread = std::thread([this] {
            for (;;) {
                const int c = accept(listener, nullptr, nullptr);
                // Reached when the destructor shuts the listener down; this is how the loop ends.
                if (c < 0)
                    return;
                // Counted before the reply goes out, so whoever has received a reply finds its
                // connection in the count.
                ++connections;
                char buffer[4096];
                (void)recv(c, buffer, sizeof buffer, 0);
                const std::string css = "#p { margin-left: 77px; }";
                const std::string out =
                    "HTTP/1.1 200 OK\r\nContent-Type: text/css\r\nContent-Length: " +
                    std::to_string(css.size()) + "\r\nConnection: close\r\n\r\n" + css;
                // MSG_NOSIGNAL turns a client that has hung up into an error return; otherwise
                // SIGPIPE would end the test process.
                send(c, out.data(), out.size(), MSG_NOSIGNAL);
                close(c);
            }
        });
    }
    // Shutting the socket down wakes the blocked accept, so that join can return. The thread must
    // be joined before its member is destroyed, or the program terminates.
    ~counting_host() {
        shutdown(listener, SHUT_RDWR);
        close(listener);
        thread.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
};

// The sheets set different margins, so #p's left edge tells which one was applied: 33 for the
// book's own, 77 for the canary beside it, 0 for neither.
struct page_files : ::testing::Test {
    void SetUp() override {
        dir = test_fixtures::fresh_test_folder("page_files_");
        book = dir / "book";
        // The folder of the chapters has to exist although no chapter is written to it: the page's
        // folder is resolved on disk, and one that resolves to nothing would leave the page
        // unconfined.
        fs::create_directories(book / "OEBPS" / "Text");
        // What the book may not reach: a canary beside it.
        std::ofstream(dir / "canary.css") << "#p { margin-left: 77px; }";
        std::ofstream(book / "OEBPS" / "style.css") << "#p { margin-left: 33px; }";
        // By its name this file lies in the book; only its resolved path shows that it does not.
        fs::create_symlink(dir / "canary.css", book / "OEBPS" / "link.css");
        ASSERT_EQ(::mkfifo((book / "OEBPS" / "fifo.css").c_str(), 0600), 0);
        // Comes after the folders are made, since a path that does not resolve registers nothing.
        keep_pages_inside(book.string());
    }
    void TearDown() override { fs::remove_all(dir); }

    // Shows a chapter of the book holding `head` and returns #p's left edge.
    int chapter_with(document& d, const std::string& head) {
        d.set_viewport(400, 200);
        // With a body margin of 0 the left edge is the margin of #p alone. The base URL gets a
        // closing "/" so that it names Text itself; without it "Text" would count as a file and
        // the page's folder would be OEBPS.
        d.load_html("<html><head>" + head +
                        "</head><body style=\"margin:0\"><p id=\"p\">text</p>"
                        "</body></html>",
                    platform::shell::file_url_from_path((book / "OEBPS" / "Text").string()) + "/");
        return d.get_element_by_id("p").offset_left();
    }

    fs::path dir, book;
};

std::string link_to(const std::string& href) {
    return "<link rel=\"stylesheet\" type=\"text/css\" href=\"" + href + "\"/>";
}

// Judges the first log record whose URL holds `url_part`. With no such record the answer is false,
// so a resource that was not asked for does not pass as refused.
bool refused(const document& d, const std::string& url_part) {
    for (const fetch_record& f : d.fetch_log())
        if (f.url.find(url_part) != std::string::npos)
            return f.outcome.rfind("refused: ", 0) == 0;
    return false;
}

} // namespace

TEST_F(page_files, a_book_page_reads_inside_its_book_only) {
    // From OEBPS/Text/ the three "../" of the first row lead through OEBPS and the book to the
    // folder that holds the canary.
    const struct {
        const char* name;
        std::string href;
    } outside[] = {
        {"climbing out", "../../../canary.css"},
        {"absolute URL", platform::shell::file_url_from_path((dir / "canary.css").string())},
        {"link inside pointing out", "../link.css"},
        {"FIFO", "../fifo.css"},
        {"device", "file:///dev/zero"},
    };
    for (const auto& c : outside) {
        SCOPED_TRACE(c.name);
        document d;
        // A sheet that was simply not found would give 0 as well, so the log is checked too.
        EXPECT_EQ(chapter_with(d, link_to(c.href)), 0);
        // The part after the last "/", such as "link.css" or "zero", finds the record whether the
        // reference was relative or absolute.
        const std::string last = c.href.substr(c.href.rfind('/') + 1);
        EXPECT_TRUE(refused(d, last)) << (d.fetch_log().empty() ? "" : d.fetch_log()[0].outcome);
    }
    // The counterpart: refusing every file would pass the loop above but fail here.
    document d;
    EXPECT_EQ(chapter_with(d, link_to("../style.css")), 33) << "the book's own style sheet";
}

TEST_F(page_files, a_book_font_outside_the_book_is_not_used) {
    document d;
    chapter_with(d, "<style>@font-face { font-family: 'Far'; src: url('" +
                        platform::shell::file_url_from_path(
                            "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf") +
                        "'); }</style>");
    // A font does not move the left edge of #p, so only the log can tell.
    EXPECT_TRUE(refused(d, "DejaVuSansMono.ttf"));
}

TEST_F(page_files, a_book_page_loads_nothing_from_the_network) {
    counting_host host;
    document d;
    // The string closes the head and opens a body of its own to get an img in. The page thus names
    // the host in four ways: a linked sheet, an import, a background and a picture.
    const int left = chapter_with(
        d, link_to(host.url("/linked.css")) + "<style>@import url(\"" + host.url("/imported.css") +
               "\"); body { background-image: url('" + host.url("/back.png") +
               "'); }</style></head><body><img src=\"" + host.url("/picture.png") + "\"/>");
    EXPECT_EQ(left, 0);
    // Covers all four addresses, also the two pictures whose log records are not looked at below.
    EXPECT_EQ(host.connections, 0);
    EXPECT_TRUE(refused(d, "/linked.css"));
    EXPECT_TRUE(refused(d, "/imported.css"));
}

TEST_F(page_files, a_page_of_the_network_still_loads_its_resources) {
    counting_host host;
    document d;
    d.set_viewport(400, 200);
    // The base is an http URL, for which file_url_to_path gives an empty path, so no registered
    // folder applies to this page.
    d.load_html("<html><head>" + link_to(host.url("/site.css")) +
                    "</head><body style=\"margin:0\"><p id=\"p\">text</p></body></html>",
                host.url("/home.html"));
    EXPECT_EQ(d.get_element_by_id("p").offset_left(), 77);
    // The page itself is handed over as a string, which leaves the style sheet as the one thing to
    // fetch.
    EXPECT_EQ(host.connections, 1);
}
