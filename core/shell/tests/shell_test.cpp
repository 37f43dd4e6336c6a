/*
 * Exercises the shell helpers for folders, file URLs, link opening, dialogs, text conversion,
 * clipboard and font height. Tests that need a desktop use a fixture that points the data and
 * documents folders into a scratch tree and selects the headless platform. The headless shell
 * records launches and dialog requests, and the tests compare those records with expected lists.
 * Failure paths are checked through the text of the log file. The recorders and registered
 * look-ups outlive a single test, so the fixture resets them at the end.
 */
#include "core/log/log.h"
#include "core/shell/bstr.h"
#include "core/shell/clipboard.h"
#include "core/shell/file_dialogs.h"
#include "core/shell/folders.h"
#include "core/shell/font_height.h"
#include "core/shell/layout_windows.h"
#include "core/shell/urls.h"
#include "platform/gdi/gdi.h"
#include "platform/html/common/url_util.h"
#include "platform/html/document/html_document.h"
#include "platform/shell/file_dialog.h"
#include "platform/shell/file_url.h"
#include "platform/shell/launcher.h"
#include "platform/win/headless/headless_desktop.h"
#include "platform/win/window_api.h"

#include "tests/fixtures/read_file.h"
#include "tests/fixtures/scoped_env.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
namespace ps = platform::shell;

namespace {

using test_fixtures::scoped_env;

using test_fixtures::read_file;

// A headless desktop with its own data and documents folders and a log.
struct shell_desktop : ::testing::Test {
    // Declared before the environment overrides because members are initialised in order, and two
    // of the overrides build their value from this path.
    fs::path root = test_fixtures::test_folder_path("quarlo_shell_");
    scoped_env platform{"QUARLO_PLATFORM", std::string("headless")};
    scoped_env data{"XDG_DATA_HOME", (root / "data").string()};
    scoped_env documents{"XDG_DOCUMENTS_DIR", (root / "docs").string()};

