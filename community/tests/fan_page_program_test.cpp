// A book's fan page as two new readers meet it: the program's real entry,
// controller, main window and default skin in a child process per run, each
// with a fresh data folder on the headless desktop, against quarlo-server on
// loopback where both readers signed up. In each run the reader signs in
// through the account panel and opens moby-dick.epub by the open-file
// button (the file dialog answers with it); then:
// - reader A gives the book a cover of their own through the book's cover
//   setters, opens the fan page from the book and posts the cover to
//   public;
// - reader B opens the fan page, likes A's cover, uses it and closes the
//   page: B's book builds its front cover page from A's picture;
// - reader A opens the fan page again and sees B among those who liked it.
// The children save the fan page's screen for A and for B (in UTC) and
// report what they saw; the parent compares the screens with the expected
// pictures and reads the readers' files on the server.
#include "windowing/app/entry.h"

#include "community/account/account.h"
#include "community/account/signin.h"
#include "community/fanpage/book_community.h"
#include "community/forum/forum_messages.h"
#include "community/register_community.h"
#include "community/tests/page_post.h"
#include "community/tests/panel_steps.h"
#include "core/itemtree/item_file.h"
#include "core/net/url_text.h"
#include "core/sqlite/db.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/layout_readers.h"
#include "layout/tests/expect_screen.h"
#include "layout/web/web_page.h"
#include "platform/shell/file_dialog.h"
#include "platform/win/headless/headless_desktop.h"
#include "platform/win/window_api.h"
#include "reading/frames/book_frame.h"
#include "reading/frames/publication.h"
#include "reading/tests/program_screens.h"
#include "reading/tests/program_script.h"
#include "server/testing/patient_client.h"
#include "server/testing/server_process.h"
#include "server/testing/signed_headers.h"
#include "shell/controller/central.h"
#include "shell/workspace/workspace.h"
#include "tests/fixtures/default_deployment.h"

#include "tests/fixtures/child_program.h"
#include "tests/fixtures/read_file.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"

#include <httplib.h>

#include <boost/date_time/posix_time/conversion.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace w = platform::win;
namespace headless = platform::win::headless;
using community_test::fields;
using community_test::post;
using program_script::click;
using program_script::on_main_window;
using program_script::screen;
using program_script::wait_for_screen;
using program_script::wait_until;
using test_fixtures::report;
using test_fixtures::report_folder;
using vqm::frame::book_community;
using vqm::frame::workspace;
using vqm::frame::forum_data::text_of;

const char* const role_name = "fan_page_reader";
const char* const reader_a = "reader_a";
const char* const reader_b = "reader_b";
const char* const password = "fan-page-pw1";
// 1 May 2026, 10:00 UTC: when reader A's cover is made.
const std::time_t cover_time = 1777629600;

fs::path fixtures() {
    return fs::path(test_paths::source_dir()) / "community" / "tests" / "fixtures";
}

fs::path picture() {
    return fs::path(test_paths::source_dir()) / "library/grids/tests/fixtures/cover_red.png";
}

// The readers' own pictures, given at their sign-up.
fs::path picture_of(const std::string& user) {
    return fs::path(test_paths::source_dir()) / (user == reader_a
                                                     ? "library/grids/tests/fixtures/cover_blue.png"
                                                     : "platform/html/tests/fixtures/picture.png");
}

// Whether `html` shows, in its first picture of the class `kind`, the local
// copy of `user`'s own picture.
bool shows_picture_of(const std::string& html, const std::string& kind, const std::string& user) {
    const std::string head = "<img class=\"" + kind + "\" src=\"file://";
    auto at = html.find(head);
    if (at == std::string::npos)
        return false;
    at += head.size();
    const std::string local = url_unescape(html.substr(at, html.find('"', at) - at));
    return test_fixtures::read_file(local) == test_fixtures::read_file(picture_of(user));
}

// ---- the child's side ----

constexpr int screen_width = 1280;
constexpr int screen_height = 800;
constexpr w::point open_file_button{453, 67};
// The reading frame's menu button, and the book menu's "Fan page" below it.
constexpr w::point book_menu_button{1186, 107};
constexpr w::point fan_page_item{1107, 222};

