// The forum frame through a real data manager to quarlo-server: the
// server's lists rebuilt from the seeded messages of two users on two
// books, the load chain, the page's links, and the posts, edits and
// removals as they reach the server. The templates of the test skin show
// their markers plainly: "R{id|name|picture|comment|quote|edit}" a root,
// "A{id|name|comment|edit}" a reply, "F{docid|title|comment}" a forum.
#include "data/manager/tests/session_fixture.h"

#include "community/forum/forum.h"
#include "community/users/read_bounds.h"
#include "core/itemtree/item_file.h"
#include "core/text/string_table.h"
#include "core/text/time_text.h"
#include "documents/locator/position.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "platform/html/document/html_document.h"
#include "shell/controller/central.h"
#include "shell/controller/tests/quiet_workspace.h"
#include "shell/frames/tests/frames_fixture.h"
#include "tests/fixtures/read_file.h"
#include "tests/fixtures/test_paths.h"

#include <boost/date_time/posix_time/conversion.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <tuple>

namespace {

using namespace session_test;
using vqm::frame::forum;
namespace fd = vqm::frame::forum_data;

const std::string d1 = std::string("d1") + std::string(30, '1');
const std::string d2 = std::string("d2") + std::string(30, '2');
const std::string m1 = std::string("a1") + std::string(30, '0'); // ann's root on d1
const std::string m2 = std::string("b2") + std::string(30, '0'); // bob's reply to it
const std::string m3 = std::string("b3") + std::string(30, '0'); // bob's root on d2
const std::string m4 = std::string("b4") + std::string(30, '0'); // bob's, naming ann
// 1 May 2026, 10:00 UTC.
const std::time_t ten = 1777629600;

std::string text_of(const hicl::collection& items) {
    std::ostringstream out;
    hicl::write(items, out);
    return out.str();
}

hicl::item_pointer message(const std::string& id, const std::string& user,
                           const std::string& comment, std::time_t at) {
    auto m = std::make_shared<hicl::item>("message", id);
    hicl::item::value text(comment);
    text.modified = boost::posix_time::from_time_t(at);
    m->values["comment"] = text;
    m->values["user"] = hicl::item::value(user);
    m->values["title"] = hicl::item::value("Moby <Dick>");
    m->values["author"] = hicl::item::value("Melville");
    return m;
}

struct forum_on_server : session_fixture {
    void SetUp() override {
        server.add_user("ann", "secret-ann");
        server.add_user("bob", "secret-bob");
        layout = frames_test::bcf(
            "<content><base_layer><content><box id=\"owner\"><content/></box></content>"
            "</base_layer></content><definitions>"
            "<box id=\"_forum\">"
            "<app id=\"forum_header\">H{[bc:title]|[bc:author]}"
            "&lt;a href=\"#event?act_=make_comment\"&gt;post&lt;/a&gt;</app>"
            "<app id=\"root_message\">R{[bc:item_id]|[bc:username]|[bc:avatar]|[bc:comment]|"
            "[bc:quote]|[bc:display_edit]}</app>"
            "<app id=\"reply_message\">A{[bc:item_id]|[bc:username]|[bc:avatar]|[bc:comment]|"
            "[bc:display_edit]}</app>"
            "<app id=\"all_forums_item\">F{[bc:docid]|[bc:title]|[bc:comment]}</app>"
            "<content><box id=\"frame_title\"><content><box id=\"html\" type=\"web\"/>"
            "</content></box>"
            "<box id=\"text_error\"><content><box id=\"html\" type=\"web\"/></content></box>"
            "<box id=\"text_status\"><content><box id=\"html\" type=\"web\"/></content></box>"
            "<box id=\"reload_button\"><content><box id=\"up\"/><box id=\"down\"/>"
            "<box id=\"mouseover\"/></content></box>"
            "<box id=\"browser\"><content><box id=\"html\" type=\"web\"/>"
            "<box id=\"status\"><content><box id=\"html\" type=\"web\">"
            "<source>[bc:status_text]</source></box></content></box></content></box>"
            "</content></box>"
            "<box id=\"_edit_comment_dialog\"><content><box id=\"html\" type=\"web\">"
            "<source>[bc:book_title]|[bc:quote]|{[bc:text]|[bc:placeholder]}</source></box>"
            "</content></box>"
            "<box id=\"_message\"><content><box id=\"html_message\" type=\"web\"/></content>"
            "</box></definitions>");
    }
    void TearDown() override {
        frame.reset();
        controller.reset();
        drain();
        session_fixture::TearDown();
    }