    void SetUp() override {
        // Clears anything an earlier run left behind, so the tests start from empty folders.
        fs::remove_all(root);
        fs::create_directories(root / "data" / "quarlo" / "books");
        fs::create_directories(root / "docs");
        // Lies outside the data and documents folders, so files put here stand for targets that
        // must be refused.
        fs::create_directories(root / "elsewhere");
        init_logging((root / "log.txt").string());
    }
    // Closes the log before its folder is deleted, then resets the process-wide state: registered
    // windows, dialog responder, recorded requests and launches, and file association. The
    // environment overrides are members, so they are undone only after this has run.
    void TearDown() override {
        shutdown_logging();
        register_layout_windows(nullptr);
        ps::headless_shell::set_dialog_responder(nullptr);
        ps::headless_shell::clear_dialog_requests();
        ps::headless_shell::clear_launches();
        ps::headless_shell::set_association("");
        fs::remove_all(root);
    }
    // Creates a one-byte file and hands its path back. The stream is a temporary, closed at the
    // end of the statement, so the file is complete on return. The parent folder must exist
    // already.
    fs::path touch(const fs::path& path) {
        std::ofstream(path) << "x";
        return path;
    }
    // Returns the log text so far. Logging is shut down first so that the file is finished when it
    // is read, then started again so that the test can go on logging.
    std::string log() {
        shutdown_logging();
        std::string text = read_file(root / "log.txt");
        init_logging((root / "log.txt").string());
        return text;
    }
};

TEST(shell_folders, local_app_data_path_and_development_application_folder) {
    // This folder need not exist, since the function only builds the path.
    scoped_env data("XDG_DATA_HOME", std::string("/srv/xdg"));
    EXPECT_EQ(local_app_data_path("quarlo").string(), "/srv/xdg/quarlo");
    // The test executable's folder has no "res": the build folder's.
    EXPECT_EQ(application_folder().string(), test_paths::binary_dir());
}

TEST(file_url, paths_become_escaped_file_urls) {
    // Each byte of a non-ASCII character is escaped separately, so the two bytes C3 A9 become
    // "%C3%A9". A literal "%" becomes "%25", otherwise decoding would read it as the start of an
    // escape. Relative and empty paths come back unchanged.
    const std::map<std::string, std::string> cases{
        {"/books/a.epub", "file:///books/a.epub"},
        {"/my books/a#1.html", "file:///my%20books/a%231.html"},
        {"/x/100%.txt", "file:///x/100%25.txt"},
        {"/caf\xc3\xa9/b", "file:///caf%C3%A9/b"},
        {"relative/a.txt", "relative/a.txt"},
        {"", ""},
    };
    for (const auto& [path, url] : cases)
        EXPECT_EQ(file_url_from_path(path), url) << path;
}

TEST_F(shell_desktop, open_url_allows_web_and_mail_links_and_own_files_only) {
    const fs::path page = touch(root / "data" / "quarlo" / "books" / "page one.html");
    const fs::path paper = touch(root / "docs" / "paper.pdf");
    const fs::path outside = touch(root / "elsewhere" / "tool.sh");
    // The link itself sits in an allowed folder, but its target does not. The row for it below
    // passes only if links are resolved before the folder check.
    fs::create_symlink(outside, root / "docs" / "link.sh");

    struct row {
        std::string url;
        bool allowed;
    };
    // Besides foreign schemes, the refused rows cover another host name, a link and a ".." that
    // lead outside, a missing file in an allowed folder, and a relative path. The allowed local
    // rows use three spellings: an escaped URL, a URL with "localhost", and a plain path.
    const std::vector<row> cases{
        {"http://example.org/", true},
        {"HTTPS://example.org/a?b=c", true},
        {"mailto:reader@example.org", true},
        {file_url_from_path(page.string()), true},
        {"file://localhost" + paper.string(), true},
        {paper.string(), true},
        {"", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org/x", false},
        {"smb://host/share", false},
        {"file:///etc/passwd", false},
        {"/etc/passwd", false},
        {"file://otherhost" + paper.string(), false},
        {file_url_from_path(outside.string()), false},
        {file_url_from_path((root / "docs" / "link.sh").string()), false},
        {file_url_from_path((root / "docs" / ".." / "elsewhere" / "tool.sh").string()), false},
        {file_url_from_path((root / "docs" / "missing.pdf").string()), false},
        {"/usr/bin/xterm", false},
        {"relative.html", false},
    };
    for (const row& r : cases)
        EXPECT_EQ(url_allowed_to_open(r.url), r.allowed) << r.url;

    // The empty URL goes through too: open_url returns before its check, so that row neither
    // launches nor logs anything.
    for (const row& r : cases)
        open_url(r.url);
    // Every allowed target went to the default program, in order, as one
    // argument; every refused one left an ERROR line.
    const auto launched = ps::headless_shell::launches();
    // Built from the same table, so the comparison checks the order and number of launches as well
    // as the arguments. Each URL must arrive exactly as it was given, even the plain path.
    std::vector<std::vector<std::string>> expected;
    for (const row& r : cases)
        if (r.allowed)
            expected.push_back({"xdg-open", r.url});
    EXPECT_EQ(launched, expected);
    const std::string text = log();
    EXPECT_NE(text.find("ERROR  : quarlo:open_url: refused javascript:alert(1)"), std::string::npos)
        << text;
    EXPECT_NE(text.find("open_url: refused /etc/passwd"), std::string::npos);
    // Allowed web links must not leave a refusal line.
    EXPECT_EQ(text.find("refused http"), std::string::npos);
}

TEST_F(shell_desktop, local_page_with_query_or_anchor_goes_whole_to_its_program) {
    const fs::path page = touch(root / "data" / "quarlo" / "books" / "toc.html");
    const std::string base = file_url_from_path(page.string());
    // With an association set, the two URLs that carry a query or anchor go to that program, while
    // the bare URL still goes to the default opener. Once the association is cleared, a URL with a
    // query falls back to the default opener as well.
    ps::headless_shell::set_association("/usr/bin/browser");
    open_url(base + "?chapter=2#p5");
    open_url(base + "#p5");
    open_url(base);
    ps::headless_shell::set_association("");
    open_url(base + "?chapter=3");
    const auto launched = ps::headless_shell::launches();
    const std::vector<std::vector<std::string>> expected{
        {"/usr/bin/browser", base + "?chapter=2#p5"},
        {"/usr/bin/browser", base + "#p5"},
        {"xdg-open", base},
        {"xdg-open", base + "?chapter=3"},
    };
    EXPECT_EQ(launched, expected);
}

// The shell and the page host build file URLs with one helper: a path whose
// names hold every byte a URL path may keep unescaped, a blank and a "#"
// gives one URL, which the page host loads and resolves links against, and
// which open_url allows.
TEST_F(shell_desktop, one_path_gives_one_file_url_for_the_shell_and_the_page_host) {
    const fs::path folder = root / "data" / "quarlo" / "books" / "a!$&'()*+,;=:@ b#1";
    fs::create_directories(folder);
    const fs::path page = folder / "page.html";
    std::ofstream(page) << "<html><body><p id='t'>loaded</p>"
                           "<a id='l' href='other%20one.html'>next</a></body></html>";
    const std::string url = file_url_from_path(page.string());
    EXPECT_EQ(url, ps::file_url_from_path(page.string()));
    // Only the blank and the "#" change, to "%20" and "%23"; the other punctuation must stay as it
    // is.
    const std::string tail = "/a!$&'()*+,;=:@%20b%231/page.html";
    // Guards the next line: if the URL were shorter than the tail, the unsigned subtraction would
    // wrap and substr would throw.
    ASSERT_GT(url.size(), tail.size());
    EXPECT_EQ(url.substr(url.size() - tail.size()), tail);
    EXPECT_EQ(platform::html::file_url_to_path(url), page.string());
    EXPECT_TRUE(url_allowed_to_open(url));

    platform::html::document d;
    d.set_viewport(200, 100);
    ASSERT_TRUE(d.navigate(url));
    EXPECT_EQ(d.get_element_by_id("t").inner_text(), "loaded");
    // The relative link replaces the last part of the page's URL. The strings are equal only if
    // the page host keeps the folder's escaping just as the helper wrote it.
    EXPECT_EQ(d.get_element_by_id("l").href_absolute(),
              file_url_from_path((folder / "other one.html").string()));
}

// Makes a recognisable handle out of a number. The tests only compare it and never use it as a
// real window.
ps::owner_window window(std::uintptr_t id) {
    return reinterpret_cast<ps::owner_window>(id);
}

// Stands in for the window system: notes each element it is asked about and answers 7 for the
// root, 9 for "cover" and null for other names, so a request's owner shows which look-up produced
// it.
struct fake_windows : layout_windows {
    std::vector<std::string> asked;
    int minimised = 0;
    ps::owner_window dialog_owner(const std::shared_ptr<pui::notus_layout>&,
                                  const std::string& element) override {
        asked.push_back(element);
        return element == "$$root" ? window(7) : element == "cover" ? window(9) : nullptr;
    }
    void minimize_root(const std::shared_ptr<pui::notus_layout>&) override { ++minimised; }
};

TEST_F(shell_desktop, dialogs_pass_filters_flags_owner_and_folder) {
    auto windows = std::make_shared<fake_windows>();
    register_layout_windows(windows);
    // Answers by dialog kind, so a save request sent as an open request would return the wrong
    // path.
    ps::headless_shell::set_dialog_responder([](const ps::file_dialog_request& r) {
        return r.kind == ps::dialog_kind::save ? std::string("/saved.epub")
                                               : std::string("/opened.png");
    });
    const file_filters books{{"Books (*.epub)", "*.epub"}};
    // An empty element name is looked up as "$$root", which the list of asked names confirms
    // below.
    EXPECT_EQ(show_save_file_dialog(nullptr, "", {}, "/start"), "/saved.epub");
    EXPECT_EQ(show_open_file_dialog(nullptr, "cover", books, ""), "/opened.png");
    EXPECT_EQ(show_open_image_dialog(nullptr, "nothing-here", {}, ""), "/opened.png");
    EXPECT_EQ(show_open_image_dialog(nullptr, "cover", books, ""), "/opened.png");

    const auto requests = ps::headless_shell::dialog_requests();
    ASSERT_EQ(requests.size(), 4u);
    const file_filters all{{"All (*.*)", "*.*"}};
    // Defaults used when the caller passes no filters: the plain dialogs offer all files, the
    // image dialog offers pictures first.
    const file_filters images{
        {"Image Files (*.jpg;*.jpeg;*.png;*.gif;*.bmp)", "*.jpg;*.jpeg;*.png;*.gif;*.bmp"},
        {"All (*.*)", "*.*"}};
    EXPECT_EQ(requests[0].filters, all);
    EXPECT_EQ(requests[0].flags, 0x802u);
    EXPECT_EQ(requests[0].owner, window(7));
    EXPECT_EQ(requests[0].initial_folder, "/start");
    EXPECT_EQ(requests[1].filters, books);
    EXPECT_EQ(requests[1].flags, 0x1800u);
    EXPECT_EQ(requests[1].owner, window(9));
    EXPECT_EQ(requests[2].filters, images);
    EXPECT_EQ(requests[2].owner, nullptr); // unknown element: no owner
    // Filters from the caller replace the image defaults entirely; nothing is appended.
    EXPECT_EQ(requests[3].filters, books);
    for (const auto& r : requests) {
        EXPECT_EQ(r.filter_index, 1u);
        EXPECT_EQ(r.max_path, 2048u);
    }
    // One look-up for each dialog, in call order, even though the layout passed is null.
    EXPECT_EQ(windows->asked,
              (std::vector<std::string>{"$$root", "cover", "nothing-here", "cover"}));

    minimize_root_window(nullptr);
    EXPECT_EQ(windows->minimised, 1);
}

TEST_F(shell_desktop, chosen_paths_stay_utf8_and_cancel_or_missing_chooser_give_nothing) {
    // The literal is split because a hex escape takes every hex digit that follows it: "\xbc"
    // directly before "cher" would swallow the "c".
    const std::string chosen = "/b\xc3\xbc"
                               "cher/\xe6\x9b\xb8/\xc3\xa9t\xc3\xa9.epub";
    ps::headless_shell::set_dialog_responder(
        [&](const ps::file_dialog_request&) { return chosen; });
    EXPECT_EQ(show_open_file_dialog(nullptr, "", {},
                                    "/b\xc3\xbc"
                                    "cher"),
              chosen);
    EXPECT_EQ(ps::headless_shell::dialog_requests().back().initial_folder, "/b\xc3\xbc"
                                                                           "cher");
    // Without a responder the headless dialog acts as cancelled and gives an empty path.
    ps::headless_shell::set_dialog_responder(nullptr);
    EXPECT_EQ(show_open_file_dialog(nullptr, "", {}, ""), "");
    // Leaves headless mode for the rest of the test and limits PATH to an empty folder, so no
    // chooser program can be found. The result is again an empty path, but this time with an ERROR
    // line.
    scoped_env x11("QUARLO_PLATFORM", std::string("x11"));
    scoped_env no_tools("PATH", (root / "elsewhere").string());
    EXPECT_EQ(show_save_file_dialog(nullptr, "", {}, ""), "");
    EXPECT_NE(log().find("ERROR  : quarlo:show_save_file_dialog: no file chooser available"),
              std::string::npos);
}

TEST(bstr, utf8_becomes_utf16_with_replacements_for_bad_bytes) {
    // Bad input gives one replacement per rejected byte: the overlong pair gives two, the encoded
    // surrogate three, and a lead byte cut off at the end one. An embedded zero is ordinary text
    // and is kept.
    const std::vector<std::pair<std::string, bstr>> cases{
        {"", u""},
        {"abc", u"abc"},
        {"na\xc3\xafve", u"na\u00efve"},
        {"\xe2\x82\xac", u"\u20ac"},
        {"\xf0\x9f\x93\x96", u"\U0001F4D6"},
        {"a\xff"
         "b",
         u"a\ufffdb"},
        {"\xc3", u"\ufffd"},
        {"\xc0\xaf", u"\ufffd\ufffd"},           // overlong '/'
        {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"}, // encoded surrogate
        {std::string("a\0b", 3), bstr(u"a\0b", 3)},
    };
    for (const auto& [utf8, wide] : cases) {
        EXPECT_EQ(utf8_to_bstr(utf8), wide) << utf8;
        // Replacement loses the original bytes, so the way back is checked only for the cases that
        // converted without it.
        if (wide.find(u'\ufffd') == bstr::npos) {
            EXPECT_EQ(bstr_to_utf8(wide), utf8);
        }
    }
}

TEST_F(shell_desktop, clipboard_text_ends_at_the_first_zero_character) {
    platform::win::headless::activate();
    std::string pasted;
    set_clipboard_text("r\xc3\xa9sum\xc3\xa9");
    ASSERT_TRUE(platform::win::get_clipboard_text(&pasted));
    EXPECT_EQ(pasted, "r\xc3\xa9sum\xc3\xa9");
    // The explicit length, 6 + 1 + 5 = 12, keeps the zero in the string; built from the bare
    // literal it would already end at "before".
    set_clipboard_text(std::string("before\0after", 12));
    ASSERT_TRUE(platform::win::get_clipboard_text(&pasted));
    EXPECT_EQ(pasted, "before");
}

TEST_F(shell_desktop, font_height_is_measured_or_falls_back_with_an_error_line) {
    const int height = pui::get_font_height();
    // A range, because the exact height depends on the font that is found.
    EXPECT_GE(height, 10);
    EXPECT_LE(height, 24);
    // Makes just the next measurement fail, with code 6, so the call after it takes the fallback
    // of 16.
    platform::gdi::fail_next(platform::gdi::operation::get_text_metrics, 6);
    EXPECT_EQ(pui::get_font_height(), 16);
    EXPECT_NE(log().find("ERROR  : pui:pui::get_font_height code: 6"), std::string::npos);
    // The failure is neither cached nor repeated: the next call measures again and gets the first
    // height.
    EXPECT_EQ(pui::get_font_height(), height);
}

} // namespace
