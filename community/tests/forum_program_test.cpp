// A book's forum as two new users meet it: the program's real entry,
// controller, main window and default skin, each user in a child process of
// their own with a fresh data folder on the headless desktop, against
// quarlo-server on loopback. Script threads in the children play the users:
// - the first signs in, opens moby-dick.epub with the open-file button (the
//   file dialog answers with the book), drags over a passage of the page
//   with the mouse and takes "post comment" in its menu; the form is sent
//   and the message shows on top of the book's forum at once. The program
//   stays open;
// - the second signs in, follows the home page's forums link, then the
//   book's forum in the all-forums page, sees the first user's message with
//   the poster's name and picture, and replies;
// - the first presses the forum's reload button, sees the reply and
//   follows "open location", which closes the forum on the quoted page.
// The children report what they saw; the parent runs them in turn.
// A third child, anonymous, shows all forums and a book's forum over
// seeded messages of two users on two books (fixed times, a fixed time
// zone) and saves the screens, which the parent compares with the expected
// pictures.
#include "windowing/app/entry.h"

#include "community/account/account.h"
#include "community/account/signin.h"
#include "community/forum/forum.h"
#include "community/register_community.h"
#include "community/tests/page_post.h"
#include "community/tests/panel_steps.h"
#include "core/itemtree/item_file.h"
#include "core/net/api_account.h"
#include "core/net/url_text.h"
#include "documents/library/library.h"
#include "documents/locator/position.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/layout_readers.h"
#include "layout/bcf/visibility.h"
#include "layout/web/web_page.h"
#include "platform/shell/file_dialog.h"
#include "platform/win/headless/headless_desktop.h"
#include "platform/win/window_api.h"
#include "reading/frames/publication.h"
#include "reading/pages/book_gadget.h"
#include "reading/pages/book_page.h"
#include "reading/pages/page_body.h"
#include "reading/tests/program_screens.h"
#include "reading/tests/program_script.h"
#include "server/testing/server_process.h"
#include "shell/frames/dialog_frame.h"
#include "shell/workspace/wall.h"
#include "shell/workspace/workspace.h"
#include "windowing/boxes/box_tree.h"

#include "tests/fixtures/child_program.h"
#include "tests/fixtures/read_file.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"

#include <boost/date_time/posix_time/conversion.hpp>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace w = platform::win;
namespace headless = platform::win::headless;
using community_test::fields;
using community_test::post;
using community_test::sign_in;
using program_script::on_main_window;
using program_script::on_ui;
using program_script::point_in;
using program_script::wait_until;
using test_fixtures::report;
using test_fixtures::report_folder;
using vqm::frame::workspace;

const char* const first_role = "forum_first_user";
const char* const second_role = "forum_second_user";
const char* const screens_role = "forum_screens";
const char* const first_comment = "The opening line says it all";
const char* const second_comment = "Welcome aboard the Pequod";
// The file the parent writes once the second user has replied.
const char* const replied_file = "replied";
// The file the parent writes once the server lists the second user's reply:
// the program uploads what the user wrote after the page shows it, and an
// upload cut short by the program's end waits for its next start.
const char* const stored_file = "stored";