    // Two users' messages on two books, with fixed times, and ann's record.
    void seed() {
        auto root = message(m1, "ann", "Call me Ishmael", ten + 60);
        auto where = std::make_shared<hicl::item>();
        where->values["last_item"] = hicl::item::value("chapter_1");
        hicl::item::value held;
        held.content = std::make_shared<hicl::collection>(hicl::collection{where});
        root->values["position"] = held;
        put("/doc/" + d1 + "/public/forum/ann/" + m1, {root}, ten + 60);
        auto reply = message(m2, "bob", "Welcome <aboard>", ten + 120);
        reply->values["parent"] = hicl::item::value(m1);
        put("/doc/" + d1 + "/public/forum/bob/" + m2, {reply}, ten + 120);
        put("/doc/" + d1 + "/public/forum/bob/" + m4, {message(m4, "ann", "I am ann", ten + 30)},
            ten + 30);
        put("/doc/" + d2 + "/public/forum/bob/" + m3,
            {message(m3, "bob", "Another book [bc:x]", ten + 300)}, ten + 300);
        // Each poster's own picture, on the server.
        const fs::path pictures = fs::path(server.settings.root) / "pictures";
        fs::create_directories(pictures);
        std::ofstream(pictures / "ann.png", std::ios::binary) << ann_picture;
        std::ofstream(pictures / "bob.png", std::ios::binary) << bob_picture;
        for (const auto& [key, name, picture] :
             std::vector<std::tuple<std::string, std::string, std::string>>{
                 {"ann", "Ann <b>A</b>", server.url("pictures/ann.png")},
                 {"bob", "bob", server.url("pictures/bob.png")}}) {
            auto info = std::make_shared<hicl::item>("user_info", key);
            info->values["username"] = hicl::item::value(key);
            info->values["name"] = hicl::item::value(name);
            info->values["avatar"] = hicl::item::value(picture);
            server.put_file("/user/public/" + key + "/info.hcl", text_of({info}));
        }
    }
    void put(const std::string& path, const hicl::collection& items, std::time_t at) {
        server.put_file(path, text_of(items), at);
    }

    // `name` signed in, with a controller over the manager.
    void as(const std::string& name) {
        frame.reset();
        controller.reset();
        drain();
        ASSERT_TRUE(sign_in(name, "secret-" + name));
        borrow_manager();
    }
    void borrow_manager() {
        controller = std::make_unique<vqm::central>(nullptr, nullptr, central);
        controller->user_config = std::make_shared<vqm::user_config>();
        // A window without a screen, for the message boxes.
        controller->workspace = std::make_unique<controller_test::quiet_workspace>(*controller);
        controller->workspace->model = layout;
        controller->current_data =
            std::shared_ptr<vqm::appdata_manager>(manager.get(), [](vqm::appdata_manager*) {});
    }
    void open(std::vector<vqm::frame::forum_params::book_ref> books) {
        vqm::frame::forum_params p;
        p.place = {"forum",
                   "forum",
                   controller.get(),
                   [](const bat::update_info&) {},
                   nullptr,
                   layout,
                   bat::bc::find_box(layout, "owner")};
        p.books = std::move(books);
        p.open_location = [this](hicl::item_pointer doc, hicl::item_pointer at) {
            opened.push_back({doc, at});
        };
        frame = std::make_shared<forum>(p);
        frame->now = [this] { return clock; };
    }
    static vqm::frame::forum_params::book_ref book(const std::string& docid,
                                                   const std::string& title) {
        vqm::frame::forum_params::book_ref b;
        b.docid = docid;
        b.info.title = title;
        return b;
    }
    // Moby Dick's forum over the seeded messages, shown down to the last
    // one.
    void open_moby_dick() {
        open({book(d1, "Moby Dick")});
        ASSERT_TRUE(shows("A{" + m2));
        ASSERT_TRUE(shows("|Call me Ishmael|"));
    }
    // ann signed in, reading Moby Dick's forum over the seeded messages.
    void ann_reads_moby_dick() {
        seed();
        as("ann");
        open_moby_dick();
    }
    // True once the frame's error line shows `text`.
    bool error_line_shows(const std::string& text) {
        const auto line =
            bat::bc::find_box(bat::bc::find_box(frame->element, "text_error"), "html");
        return pump(
            [&] { return line->tag.html && line->tag.html->find(text) != std::string::npos; });
    }
    std::string page() const {
        const auto& node = frame->browser->page->node;
        return node->tag.html ? *node->tag.html : std::string();
    }
    bool shows(const std::string& part) {
        return pump([&] { return page().find(part) != std::string::npos; });
    }
    void go(const std::string& link) {
        frame->on_navigate("about:blank#event?" + link, {});
        drain();
    }
    // How often the server was asked for the file at `path`.
    int reads(const std::string& path) {
        int n = 0;
        for (const auto& r : calls("quarlo.read_file"))
            n += field_value(r, "path") == path;
        return n;
    }
    // The documents' files the server was asked for, in order.
    std::vector<std::string> read_paths() {
        std::vector<std::string> out;
        for (const auto& r : calls("quarlo.read_file"))
            if (field_value(r, "path").rfind("/doc/", 0) == 0)
                out.push_back(field_value(r, "path"));
        return out;
    }