// Waits until the screen shows the expected picture `golden`, then saves
// it under that name. While the pictures are made anew
// (QUARLO_UPDATE_GOLDEN) it waits until the screen has stayed the same for
// a while instead.
void wait_and_save(const std::string& golden) {
    if (std::getenv("QUARLO_UPDATE_GOLDEN")) {
        headless::image last = screen();
        for (int same = 0, i = 0; same < 8 && i < 400; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            headless::image now = screen();
            same = now.bgra == last.bgra ? same + 1 : 0;
            last = std::move(now);
        }
    } else {
        platform::image::bitmap expected;
        if (platform::image::load_file((fixtures() / golden).string(), expected) !=
            platform::image::status::ok)
            report("no expected picture " + golden);
        else if (!wait_for_screen([&](const headless::image& s) {
                     return screen_test::screen_matches(s, expected, screen_test::match::text);
                 }))
            report("never shown: " + golden);
    }
    headless::save_png(screen(), (report_folder() / golden).string());
}

vqm::frame::book* reading(workspace& window) {
    for (const auto& [name, frame] : window.children)
        if (auto* b = dynamic_cast<vqm::frame::book*>(frame.get()))
            return b;
    return nullptr;
}

book_community* fan_page(workspace& window) {
    auto* b = reading(window);
    return b ? dynamic_cast<book_community*>(b->find_child("community")) : nullptr;
}

// The fan page with every listed reader loaded.
bool fan_page_loaded(workspace& window) {
    auto* page = fan_page(window);
    if (!page || page->user_list.empty() || page->snapshot_resolver || page->running_proc)
        return false;
    for (const auto& entry : page->user_list) {
        const auto user = page->users.find(text_of(*entry, "key"));
        if (user == page->users.end() || !user->second.loaded)
            return false;
    }
    return true;
}

bool open_book() {
    if (!program_script::wait_for(program_script::main_buttons_ready))
        return false;
    click(open_file_button);
    return wait_until(
        [](workspace& window) {
            auto* b = reading(window);
            return b && b->document && !b->document->docid.empty() &&
                   b->document->files[vqm::doc::book::edition_file].loaded;
        },
        "the book");
}