// Waits (bounded) for the parent's file `name` in the report folder.
bool parent_says(const char* name) {
    const fs::path file = report_folder() / name;
    for (int i = 0; i < 60000 && !fs::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(file);
}

// The seeded books.
const std::string moby = std::string("d1") + std::string(30, '1');
const std::string hefty = std::string("d2") + std::string(30, '2');

fs::path fixtures() {
    return fs::path(test_paths::source_dir()) / "community" / "tests" / "fixtures";
}

// ---- the children's side ----

constexpr int screen_width = 1280;
constexpr int screen_height = 800;
const char* const open_file_button = "/main_window/main/open_file_button";
// The next-page button under the single page, on a 1280 x 800 screen.
constexpr w::point next_page_button{776, 672};

// The reading frame shown last, or null.
vqm::frame::publication* reader(workspace& window) {
    return window.views.empty()
               ? nullptr
               : window.find_optional_child<vqm::frame::publication>(window.views.back());
}

vqm::frame::page_body* page_body(workspace& window) {
    auto* r = reader(window);
    auto* spread = r ? dynamic_cast<vqm::frame::book_gadget*>(r->find_child("book_page")) : nullptr;
    auto* page =
        spread ? dynamic_cast<vqm::frame::book_page*>(spread->find_child("single_page")) : nullptr;
    return page ? dynamic_cast<vqm::frame::page_body*>(page->find_child("page_body")) : nullptr;
}

vqm::frame::forum* book_forum(workspace& window) {
    auto* r = reader(window);
    return r ? dynamic_cast<vqm::frame::forum*>(r->find_child("book_forum")) : nullptr;
}

// The forum the home page's link opened.
vqm::frame::forum* home_forum(workspace& window) {
    for (const auto& [name, frame] : window.children)
        if (name.rfind("$$forum_frame$$_", 0) == 0)
            if (auto* f = dynamic_cast<vqm::frame::forum*>(frame.get()))
                return f;
    return nullptr;
}

std::string forum_page(const vqm::frame::forum* f) {
    if (!f || !f->browser || !f->browser->page || !f->browser->page->node)
        return std::string();
    const auto& node = f->browser->page->node;
    return node->tag.html ? *node->tag.html : std::string();
}

// The letters and digits after the first `start` in the links of `page`
// (with "&amp;" read as "&"); empty without one.
std::string value_after(std::string page, const std::string& start) {
    for (auto at = page.find("&amp;"); at != std::string::npos; at = page.find("&amp;", at + 1))
        page.replace(at, 5, "&");
    auto at = page.find(start);
    if (at == std::string::npos)
        return std::string();
    at += start.size();
    auto end = at;
    while (end < page.size() && std::isalnum(static_cast<unsigned char>(page[end])))
        ++end;
    return page.substr(at, end - at);
}

// The posters' pictures, as the server serves them.
fs::path picture_of(const std::string& user) {
    return fs::path(test_paths::source_dir()) / "library/grids/tests/fixtures" /
           (user == "ann" ? "cover_red.png" : "cover_blue.png");
}

// Whether the messages' pictures of `page`, in page order, are the local
// copies of the pictures of `posters`, one each.
bool shows_pictures_of(const std::string& page, const std::vector<std::string>& posters) {
    const std::string head = "class=\"forum_avatar\" src=\"file://";
    std::size_t at = 0;
    for (const std::string& poster : posters) {
        at = page.find(head, at);
        if (at == std::string::npos)
            return false;
        at += head.size();
        const std::string local = url_unescape(page.substr(at, page.find('"', at) - at));
        if (test_fixtures::read_file(local) != test_fixtures::read_file(picture_of(poster)))
            return false;
    }
    return page.find(head, at) == std::string::npos;
}

// Moves to `from` from its left, presses, moves to `to` and releases.
void press_and_release(w::point from, w::point to) {
    on_ui([from] { headless::mouse_move({from.x - 30, from.y}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    on_ui([from] { headless::mouse_move(from); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    on_ui([from] { headless::mouse_down(from); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (to.x != from.x || to.y != from.y) {
        on_ui([to] { headless::mouse_move(to); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    on_ui([to] { headless::mouse_up(to); });
}

// The installed id of the visible box `id` below the element `find` gives,
// once there is one; empty when it never shows.
std::string box_of(const std::function<jj::xml::layout_pointer(workspace&)>& find,
                   const std::string& id) {
    std::string found;
    wait_until(
        [&](workspace& window) {
            const auto element = find(window);
            const auto box = element ? bat::bc::find_box(element, id) : nullptr;
            if (box && bat::bc::is_visible(box))
                found = box->tag.id;
            return !found.empty();
        },
        "the box " + id);
    return found;
}

std::mutex answers_lock;
std::string next_book;

bool open_book(const std::string& book) {
    {
        std::lock_guard<std::mutex> hold(answers_lock);
        next_book = book;
    }
    if (!wait_until([](workspace& window) { return window.user_library() != nullptr; },
                    "the library"))
        return false;
    const w::point button = point_in(open_file_button, 0.5f, 0.5f);
    if (button.x < 0) {
        report("no open-file button");
        return false;
    }
    press_and_release(button, button);
    return wait_until(
        [](workspace& window) {
            auto* r = reader(window);
            return r && r->package_ready && r->position && page_body(window) &&
                   page_body(window)->html_box();
        },
        "the book");
}

// Posts `posted` to the form `name` of the forum `find` gives once it shows.
bool send_form(const std::function<vqm::frame::forum*(workspace&)>& find, const std::string& name,
               const fields& posted) {
    if (!wait_until(
            [&](workspace& window) {
                auto* f = find(window);
                return f && dynamic_cast<vqm::frame::dialog*>(f->find_child(name));
            },
            "the form " + name))
        return false;
    on_main_window([&](workspace& window) {
        auto* f = find(window);
        auto* form = f ? dynamic_cast<vqm::frame::dialog*>(f->find_child(name)) : nullptr;
        if (form)
            post(*form, "html", "about:blank", posted);
    });
    return true;
}

// Follows the forum's link `link` ("act_=…").
void follow(const std::function<vqm::frame::forum*(workspace&)>& find, const std::string& link) {
    on_main_window([&](workspace& window) {
        if (auto* f = find(window))
            f->on_navigate("about:blank#event?" + link, {});
    });
}

bool forum_shows(const std::function<vqm::frame::forum*(workspace&)>& find,
                 const std::vector<std::string>& parts, const std::string& what) {
    return wait_until(
        [&](workspace& window) {
            const std::string page = forum_page(find(window));
            for (const std::string& part : parts)
                if (page.find(part) == std::string::npos)
                    return false;
            return true;
        },
        what);
}

// Waits for the main window with its buttons; else reports "no main
// window".
bool main_window_shown() {
    if (program_script::wait_for(program_script::main_buttons_ready))
        return true;
    report("no main window");
    return false;
}

// Once the main window shows, signs `user` in with `password` from the
// anonymous panel and reports "signed in" when the panel shows `shown`.
bool signed_in_as(const std::string& user, const std::string& password, const std::string& shown) {
    if (!main_window_shown() || !community_test::anonymous_panel() ||
        !sign_in(user, password, shown))
        return false;
    report("signed in");
    return true;
}

bool home_page_shown() {
    return wait_until(
        [](workspace& window) {
            auto* home = window.find_optional_child<vqm::frame::wall>("wallpaper");
            return home && home->html;
        },
        "the home page");
}

// Follows the home page's forums link.
void follow_forums_link() {
    on_main_window([](workspace& window) {
        if (auto* home = window.find_optional_child<vqm::frame::wall>("wallpaper"))
            home->on_navigate("#quarlo_event?act_=forums", {});
    });
}

void play_first() {
    if (!signed_in_as("ann", "secret-ann", "Ann Reader"))
        return;
    if (!open_book(program_script::book_at_fixed_path(fs::path(test_paths::testdata_dir()) /
                                                      "epub" / "moby-dick.epub")))
        return;
    report("moby-dick opened");

    // The mouse drags over a line of the page; its menu offers "post
    // comment".
    std::string page_id;
    if (!wait_until(
            [&page_id](workspace& window) {
                auto* b = page_body(window);
                const auto box = b ? b->html_box() : nullptr;
                page_id = box && bat::bc::is_visible(box) ? box->tag.id : std::string();
                return !page_id.empty();
            },
            "the page"))
        return;
    // The first pages are pictures: the reader turns pages with the
    // next-page button under the page until a drag over a line selects.
    std::string item;
    for (int turn = 0; turn < 8 && item.empty(); ++turn) {
        press_and_release(point_in(page_id, 0.1f, 0.4f), point_in(page_id, 0.6f, 0.4f));
        for (int i = 0; i < 100 && item.empty(); ++i) {
            on_main_window([&item](workspace& window) {
                auto* b = page_body(window);
                auto* menu = b ? dynamic_cast<vqm::frame::active*>(b->find_child("selection_menu"))
                               : nullptr;
                const auto box = menu ? bat::bc::find_box(menu->element, "post_comment") : nullptr;
                item = box && bat::bc::is_visible(box) ? box->tag.id : std::string();
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        if (!item.empty())
            break;
        const headless::image before = program_script::screen();
        press_and_release(next_page_button, next_page_button);
        program_script::wait_for_screen([&before](const headless::image& now) {
            return !program_script::same_page(before, now);
        });
        on_main_window([&page_id](workspace& window) {
            auto* b = page_body(window);
            const auto box = b ? b->html_box() : nullptr;
            if (box)
                page_id = box->tag.id;
        });
    }
    const w::point at = point_in(item, 0.5f, 0.5f);
    if (at.x < 0) {
        report("no selection menu");
        return;
    }
    std::string quoted_item;
    on_main_window([&quoted_item](workspace& window) {
        if (auto* r = reader(window))
            quoted_item = r->position ? r->position->item_id : std::string();
    });
    press_and_release(at, at);
    if (!send_form(book_forum, "post_comment", {{"comment", first_comment}, {"post", ""}}))
        return;
    if (!forum_shows(book_forum, {first_comment}, "the comment in the forum"))
        return;
    on_main_window([](workspace& window) {
        // One message, the comment, in the first thread.
        const std::string page = forum_page(book_forum(window));
        const std::string message = "class=\"forum_message\"";
        const auto root = page.find(message);
        if (root != std::string::npos && page.find(first_comment) > root &&
            page.find(message, root + 1) == std::string::npos)
            report("the comment shows on top at once");
        else
            report("the forum shows " + page);
    });

    // The second user replies meanwhile.
    if (!parent_says(replied_file)) {
        report("never replied");
        return;
    }
    const std::string reload = box_of(
        [](workspace& window) -> jj::xml::layout_pointer {
            auto* f = book_forum(window);
            return f ? f->element : nullptr;
        },
        "reload_button");
    const w::point button = point_in(reload, 0.5f, 0.5f);
    if (button.x < 0)
        return;
    press_and_release(button, button);
    if (!forum_shows(book_forum, {first_comment, second_comment}, "the reply after the reload"))
        return;
    report("the reload shows the reply");
    // Each message beside its own poster's picture: ann's comment, then
    // bob's reply.
    if (wait_until(
            [](workspace& window) {
                return shows_pictures_of(forum_page(book_forum(window)), {"ann", "bob"});
            },
            "each poster's picture"))
        report("each message shows its poster's picture");
    std::string link;
    on_main_window([&link](workspace& window) {
        const std::string page = forum_page(book_forum(window));
        const std::string id = value_after(page, "act_=open_location&id_=");
        link = "act_=open_location&id_=" + id +
               "&docid_=" + value_after(page, "act_=open_location&id_=" + id + "&docid_=");
    });
    follow(book_forum, link);
    if (!wait_until(
            [&quoted_item](workspace& window) {
                auto* r = reader(window);
                return r && !book_forum(window) && r->position &&
                       r->position->item_id == quoted_item;
            },
            "the quoted page"))
        return;
    report("open location shows the quoted page");
}

void play_second() {
    if (!signed_in_as("bob", "secret-bob", "Bob Reader"))
        return;
    if (!home_page_shown())
        return;
    follow_forums_link();
    if (!forum_shows(home_forum, {"open_book_forum", first_comment}, "all forums"))
        return;
    report("all forums show the book");
    std::string docid;
    on_main_window([&docid](workspace& window) {
        docid = value_after(forum_page(home_forum(window)), "docid_=");
    });
    follow(home_forum, "act_=open_book_forum&docid_=" + docid);
    if (!forum_shows(home_forum, {first_comment, "Ann Reader", "act_=reply"}, "the book's forum") ||
        !wait_until(
            [](workspace& window) {
                return shows_pictures_of(forum_page(home_forum(window)), {"ann"});
            },
            "Ann Reader's picture"))
        return;
    report("the book's forum shows Ann Reader's comment with her picture");
    std::string id;
    on_main_window([&id](workspace& window) {
        id = value_after(forum_page(home_forum(window)), "act_=reply&id_=");
    });
    follow(home_forum, "act_=reply&id_=" + id + "&docid_=" + docid);
    if (!send_form(home_forum, "reply_dialog", {{"comment", second_comment}, {"post", ""}}) ||
        !forum_shows(home_forum, {second_comment}, "the reply"))
        return;
    report("the reply shows");
    if (!parent_says(stored_file))
        report("never stored");
}

void play_screens() {
    if (!main_window_shown() || !home_page_shown())
        return;
    const headless::image home = program_script::screen();
    follow_forums_link();
    if (!forum_shows(home_forum, {"Moby-Dick", "The Hefty Water"}, "all forums"))
        return;
    if (program_script::wait_and_save(fixtures() / "forum_all_forums.png", home,
                                      report_folder() / "all_forums.png"))
        report("all forums shown");
    const headless::image all_forums = program_script::screen();
    follow(home_forum, "act_=open_book_forum&docid_=" + moby);
    if (!forum_shows(home_forum, {"Call me Ishmael", "Welcome aboard", "Ann Reader", "Bob Reader"},
                     "the book's forum") ||
        !wait_until(
            [](workspace& window) {
                return shows_pictures_of(forum_page(home_forum(window)), {"ann", "bob"});
            },
            "each poster's picture"))
        return;
    if (program_script::wait_and_save(fixtures() / "forum_book.png", all_forums,
                                      report_folder() / "book.png"))
        report("the book's forum shown");
}

struct child_role : ::testing::Environment {
    void SetUp() override {
        const std::string role = test_fixtures::running_role();
        if ((role != first_role && role != second_role && role != screens_role) ||
            report_folder().empty())
            return;
        // What the program registers at its start.
        pui::install_web_page_host();
        vqm::frame::workspace::register_factory();
        vqm::frame::publication::register_factory();
        vqm::register_community();
        // Books without settings of their own are read one page at a time.
        program_script::read_new_books_one_page_at_80();
        platform::shell::headless_shell::set_dialog_responder(
            [](const platform::shell::file_dialog_request&) {
                std::lock_guard<std::mutex> hold(answers_lock);
                return next_book;
            });
        program_script::run_program(
            screen_width, screen_height,
            [] { return WinMain(nullptr, nullptr, "", w::sw_shownormal); },
            role == first_role    ? play_first
            : role == second_role ? play_second
                                  : play_screens);
    }
};
::testing::Environment* const child_role_environment =
    ::testing::AddGlobalTestEnvironment(new child_role);

// ---- the parent's side ----

// The server's folder, which starts with the site's pages (the home page
// with its forums link).
quarlo_server::testing::server_settings deployment(const fs::path& served) {
    fs::copy(fs::path(test_paths::source_dir()) / "server" / "site", served,
             fs::copy_options::recursive);
    quarlo_server::testing::server_settings s;
    s.root = served.string();
    s.key = tb::ft::default_api_account().key;
    s.secret = tb::ft::default_api_account().secret;
    s.user = tb::ft::default_basic_credentials().user;
    s.password = tb::ft::default_basic_credentials().password;
    return s;
}

pid_t spawn_user(const std::string& role, const fs::path& folder,
                 const quarlo_server::testing::server_process& server) {
    fs::create_directories(folder);
    // Times show in a zone of fixed offset (UTC+1) that needs no zone files.
    std::vector<std::string> env = {"QUARLO_PLATFORM=headless",
                                    "QUARLO_TEST_RUN=" + role,
                                    "QUARLO_TEST_REPORT=" + folder.string(),
                                    "XDG_DATA_HOME=" + (folder / "data").string(),
                                    "QUARLO_SITE_ROOT=" + server.url(),
                                    "QUARLO_BACKEND_ROOT=" + server.url(),
                                    "TZ=CET-1"};
    if (std::getenv("QUARLO_UPDATE_GOLDEN"))
        env.push_back("QUARLO_UPDATE_GOLDEN=1");
    return test_fixtures::spawn_program(
        "/proc/self/exe",
        test_fixtures::child_environment(env, {"DISPLAY=", "QUARLO_", "XDG_DATA_HOME=", "TZ="}));
}

std::string file_text(const hicl::collection& items) {
    std::ostringstream out;
    hicl::write(items, out);
    return out.str();
}

// A poster's account and record: the name and the address of the poster's
// own picture, served by the site.
void seed_poster(const quarlo_server::testing::server_process& server, const std::string& key,
                 const std::string& name) {
    server.add_user(key, "secret-" + key);
    const fs::path pictures = fs::path(server.settings.root) / "pictures";
    fs::create_directories(pictures);
    fs::copy_file(picture_of(key), pictures / (key + ".png"));
    auto info = std::make_shared<hicl::item>("user_info", key);
    info->values["username"] = hicl::item::value(key);
    info->values["name"] = hicl::item::value(name);
    info->values["avatar"] = hicl::item::value(server.url("pictures/" + key + ".png"));
    server.put_file("/user/public/" + key + "/info.hcl", file_text({info}));
}

void seed_posters(const quarlo_server::testing::server_process& server) {
    seed_poster(server, "ann", "Ann Reader");
    seed_poster(server, "bob", "Bob Reader");
}

// A message of `user` on a book, written at `at`.
hicl::item_pointer message(const std::string& id, const std::string& user,
                           const std::string& comment, const std::string& title, std::time_t at) {
    auto m = std::make_shared<hicl::item>("message", id);
    hicl::item::value text(comment);
    text.modified = boost::posix_time::from_time_t(at);
    m->values["comment"] = text;
    m->values["user"] = hicl::item::value(user);
    m->values["title"] = hicl::item::value(title);
    m->values["author"] = hicl::item::value("Herman Melville");
    return m;
}

void put_message(const quarlo_server::testing::server_process& server, const std::string& docid,
                 const hicl::item_pointer& m, std::time_t at) {
    server.put_file("/doc/" + docid + "/public/forum/" +
                        hicl::item::value::text(m->values["user"]) + "/" + m->id,
                    file_text({m}), at);
}

using stored_file_type = quarlo_server::testing::server_process::stored;

// True once a forum index of the server lists a message of `user`.
bool server_lists_poster(const quarlo_server::testing::server_process& server,
                         const std::string& user) {
    const auto read = [&server](const std::string& path) {
        hicl::collection items;
        std::istringstream in(server.stored_file(path).value_or(stored_file_type{}).content);
        return hicl::read(items, in) ? items : hicl::collection{};
    };
    for (const auto& book : read("/doc/all/doc_list.hcl"))
        for (const auto& poster : read("/doc/" + hicl::item::value::text(book->values["key"]) +
                                       "/public/forum_messages.hcl"))
            if (hicl::item::value::text(poster->values["user"]) == user)
                return true;
    return false;
}

bool has_line(const std::vector<std::string>& lines, const std::string& start) {
    for (const std::string& line : lines)
        if (line.rfind(start, 0) == 0)
            return true;
    return false;
}

TEST(forum_program, OneUserCommentsOnAPassageTheOtherRepliesFromTheHomePageAndTheFirstOpensIt) {
    const fs::path root = test_fixtures::fresh_test_folder("quarlo_forum_program_");
    quarlo_server::testing::server_process server(deployment(root / "served"));
    seed_posters(server);

    const fs::path first = root / "first";
    const pid_t ann = spawn_user(first_role, first, server);
    ASSERT_GT(ann, 0);
    // The second user starts once the first one's comment shows (or the
    // first one gave up).
    for (int i = 0; i < 60000; ++i) {
        const auto lines = test_fixtures::report_lines(first);
        if (has_line(lines, "the comment shows") || has_line(lines, "the forum shows") ||
            has_line(lines, "never") || has_line(lines, "no ") || has_line(lines, "exit"))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const fs::path second = root / "second";
    const pid_t bob = spawn_user(second_role, second, server);
    ASSERT_GT(bob, 0);
    // Bob's program stays open until his reply is on the server.
    for (int i = 0; i < 60000; ++i) {
        const auto lines = test_fixtures::report_lines(second);
        if (has_line(lines, "never") || has_line(lines, "exit") ||
            (has_line(lines, "the reply shows") && server_lists_poster(server, "bob")))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ofstream(second / stored_file) << "yes\n";
    int status = 0;
    ASSERT_EQ(waitpid(bob, &status, 0), bob);
    std::ofstream(first / replied_file) << "yes\n";
    ASSERT_EQ(waitpid(ann, &status, 0), ann);

    EXPECT_EQ(test_fixtures::report_lines(first),
              (std::vector<std::string>{
                  "signed in", "moby-dick opened", "the comment shows on top at once",
                  "the reload shows the reply", "each message shows its poster's picture",
                  "open location shows the quoted page", "exit 0"}));
    EXPECT_EQ(
        test_fixtures::report_lines(second),
        (std::vector<std::string>{"signed in", "all forums show the book",
                                  "the book's forum shows Ann Reader's comment with her picture",
                                  "the reply shows", "exit 0"}));
    if (!::testing::Test::HasFailure())
        fs::remove_all(root);
}

TEST(forum_program, AllForumsAndABooksForumOfSeededMessagesShowAsExpected) {
    const fs::path root = test_fixtures::fresh_test_folder("quarlo_forum_screens_");
    quarlo_server::testing::server_process server(deployment(root / "served"));
    seed_posters(server);
    // 1 May 2026, 10:00 UTC, and minutes after.
    const std::time_t ten = 1777629600;
    const std::string m1 = std::string("a1") + std::string(30, '0');
    const std::string m2 = std::string("b2") + std::string(30, '0');
    const std::string m3 = std::string("b3") + std::string(30, '0');
    auto root_message =
        message(m1, "ann", "Call me Ishmael: the finest first line.", "Moby-Dick", ten + 60);
    root_message->values["quote"] = hicl::item::value("Call me Ishmael.");
    root_message->values["chapter"] = hicl::item::value("Loomings");
    put_message(server, moby, root_message, ten + 60);
    auto reply = message(m2, "bob", "Welcome aboard, Ishmael.", "Moby-Dick", ten + 120);
    reply->values["parent"] = hicl::item::value(m1);
    put_message(server, moby, reply, ten + 120);
    put_message(server, hefty,
                message(m3, "bob", "A heavy read, in a good way.", "The Hefty Water", ten + 300),
                ten + 300);

    const pid_t pid = spawn_user(screens_role, root / "screens", server);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(test_fixtures::report_lines(root / "screens"),
              (std::vector<std::string>{"all forums shown", "the book's forum shown", "exit 0"}));
    for (const auto& [saved, golden] : std::vector<std::pair<std::string, std::string>>{
             {"all_forums.png", "forum_all_forums.png"}, {"book.png", "forum_book.png"}}) {
        const headless::image shot = screen_test::load_screen(root / "screens" / saved);
        ASSERT_GT(shot.width, 0) << saved;
        screen_test::expect_screen(shot, fixtures(), golden, screen_test::match::text);
    }
    if (!::testing::Test::HasFailure())
        fs::remove_all(root);
}

} // namespace