    std::unique_ptr<vqm::central> controller;
    jj::xml::layout_pointer layout;
    std::shared_ptr<forum> frame;
    std::vector<std::pair<hicl::item_pointer, hicl::item_pointer>> opened;
    hicl::time clock = parse_time("2026-05-01T11:00:00");
    // Two different pictures of the skin's.
    static std::string skin_picture(const char* name) {
        return test_fixtures::read_file(std::filesystem::path(test_paths::source_dir()) /
                                        "resources" / "skins" / "default" / "media" / name);
    }
    const std::string ann_picture = skin_picture("like_icon.png");
    const std::string bob_picture = skin_picture("in_use_check.png");
};

TEST_F(forum_on_server, all_forums_then_a_books_forum_with_its_threads_and_posters) {
    seed();
    as("ann");
    server.reset();
    open({});
    // The newest message of each book, the newest book first; what users
    // wrote comes as text, markers included.
    ASSERT_TRUE(shows("F{" + d2 + "|Moby &lt;Dick&gt;|Another book &#91;bc:x]}"));
    ASSERT_TRUE(shows("F{" + d1 + "|Moby &lt;Dick&gt;|Welcome &lt;aboard&gt;}"));
    EXPECT_LT(page().find(d2), page().find(d1));
    // The list, then each index in the list's order, each file once.
    const auto paths = read_paths();
    ASSERT_GE(paths.size(), 3u);
    EXPECT_EQ(paths[0], "/doc/all/doc_list.hcl");
    EXPECT_EQ(paths[1], "/doc/" + d2 + "/public/forum_messages.hcl");
    EXPECT_EQ(paths[2], "/doc/" + d1 + "/public/forum_messages.hcl");
    for (const auto& path : paths)
        EXPECT_EQ(reads(path), 1) << path;

    go("act_=open_book_forum&docid_=" + d1);
    ASSERT_EQ(frame->books.size(), 1u);
    EXPECT_EQ(frame->books[0].info.title, "Moby <Dick>");
    // The posters' names and pictures come with their records, at a later
    // rebuild: each picture from its own local copy, as the page loads
    // nothing from the network. The edit link only on ann's own message;
    // bob's message in ann's name is not shown.
    ASSERT_TRUE(shows("R{" + m1 + "|Ann &lt;b&gt;A&lt;/b&gt;|file:///")) << page();
    ASSERT_TRUE(shows("A{" + m2 + "|bob|file:///")) << page();
    for (const auto& [poster, before, picture] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"ann", "R{" + m1 + "|Ann &lt;b&gt;A&lt;/b&gt;|", ann_picture},
             {"bob", "A{" + m2 + "|bob|", bob_picture}}) {
        SCOPED_TRACE(poster);
        const std::string shown = frame->pictures.shown(poster);
        EXPECT_NE(page().find(before + shown + "|"), std::string::npos) << page();
        EXPECT_EQ(test_fixtures::read_file(shown.substr(std::string("file://").size())), picture);
    }
    EXPECT_NE(page().find("|Call me Ishmael||visible}A{"), std::string::npos) << page();
    EXPECT_EQ(page().find("I am ann"), std::string::npos);
    EXPECT_EQ(page().find(m4), std::string::npos);

    // Going back to all forums keeps the posters' records; reload forgets.
    go("act_=goto_all_forums");
    EXPECT_TRUE(frame->books.empty());
    EXPECT_EQ(frame->poster_info.count("ann"), 1u);
    ASSERT_TRUE(shows("F{" + d1));
    frame->on_reload();
    EXPECT_TRUE(frame->poster_info.empty());
    ASSERT_TRUE(shows("F{" + d1));
}