// Opens the fan page as a reader does: the book's menu, then its "Fan
// page".
bool open_fan_page() {
    // The menu's "Fan page" takes the click once the screen shows it.
    std::string item;
    const auto menu_shown = [&item](workspace& window) {
        auto* b = reading(window);
        auto* menu = b ? b->find_child("book_menu") : nullptr;
        auto* button = menu
                           ? dynamic_cast<vqm::frame::active*>(menu->find_child("community_button"))
                           : nullptr;
        if (button && button->element)
            item = button->element->tag.id;
        return !item.empty();
    };
    // A click that comes while the reading frame is still being built (its
    // pages not yet shown) finds no menu button under it; a reader clicks
    // again, and so does the script, until the menu is there.
    for (int tries = 0; item.empty(); ++tries) {
        if (tries == 6) {
            report("never: the book menu");
            return false;
        }
        click(book_menu_button);
        for (int i = 0; i < 500 && item.empty(); ++i) {
            on_main_window([&](workspace& window) { menu_shown(window); });
            if (item.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (!program_script::wait_for(item)) {
        report("never shown: the menu's Fan page");
        return false;
    }
    click(fan_page_item);
    return wait_until(fan_page_loaded, "the fan page");
}

// The first front cover of `user` on the fan page that `accept` takes.
std::string cover_of(workspace& window, const std::string& user,
                     const std::function<bool(const hicl::item&)>& accept) {
    auto* page = fan_page(window);
    if (!page)
        return std::string();
    for (const auto& item : page->users[user].items)
        if (item->type == "front_cover" && accept(*item))
            return item->id;
    return std::string();
}

void follow(const std::string& link) {
    on_main_window([link](workspace& window) {
        if (auto* page = fan_page(window))
            page->on_navigate("about:blank#item?" + link, {});
    });
}

std::string page_text(workspace& window) {
    auto* page = fan_page(window);
    const auto& html = page && page->browser ? page->browser->page->node->tag.html : nullptr;
    return html ? *html : std::string();
}

// The data manager holds no queued upload.
bool no_upload_waiting(workspace& window) {
    const auto& data = window.owner.current_data;
    tb::db* db = data ? data->store().user_db() : nullptr;
    if (!db)
        return true;
    tb::db::stm s(*db, "SELECT count(*) FROM upload_jobs");
    return s.next_row() && s.column_text(0) == "0";
}

// Waits until the data manager has sent every queued upload, so that the
// server holds what the reader wrote when the program closes.
void wait_for_uploads() {
    wait_until(no_upload_waiting, "the uploads");
}

// The book has no change of its edition under way and the data manager no
// upload waiting: what the book wrote is on the server.
bool edition_stored(workspace& window) {
    auto* b = reading(window);
    if (!b || !b->document)
        return false;
    const auto& book = *b->document;
    const bool writing = book.connection && (!book.connection->pending.empty() ||
                                             !book.connection->queue.items.empty());
    return !book.uploader && book.cover_changes.empty() && !writing && no_upload_waiting(window);
}

void a_posts_a_cover() {
    // A cover of A's own: the picture and its snapshot, as the cover
    // frame sets them.
    const fs::path snapshot = report_folder() / "snapshot.png";
    fs::copy_file(picture(), snapshot, fs::copy_options::overwrite_existing);
    on_main_window([snapshot](workspace& window) {
        auto* b = reading(window);
        // The cover's time, shown under it on the fan page.
        b->document->clock = [] { return boost::posix_time::from_time_t(cover_time); };
        if (!b->document->set_front_cover_image("", picture().string()))
            report("the picture was refused");
        b->document->set_front_cover_snapshot(snapshot.string());
    });
    if (!wait_until(
            [](workspace& window) {
                for (const auto& item : reading(window)->document->edition_items)
                    if (item->type == "front_cover" && item->values.count("snapshot") &&
                        item->values.count("image") && item->values.count("using"))
                        return true;
                return false;
            },
            "the new cover"))
        return;
    report("A has a cover");
    // The fan page reads the edition as the data manager has it: the page
    // opens once the book's writes of it are stored.
    if (!wait_until(edition_stored, "the edition stored"))
        return;
    if (!open_fan_page())
        return;
    std::string mine;
    on_main_window([&mine](workspace& window) {
        mine = cover_of(window, reader_a,
                        [](const hicl::item& i) { return text_of(i, "access") != "public"; });
    });
    follow("act_=move_public&id_=" + mine);
    if (!wait_until(
            [](workspace& window) {
                return fan_page_loaded(window) &&
                       !cover_of(
                            window, reader_a,
                            [](const hicl::item& i) { return text_of(i, "access") == "public"; })
                            .empty() &&
                       page_text(window).find("Public") != std::string::npos;
            },
            "the cover posted"))
        return;
    report("A posted the cover");
    if (wait_until(
            [](workspace& window) {
                return shows_picture_of(page_text(window), "items_account_avatar", reader_a);
            },
            "A's picture"))
        report("A's header shows A's picture");
    wait_and_save("fan_page_a.png");
    wait_for_uploads();
}

void b_likes_and_uses_it() {
    if (!open_fan_page())
        return;
    std::string theirs;
    on_main_window([&theirs](workspace& window) {
        theirs = cover_of(window, reader_a, [](const hicl::item&) { return true; });
    });
    if (theirs.empty()) {
        report("no cover of A");
        return;
    }
    follow("act_=like&id_=" + theirs);
    if (!wait_until(
            [](workspace& window) {
                return page_text(window).find("1 like</a>, liked") != std::string::npos;
            },
            "the like"))
        return;
    report("B likes it: 1 like, liked");
    if (wait_until(
            [](workspace& window) {
                return shows_picture_of(page_text(window), "items_account_avatar", reader_a);
            },
            "A's picture"))
        report("A's header shows A's picture");
    wait_and_save("fan_page_b.png");
    follow("act_=add_to_edition&id_=" + theirs);
    if (!wait_until(
            [](workspace& window) {
                return fan_page_loaded(window) &&
                       !cover_of(window, reader_b, [](const hicl::item& i) {
                            return text_of(i, "owner") == reader_a && i.values.count("using");
                        }).empty();
            },
            "the cover used"))
        return;
    report("B uses it");
    on_main_window([](workspace& window) {
        std::ofstream(report_folder() / "docid") << reading(window)->document->docid;
    });
    on_main_window([](workspace& window) {
        if (auto* page = fan_page(window))
            page->on_close();
    });
    // The book reads its edition again and builds the cover page from the
    // copy of A's picture.
    std::string cover_page;
    if (!wait_until(
            [&cover_page](workspace& window) {
                auto* b = reading(window);
                if (!b || b->find_child("community"))
                    return false;
                const auto* page = b->document->find_front_cover_item();
                if (!page || page->origin != 1 || page->is_file)
                    return false;
                cover_page = page->href;
                return cover_page.find("file://") != std::string::npos;
            },
            "B's cover page"))
        return;
    // The picture's address ends at the quote of an attribute or the bracket
    // of a style's url().
    const auto from = cover_page.find("file://") + 7;
    const std::string local = cover_page.substr(from, cover_page.find_first_of("\")", from) - from);
    if (test_fixtures::read_file(local).empty())
        report("the cover page names no picture: " + cover_page);
    else
        report("B's cover page shows the picture");
    wait_for_uploads();
}

void a_sees_the_like() {
    if (!open_fan_page())
        return;
    std::string posted;
    on_main_window([&posted](workspace& window) {
        posted = cover_of(window, reader_a,
                          [](const hicl::item& i) { return text_of(i, "access") == "public"; });
    });
    follow("act_=show_likes&id_=" + posted);
    std::string likers;
    if (!wait_until(
            [&likers](workspace& window) {
                auto* page = fan_page(window);
                auto* popup =
                    page ? dynamic_cast<vqm::frame::active*>(page->find_child("likes_popup"))
                         : nullptr;
                const auto html = popup ? bat::bc::find_box(popup->element, "html") : nullptr;
                likers = html && html->tag.html ? *html->tag.html : std::string();
                return !likers.empty();
            },
            "the likes popup"))
        return;
    report(likers.find(">Reader b<") != std::string::npos ? "A sees B among the likers"
                                                          : "the likers: " + likers);
    if (wait_until(
            [](workspace& window) {
                auto* page = fan_page(window);
                auto* popup =
                    page ? dynamic_cast<vqm::frame::active*>(page->find_child("likes_popup"))
                         : nullptr;
                const auto html = popup ? bat::bc::find_box(popup->element, "html") : nullptr;
                return html && html->tag.html &&
                       shows_picture_of(*html->tag.html, "items_account_avatar", reader_b);
            },
            "B's picture among the likers"))
        report("B's line shows B's picture");
}

void play() {
    const std::string step = std::getenv("QUARLO_FAN_STEP") ? std::getenv("QUARLO_FAN_STEP") : "";
    const std::string user = step == "b" ? reader_b : reader_a;
    if (!program_script::wait_for(program_script::main_buttons_ready)) {
        report("no main window");
        return;
    }
    // The panel names the user by the display name of the account.
    if (!community_test::anonymous_panel() ||
        !community_test::sign_in(user, password, ">Reader " + user.substr(7) + "<") || !open_book())
        return;
    report(user + " reads");
    if (step == "a")
        a_posts_a_cover();
    else if (step == "b")
        b_likes_and_uses_it();
    else
        a_sees_the_like();
}

struct child_role : ::testing::Environment {
    void SetUp() override {
        if (test_fixtures::running_role() != role_name || report_folder().empty())
            return;
        // What the program registers at its start.
        pui::install_web_page_host();
        vqm::frame::workspace::register_factory();
        vqm::frame::publication::register_factory();
        vqm::register_community();
        const std::string book = program_script::book_at_fixed_path(
            fs::path(test_paths::testdata_dir()) / "epub" / "moby-dick.epub");
        platform::shell::headless_shell::set_dialog_responder(
            [book](const platform::shell::file_dialog_request&) { return book; });
        program_script::run_program(
            screen_width, screen_height,
            [] { return WinMain(nullptr, nullptr, "", w::sw_shownormal); }, play);
    }
};
::testing::Environment* const child_role_environment =
    ::testing::AddGlobalTestEnvironment(new child_role);

// ---- the parent's side ----

// Registers `user` with the user's own picture, as the sign-up form does;
// the server's answer.
std::string sign_up(const quarlo_server::testing::server_process& server, const std::string& user) {
    const httplib::Params form = {{"method", "quarlo.signup"},
                                  {"username", user},
                                  {"name", "Reader " + user.substr(7)},
                                  {"email", user + "@example.com"},
                                  {"password", password},
                                  {"password2", password}};
    httplib::MultipartFormDataItems items;
    for (const auto& [name, value] : form)
        items.push_back({name, value, "", ""});
    items.push_back({"avatar", test_fixtures::read_file(picture_of(user)), "me.png", "image/png"});
    httplib::Client c = quarlo_server::testing::patient_client(server.port());
    c.set_basic_auth(server.settings.user, server.settings.password);
    const auto res = c.Post("/services/api/rest/xml/",
                            quarlo_server::testing::signed_headers(
                                server.settings.key, server.settings.secret, std::string()),
                            items);
    return res ? res->body : std::string();
}

std::vector<std::string> run(const fs::path& root,
                             const quarlo_server::testing::server_process& server,
                             const std::string& step) {
    const fs::path folder = root / step;
    fs::create_directories(folder);
    const pid_t pid = test_fixtures::spawn_headless_role(
        role_name, folder, folder / "data", server.url(), {"QUARLO_FAN_STEP=" + step, "TZ=UTC"});
    EXPECT_GT(pid, 0);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    return test_fixtures::report_lines(folder);
}

hicl::collection stored(const quarlo_server::testing::server_process& server,
                        const std::string& path) {
    hicl::collection out;
    if (const auto f = server.stored_file(path)) {
        std::istringstream in(f->content);
        EXPECT_TRUE(hicl::read(out, in));
    }
    return out;
}

void expect_saved_screen(const fs::path& saved, const std::string& golden) {
    const headless::image shown = screen_test::load_screen(saved);
    ASSERT_GT(shown.width, 0) << saved;
    screen_test::expect_screen(shown, fixtures(), golden, screen_test::match::text);
}

TEST(fan_page_program, TwoReadersShareLikeAndUseACover) {
    const fs::path root = test_fixtures::fresh_test_folder("quarlo_fan_page_program_");
    // The site's home page, as every deployment serves it. A home page that
    // cannot be fetched counts as a lost connection: without it the session
    // drops and is verified again after each failed fetch while the reader
    // signs in and opens the book, and a fan page opened in such a gap finds
    // no session and stays empty.
    fs::create_directories(root / "served" / "app" / "wall");
    std::ofstream(root / "served" / "app" / "wall" / "index.html")
        << "<html><body><p>Home</p></body></html>\n";
    quarlo_server::testing::server_process server(
        test_fixtures::default_deployment((root / "served").string()));
    for (const char* user : {reader_a, reader_b})
        ASSERT_NE(sign_up(server, user).find("<status>0</status>"), std::string::npos)
            << sign_up(server, user);

    ASSERT_EQ(run(root, server, "a"),
              (std::vector<std::string>{"reader_a reads", "A has a cover", "A posted the cover",
                                        "A's header shows A's picture", "exit 0"}));
    expect_saved_screen(root / "a" / "fan_page_a.png", "fan_page_a.png");
    ASSERT_EQ(run(root, server, "b"),
              (std::vector<std::string>{"reader_b reads", "B likes it: 1 like, liked",
                                        "A's header shows A's picture", "B uses it",
                                        "B's cover page shows the picture", "exit 0"}));
    expect_saved_screen(root / "b" / "fan_page_b.png", "fan_page_b.png");
    EXPECT_EQ(run(root, server, "again"),
              (std::vector<std::string>{"reader_a reads", "A sees B among the likers",
                                        "B's line shows B's picture", "exit 0"}));

    // B's edition on the server lists A's cover, in use.
    const std::string docid = test_fixtures::read_file(root / "b" / "docid");
    ASSERT_EQ(docid.size(), 32u);
    bool listed = false;
    for (const auto& item :
         stored(server, "/doc/" + docid + "/private/users/reader_b/edition/default/edition.hcl"))
        listed = listed || (item->type == "front_cover" && text_of(*item, "owner") == reader_a &&
                            item->values.count("using"));
    EXPECT_TRUE(listed);
    if (!::testing::Test::HasFailure())
        fs::remove_all(root);
}

} // namespace