TEST_F(forum_on_server, the_links_of_a_books_forum) {
    ASSERT_NO_FATAL_FAILURE(ann_reads_moby_dick());

    // A location with the message's stored position, or none.
    go("act_=open_location&id_=" + m1 + "&docid_=" + d1);
    go("act_=open_location&docid_=" + d1);
    go("act_=open_location&id_=" + m2 + "&docid_=" + d1);
    ASSERT_EQ(opened.size(), 3u);
    for (const auto& [doc, at] : opened) {
        EXPECT_EQ(doc->type, "doc");
        EXPECT_EQ(fd::text_of(*doc, "docid"), d1);
    }
    ASSERT_TRUE(opened[0].second);
    EXPECT_EQ(opened[0].second->id, m1);
    EXPECT_FALSE(opened[1].second);
    EXPECT_FALSE(opened[2].second);

    // Edit only one's own messages; ids that could leave their folder are
    // refused; the default header's link opens the general comment.
    go("act_=edit&id_=" + m2 + "&docid_=" + d1);
    EXPECT_FALSE(frame->find_child("edit_dialog"));
    go("act_=reply&id_=../x&docid_=" + d1);
    EXPECT_FALSE(frame->find_child("reply_dialog"));
    go("act_=edit&id_=" + m1 + "&docid_=" + d1);
    EXPECT_TRUE(frame->find_child("edit_dialog"));
    go("act_=make_comment");
    EXPECT_TRUE(frame->find_child("general_comment"));

    // Unknown actions and links to local files stay in the program.
    go("act_=forget_everything&docid_=" + d1);
    frame->on_navigate("file:///etc/passwd", {});
    EXPECT_TRUE(
        logged("ERROR", "vqm::frame::forum::on_navigate: unknown action forget_everything"));
    EXPECT_TRUE(
        logged("ERROR", "vqm::frame::forum::on_navigate: link not opened: file:///etc/passwd"));
}

// The new-message forms open with an empty text area whose placeholder is
// the prompt, so that typing starts a text of its own; the edit form holds
// the message's text.
TEST_F(forum_on_server, the_forms_open_with_the_prompt_as_placeholder) {
    ASSERT_NO_FATAL_FAILURE(ann_reads_moby_dick());
    frame->make_comment(pui::selection{}, d1, vqm::doc::locator::position{}, "Loomings");
    go("act_=make_general_comment&docid_=" + d1);
    go("act_=reply&id_=" + m1 + "&docid_=" + d1);
    go("act_=edit&id_=" + m1 + "&docid_=" + d1);
    struct row {
        const char* form;
        std::string text;
    };
    for (const row& r : {row{"post_comment", ""}, row{"general_comment", ""},
                         row{"reply_dialog", ""}, row{"edit_dialog", "Call me Ishmael"}}) {
        SCOPED_TRACE(r.form);
        auto* form = dynamic_cast<vqm::frame::active*>(frame->find_child(r.form));
        ASSERT_TRUE(form);
        const auto html = bat::bc::find_box(form->element, "html");
        const auto source = html ? html->find_child(bat::bc::bcf_name("source")) : nullptr;
        ASSERT_TRUE(source);
        EXPECT_NE(source->text().find("|{" + r.text + "|Type your comments...}"), std::string::npos)
            << source->text();
    }
}

TEST_F(forum_on_server, a_document_list_that_cannot_be_read_shows_the_error) {
    std::ifstream strings(fs::path(test_paths::binary_dir()) / "res" / "strings.rsd");
    ASSERT_TRUE(vqm::string_table::load(strings));
    quarlo_server::rule fail;
    fail.path = "/api/";
    fail.call_method = "quarlo.read_file";
    fail.call_path = "/doc/all/doc_list.hcl";
    fail.status = 500;
    server.add_rule(fail);
    as("ann");
    open({});
    ASSERT_TRUE(error_line_shows("Server error."));
    EXPECT_FALSE(frame->browser->status_control);
    vqm::string_table::clear();
}

TEST_F(forum_on_server, posts_replies_edits_and_removals) {
    ASSERT_NO_FATAL_FAILURE(ann_reads_moby_dick());
    const std::size_t before = frame->messages.size();
    const std::string prompt = "Type your comments...";

    // Nothing typed, or only the prompt: nothing posted.
    frame->on_general_comment_done(d1, {{"comment", "  \n "}});
    frame->on_general_comment_done(d1, {{"comment", prompt}});
    frame->on_new_reply_done(d1, m1, {{"comment", prompt}});
    frame->on_general_comment_done(d1, {{"comment", "x"}, {"cancel", ""}});
    EXPECT_EQ(frame->messages.size(), before);

    // A reply names the parent's poster only when the forum has its entry.
    const std::string unknown = std::string(32, 'e');
    frame->on_new_reply_done(d1, unknown, {{"comment", " lost "}});
    const auto lost = fd::message_item(frame->messages.front());
    EXPECT_EQ(fd::text_of(*lost, "comment"), "lost");
    EXPECT_EQ(fd::text_of(*lost, "parent"), unknown);
    EXPECT_FALSE(fd::has_value(*lost, "parent_user"));
    frame->on_new_reply_done(d1, m2, {{"comment", "Thanks"}});
    const auto thanks = fd::message_item(frame->messages.front());
    EXPECT_EQ(fd::text_of(*thanks, "parent_user"), "bob");
    EXPECT_EQ(fd::text_of(*thanks, "title"), "Moby Dick");
    // Line breaks as a form sends them, kept in the file and shown.
    const std::string typed = "Two\r\nlines & [bc:label:ok]\nthree\rfour\r\n\r\nafter a blank";
    frame->on_new_reply_done(d1, m2, {{"comment", typed}});
    const auto lines = fd::message_item(frame->messages.front());
    EXPECT_EQ(fd::text_of(*lines, "comment"), typed);

    // A comment on a quote keeps its anchor; the untouched prompt posts an
    // empty text.
    vqm::doc::locator::position at;
    at.item_id = "chapter_1";
    at.page = 3;
    pui::selection chosen;
    chosen.text = "Call me <Ishmael>";
    chosen.start_tag_pos = 4;
    chosen.start_offset = 0;
    chosen.end_tag_pos = 4;
    chosen.end_offset = -1;
    frame->make_comment(chosen, d1, at, "Loomings");
    EXPECT_TRUE(frame->find_child("post_comment"));
    frame->on_book_comment_done(d1, "Loomings", at, chosen, {{"comment", prompt}});
    EXPECT_FALSE(frame->find_child("post_comment"));
    const auto quoted = fd::message_item(frame->messages.front());
    for (const auto& [name, text] :
         std::vector<std::pair<std::string, std::string>>{{"comment", ""},
                                                          {"quote", "Call me <Ishmael>"},
                                                          {"item_id", "chapter_1"},
                                                          {"chapter", "Loomings"},
                                                          {"tag_offset_start", "4"},
                                                          {"char_cnt_start", "0"},
                                                          {"tag_offset_end", "4"},
                                                          {"char_cnt_end", "4294967295"}})
        EXPECT_EQ(fd::text_of(*quoted, name), text) << name;
    const auto position = quoted->values.at("position").nested();
    ASSERT_TRUE(position && position->size() == 1);
    vqm::doc::locator::position back;
    ASSERT_TRUE(vqm::doc::locator::position::load(*position->front(), back));
    EXPECT_EQ(back.page, 3);
    ASSERT_TRUE(shows("R{" + quoted->id + "|"));
    EXPECT_NE(page().find("&quot;Call me &lt;Ishmael&gt;&quot;"), std::string::npos);
    const std::string shown_lines =
        "Two<br/>lines &amp; &#91;bc:label:ok]<br/>three<br/>four<br/>&#160;<br/>after a blank";
    EXPECT_NE(page().find("|" + shown_lines + "|"), std::string::npos) << page();
    // Six lines on the page, the blank one among them: the page engine gives
    // a line holding nothing but its break no height of its own.
    platform::html::document laid;
    laid.set_viewport(600, 400);
    laid.load_html("<html><body style=\"margin: 0\"><div id=\"c\" style=\"line-height: 10px\">" +
                       page().substr(page().find("|Two") + 1, shown_lines.size()) +
                       "</div></body></html>",
                   "");
    EXPECT_EQ(laid.get_element_by_id("c").offset_height(), 60);

    // An unchanged edit writes nothing; a changed one moves its thread up.
    frame->on_edit_done(m1, {{"comment", " Call me Ishmael "}});
    EXPECT_NE(frame->messages.front().key, m1);
    clock += boost::posix_time::minutes(5);
    frame->on_edit_done(m1, {{"comment", "Call me Ishmael, again"}});
    EXPECT_EQ(frame->messages.front().key, m1);
    EXPECT_EQ(frame->messages.front().modified, clock);
    const auto threads = fd::build_threads(frame->messages);
    EXPECT_EQ(threads.front().root->id, m1);

    // The posts and the edit reach the server and its index; a removal
    // takes the file away again.
    const std::string index = "/doc/" + d1 + "/public/forum_messages.hcl";
    ASSERT_TRUE(pump([&] {
        const auto stored = server.stored_file(index);
        return stored && stored->content.find(thanks->id) != std::string::npos &&
               stored->content.find(quoted->id) != std::string::npos;
    }));
    ASSERT_TRUE(pump([&] {
        const auto stored = server.stored_file("/doc/" + d1 + "/public/forum/ann/" + m1);
        return stored && stored->content.find("again") != std::string::npos;
    }));
    frame->remove_message(d1, lost->id, true);
    EXPECT_FALSE(fd::find_entry(frame->messages, lost->id));
    ASSERT_TRUE(pump([&] {
        const auto stored = server.stored_file(index);
        return stored && stored->content.find(lost->id) == std::string::npos;
    }));
}

// A removal goes to the user's own folder: another poster's message, or one
// the forum does not list, stays on the page and on the server.
TEST_F(forum_on_server, only_the_users_own_messages_are_removed) {
    ASSERT_NO_FATAL_FAILURE(ann_reads_moby_dick());
    struct row {
        std::string id;
        bool removed;
    };
    for (const row& r : {row{m2, false}, row{std::string(32, 'e'), false}, row{m1, true}}) {
        SCOPED_TRACE(r.id);
        server.reset();
        const bool listed = fd::find_entry(frame->messages, r.id) != nullptr;
        frame->remove_message(d1, r.id, true);
        drain();
        EXPECT_EQ(fd::find_entry(frame->messages, r.id) != nullptr, listed && !r.removed);
        if (r.removed)
            ASSERT_TRUE(pump([&] { return !calls("quarlo.remove_file").empty(); }));
        else
            EXPECT_TRUE(calls("quarlo.remove_file").empty());
    }
    EXPECT_TRUE(server.stored_file("/doc/" + d1 + "/public/forum/bob/" + m2));
}

// An edit the data manager cannot take (its local copy cannot be replaced)
// is reported: logged, and the save error shows.
TEST_F(forum_on_server, an_edit_that_does_not_take_shows_the_error) {
    ASSERT_NO_FATAL_FAILURE(ann_reads_moby_dick());
    const std::string path = "/doc/" + d1 + "/public/forum/ann/" + m1;
    const std::string content = server.stored_file(path)->content;
    // A folder in place of the copy: the new content cannot be put there.
    ASSERT_TRUE(block_local_copy("ann", content));
    frame->on_edit_done(m1, {{"comment", "Call me Ishmael, again"}});
    ASSERT_TRUE(error_line_shows("error:document_save_error"));
    EXPECT_TRUE(logged("ERROR", "vqm::frame::forum::send_write: " + path));
}

// A removal the server refuses is reported as a failed post or edit is:
// the message is still on the server and comes back at the next load.
TEST_F(forum_on_server, a_removal_that_does_not_take_shows_the_error) {
    ASSERT_NO_FATAL_FAILURE(ann_reads_moby_dick());
    const std::string path = "/doc/" + d1 + "/public/forum/ann/" + m1;
    quarlo_server::rule refuse;
    refuse.path = "/api/";
    refuse.call_method = "quarlo.remove_file";
    refuse.status = 500;
    server.add_rule(refuse);
    frame->remove_message(d1, m1, true);
    EXPECT_FALSE(fd::find_entry(frame->messages, m1));
    ASSERT_TRUE(error_line_shows("error:document_save_error"));
    EXPECT_TRUE(logged("ERROR", "vqm::frame::forum::send_write: " + path));
    EXPECT_TRUE(server.stored_file(path));
}

// Another reader's message or record larger than its bound is refused
// with a log line, and the page shows the rest.
TEST_F(forum_on_server, another_readers_files_over_their_bounds_are_left_out) {
    seed();
    const std::string big = std::string("b5") + std::string(30, '0');
    put("/doc/" + d1 + "/public/forum/bob/" + big,
        {message(big, "bob", std::string(vqm::frame::read_bounds::message, 'x'), ten + 400)},
        ten + 400);
    const std::string bob_info = "/user/public/bob/info.hcl";
    server.put_file(bob_info, std::string(vqm::frame::read_bounds::record + 1, ' '));
    as("ann");
    open_moby_dick();
    ASSERT_TRUE(shows("R{" + m1 + "|Ann &lt;b&gt;A&lt;/b&gt;|file:///"));
    struct row {
        std::string path;
        std::uint64_t bound;
    };
    for (const row& r :
         {row{"/doc/" + d1 + "/public/forum/bob/" + big, vqm::frame::read_bounds::message},
          row{bob_info, vqm::frame::read_bounds::record}}) {
        SCOPED_TRACE(r.path);
        EXPECT_TRUE(logged("ERROR", "tproc_file::on_path: larger than " + std::to_string(r.bound) +
                                        " bytes, refused: size="));
        EXPECT_NE(log_text().find(", path=" + r.path), std::string::npos);
    }
    EXPECT_EQ(page().find(big), std::string::npos);
    // Bob's reply shows, with his key and the default picture.
    EXPECT_TRUE(shows("A{" + m2 + "|bob|media/no_user.png|Welcome &lt;aboard&gt;|none}")) << page();
}

// A registered reader whose server cannot be reached (started offline, or
// a lost connection waiting to be made again) is told that the forum cannot
// be reached offline; the anonymous account that a sign-in is required.
TEST_F(forum_on_server, offline_a_reader_hears_that_the_forum_cannot_be_reached) {
    const std::string offline = "The forum cannot be reached while offline. Try again once the "
                                "connection is back.";
    const std::string sign_in_first = "Sign-in is required to post comments";
    struct row {
        const char* who;
        std::function<void()> start;
        std::string text;
    };
    const std::vector<row> rows = {
        {"ann started offline", [this] { start_mode(order(mode::stored_user, "ann"), false); },
         offline},
        {"ann whose connection was lost",
         [this] {
             ASSERT_TRUE(sign_in("ann", "secret-ann"));
             // The reconnection waits on the queue, which is not run again
             // before the check.
             manager->session().on_cache_failure();
         },
         offline},
        {"the anonymous account", [this] { start_mode(order(mode::anonymous, ""), true); },
         sign_in_first},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.who);
        frame.reset();
        controller.reset();
        drain();
        r.start();
        borrow_manager();
        EXPECT_FALSE(controller->signed_in());
        EXPECT_EQ(vqm::frame::comments_refused_text(*controller), r.text);
    }
}

TEST_F(forum_on_server, signed_out_the_forms_ask_for_a_sign_in) {
    seed();
    start_mode(order(mode::anonymous, ""), true);
    ASSERT_TRUE(pump([this] { return manager->session().engine() != nullptr; }));
    borrow_manager();
    // The forum is read without a sign-in.
    ASSERT_NO_FATAL_FAILURE(open_moby_dick());
    go("act_=make_general_comment&docid_=" + d1);
    go("act_=reply&id_=" + m1 + "&docid_=" + d1);
    frame->make_comment(pui::selection{}, d1, vqm::doc::locator::position{}, "");
    for (const char* form : {"general_comment", "reply_dialog", "post_comment"})
        EXPECT_FALSE(frame->find_child(form)) << form;
    EXPECT_TRUE(frame->find_child(forum::message_box_name));
}

} // namespace
