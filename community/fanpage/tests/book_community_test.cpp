// The fan page through a real data manager to quarlo-server: two readers
// of one book, ann (the current user) and bob, with their shared covers,
// likes and records seeded on the server. The load chain, the page's items
// by kind, likes and the likes popup, and the transfers with their jobs, as
// they reach the server.
#include "data/manager/tests/session_fixture.h"

#include "community/fanpage/book_community.h"
#include "community/fanpage/book_community_procs.h"
#include "community/forum/forum_messages.h"
#include "community/users/read_bounds.h"
#include "core/itemtree/item_file.h"
#include "core/text/time_text.h"
#include "documents/book/book.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/visibility.h"
#include "platform/win/window_api.h"
#include "shell/controller/central.h"
#include "shell/controller/tests/quiet_workspace.h"
#include "shell/frames/main_window.h"
#include "shell/frames/tests/frames_fixture.h"
#include "tests/fixtures/read_file.h"
#include "tests/fixtures/test_paths.h"
#include "windowing/app/tool_window.h"
#include "windowing/app/ui_call_queue.h"

#include <boost/date_time/posix_time/conversion.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace {

using namespace session_test;
using vqm::frame::book_community;
using vqm::frame::forum_data::has_value;
using vqm::frame::forum_data::text_of;

const std::string docid(32, 'd');
const std::string doc = "/doc/" + docid;
const std::string ann_private = doc + "/private/users/ann/edition/default/";
const std::string ann_public = doc + "/public/users/ann/";
const std::string bob_public = doc + "/public/users/bob/";
const std::string ann_edition = ann_private + "edition.hcl";
const std::string ann_items = ann_public + "items.hcl";
const std::string ann_likes = ann_public + "likes.hcl";
// 1 May 2026, 10:00 UTC.
const std::time_t ten = 1777629600;

using book_callbacks = struct vqm::doc::book::callbacks;

struct plain_book : vqm::doc::book {
    using book::book;
    std::string get_type() override { return "plain"; }
};

std::string text_of_items(const hicl::collection& items) {
    std::ostringstream out;
    hicl::write(items, out);
    return out.str();
}

hicl::item::value path_value(const std::string& p) {
    hicl::item::value v;
    v.content = hicl::item::value::path{p, std::string(), false};
    return v;
}

// A front cover made at `hour`:00 UTC whose snapshot is `snapshot`.
hicl::item_pointer cover(const std::string& id, int hour, const std::string& snapshot,
                         const std::map<std::string, std::string>& texts = {}) {
    auto c = std::make_shared<hicl::item>("front_cover", id);
    c->created = boost::posix_time::from_time_t(ten + (hour - 10) * 3600);
    if (!snapshot.empty())
        c->values["snapshot"] = path_value(snapshot);
    for (const auto& [name, text] : texts)
        c->values[name] = hicl::item::value(text);
    return c;
}

hicl::item_pointer record(const std::string& key, const std::string& name,
                          const std::string& avatar) {
    auto info = std::make_shared<hicl::item>("user_info", key);
    info->values["username"] = hicl::item::value(key);
    info->values["name"] = hicl::item::value(name);
    info->values["avatar"] = hicl::item::value(avatar);
    return info;
}

// The address of the picture in the first "<img class=\"`kind`\"" of
// `html`; empty without one.
std::string picture_in(const std::string& html, const std::string& kind) {
    const std::string head = "<img class=\"" + kind + "\" src=\"";
    const auto at = html.find(head);
    if (at == std::string::npos)
        return std::string();
    const auto from = at + head.size();
    return html.substr(from, html.find('"', from) - from);
}

struct fan_page_on_server : session_fixture {
    void SetUp() override {
        server.add_user("ann", "secret-ann");
        server.add_user("bob", "secret-bob");
        png = test_fixtures::read_file(fs::path(test_paths::source_dir()) / "resources" / "skins" /
                                       "default" / "media" / "like_icon.png");
        const auto pane = [](const std::string& page) {
            return "<box id=\"browser\"><content><box id=\"html_content\"><content>" + page +
                   "</content></box><box id=\"status\"><content><box id=\"html\" "
                   "type=\"web\"><source>[bc:status_text]</source></box></content></box>"
                   "</content></box>";
        };
        const std::string browser = pane("<box id=\"html\" type=\"web\"/>");
        // The fan page's page box depends on the status icons, as the skin's.
        const std::string with_icons =
            pane("<box id=\"html\" type=\"web\"><dep><path name=\"in_use_check\"/>"
                 "<path name=\"public_item\"/><path name=\"like_icon\"/></dep></box>");
        layout = frames_test::bcf(
            "<content><base_layer><content><box id=\"owner\"><content/></box></content>"
            "</base_layer></content><definitions>"
            "<box id=\"_book_community\"><content><box id=\"frame_title\"><content>"
            "<box id=\"html\" type=\"web\"><source>[bc:title]</source></box></content></box>"
            "<box id=\"text_error\"><content><box id=\"html\" type=\"web\"/></content></box>"
            "<box id=\"text_status\"><content><box id=\"html\" type=\"web\"/></content></box>" +
            with_icons +
            "</content></box>"
            "<box id=\"_book_likes\"><content><box id=\"body\"><content>" +
            browser +
            "</content></box></content></box>"
            "<box id=\"_popup_copy\"><content><box id=\"body\"><content>"
            "<box id=\"copy\" type=\"web\"/></content></box></content></box>"
            "<box id=\"_message\"><content><box id=\"html_message\" type=\"web\"/></content>"
            "</box></definitions>");
        // The icons as the skin's resolver leaves them: local files.
        const auto page = bat::bc::find_box(
            bat::bc::find_box(bat::bc::find_box(layout, "_book_community"), "html_content"),
            "html");
        ASSERT_TRUE(page);
        const auto dep = page->find_child(bat::bc::bcf_name("dep"));
        ASSERT_TRUE(dep);
        for (const auto& path : dep->select_children(bat::bc::bcf_name("path")))
            path->tag.path = icons + "/" + bat::bc::get_attribute(path, "name")->value + ".png";
        ui_target.queue = &ui_calls;
        ui_target.post = [](std::intptr_t) { return true; };
        ui_target.ui_thread = std::this_thread::get_id();
        set_ui_call_target(&ui_target);
    }
    void TearDown() override {
        close();
        set_ui_call_target(nullptr);
        session_fixture::TearDown();
    }
    void close() {
        frame.reset();
        book.reset();
        vqm::frame::set_current_main_window(nullptr);
        controller.reset();
        drain();
    }

    // The two readers' files: ann's private edition holds her cover in use
    // (a1), the private side of her public cover (a3, also in her public
    // file) and her private copy of a cover of bob's (c1); bob's public
    // file holds b1 (stored with "using" and without "owner") and b2,
    // whose snapshot is a text; bob likes a3; ann has no likes file.
    void seed() {
        for (const std::string& p : {ann_private + "a1.png", ann_private + "c1.png",
                                     ann_public + "a3.png", bob_public + "b1.png"})
            server.put_file(p, png);
        server.put_file("/user/public/ann/info.hcl",
                        text_of_items({record("ann", "Ann A", avatars["ann"])}));
        server.put_file("/user/public/bob/info.hcl",
                        text_of_items({record("bob", "Bob B", avatars["bob"])}));
        put(ann_edition,
            {cover("a1", 9, ann_private + "a1.png",
                   {{"access", "private"}, {"owner", "ann"}, {"using", ""}}),
             cover("a3", 8, ann_public + "a3.png",
                   {{"access", "public"}, {"owner", "ann"}, {"tag", "private side"}}),
             cover("c1", 7, ann_private + "c1.png", {{"access", "private"}, {"owner", "bob"}})},
            ten);
        put(ann_items,
            {cover("a3", 8, ann_public + "a3.png",
                   {{"access", "public"}, {"owner", "ann"}, {"tag", "public side"}})},
            ten + 60);
        auto b2 = cover("b2", 6, std::string(), {{"access", "public"}, {"snapshot", "a text"}});
        put(bob_public + "items.hcl",
            {cover("b1", 10, bob_public + "b1.png", {{"access", "public"}, {"using", ""}}), b2},
            ten + 120);
        auto like = std::make_shared<hicl::item>("like", std::string(32, 'l'));
        like->values["owner"] = hicl::item::value("ann");
        like->values["id"] = hicl::item::value("a3");
        put(bob_public + "likes.hcl", {like}, ten + 180);
    }
    void put(const std::string& path, const hicl::collection& items, std::time_t at) {
        server.put_file(path, text_of_items(items), at);
    }
    hicl::collection stored(const std::string& path) {
        hicl::collection out;
        const auto f = server.stored_file(path);
        if (f) {
            std::istringstream in(f->content);
            EXPECT_TRUE(hicl::read(out, in));
        }
        return out;
    }

    // `name` signed in, with a controller over the manager.
    void as(const std::string& name) {
        close();
        ASSERT_TRUE(sign_in(name, "secret-" + name));
        borrow_manager();
        vqm::frame::set_current_main_window(controller.get());
    }
    // A controller over the manager, whoever is signed in.
    void borrow_manager() {
        controller = std::make_unique<vqm::central>(nullptr, nullptr, central);
        controller->user_config = std::make_shared<vqm::user_config>();
        controller->workspace = std::make_unique<controller_test::quiet_workspace>(*controller);
        controller->workspace->model = layout;
        controller->current_data =
            std::shared_ptr<vqm::appdata_manager>(manager.get(), [](vqm::appdata_manager*) {});
    }
    void open() {
        book = std::make_shared<plain_book>(controller.get(), book_callbacks{});
        book->docid = docid;
        vqm::doc::package::title t;
        t.text = "Moby Dick";
        book->package.titles.push_back(t);
        vqm::frame::book_community_params p;
        p.place = {"fan",
                   "book_community",
                   controller.get(),
                   [](const bat::update_info&) {},
                   nullptr,
                   layout,
                   bat::bc::find_box(layout, "owner")};
        p.document = book;
        frame = std::make_shared<book_community>(p);
        frame->now = [] { return boost::posix_time::from_time_t(ten + 7200); };
    }
    // Opens the page and waits until every listed user is loaded.
    void open_loaded() {
        open();
        ASSERT_TRUE(pump([this] {
            if (frame->user_list.empty() || frame->snapshot_resolver)
                return false;
            for (const auto& e : frame->user_list) {
                const auto u = frame->users.find(text_of(*e, "key"));
                if (u == frame->users.end() || !u->second.loaded)
                    return false;
            }
            return true;
        }));
    }
    bool idle() {
        return pump([this] { return !frame->running_proc; });
    }
    void go(const std::string& link) {
        frame->on_navigate("about:blank#item?" + link, {});
        drain();
    }
    hicl::collection& mine() { return frame->users["ann"].items; }
    // Ann's copy whose snapshot lies in her public folder, if any.
    hicl::item_pointer posted_copy() {
        hicl::item_pointer posted;
        for (const auto& i : mine())
            if (server_path(*i, "snapshot").rfind(ann_public + "edition/default/", 0) == 0)
                posted = i;
        return posted;
    }
    hicl::item_pointer item(const std::string& key, const std::string& id) {
        return hicl::find_item(frame->users[key].items, id);
    }
    std::string error_line() {
        const auto line =
            bat::bc::find_box(bat::bc::find_box(frame->element, "text_error"), "html");
        return line && line->tag.html ? *line->tag.html : std::string();
    }
    int reads(const std::string& path) {
        int n = 0;
        for (const auto& r : calls("quarlo.read_file"))
            n += field_value(r, "path") == path;
        return n;
    }
    bool removed(const std::string& path) {
        for (const auto& r : calls("quarlo.remove_file"))
            if (field_value(r, "path") == path)
                return true;
        return false;
    }
    // Every removal made after a close or a failure is answered: the
    // connection they went on has closed itself and is gone.
    bool removals_answered() {
        const std::string name = std::string("/connection/") + vqm::frame::removals_connection;
        for (const auto& child : manager->queue.children)
            if (child->active && child->queue && child->queue->name.size() >= name.size() &&
                child->queue->name.compare(child->queue->name.size() - name.size(), name.size(),
                                           name) == 0)
                return false;
        return true;
    }
    // Closes the page while its move of `id` to public stores the new copy
    // (the uploads to the public folder stall), then waits until the copy's
    // removal has reached the server and been answered. The copy's server
    // path comes back.
    std::string close_during_upload(const std::string& id) {
        rule stall;
        stall.path = "/api/";
        stall.call_method = "quarlo.write_file";
        stall.call_path = ann_public + "edition/*";
        stall.stall_ms = 1500;
        server.add_rule(stall);
        go("act_=move_public&id_=" + id);
        auto* move = dynamic_cast<vqm::frame::move_proc*>(frame->running_proc.get());
        if (!move) {
            ADD_FAILURE() << "no move of " << id;
            return std::string();
        }
        EXPECT_TRUE(pump([&] { return move->uploader != nullptr; }));
        EXPECT_EQ(move->moved.size(), 1u);
        const std::string copy = server_path(*move->moved.front(), "snapshot");
        frame.reset();
        EXPECT_TRUE(pump([&] { return removed(copy) && removals_answered(); }));
        return copy;
    }
    void run_ui() {
        while (!ui_calls.empty())
            run_one_ui_call(ui_calls);
    }
    static std::string server_path(const hicl::item& i, const char* name) {
        const auto v = i.values.find(name);
        if (v == i.values.end())
            return std::string();
        const auto* p = std::get_if<hicl::item::value::path>(&v->second.content);
        return p ? p->path : std::string();
    }

    std::string png;
    // The readers' picture addresses: by default on a host of their choice.
    std::map<std::string, std::string> avatars{{"ann", "http://pictures/ann.png"},
                                               {"bob", "http://pictures/bob.png"}};
    const std::string icons =
        (fs::path(test_paths::source_dir()) / "resources" / "skins" / "default" / "media").string();
    std::unique_ptr<vqm::central> controller;
    jj::xml::layout_pointer layout;
    std::shared_ptr<plain_book> book;
    std::shared_ptr<book_community> frame;
    tool_info ui_calls;
    ui_call_target ui_target;
};

std::vector<std::string> keys(const hicl::collection& list) {
    std::vector<std::string> out;
    for (const auto& e : list)
        out.push_back(text_of(*e, "key"));
    return out;
}

TEST_F(fan_page_on_server, the_chain_loads_each_reader_once_from_the_servers_list) {
    seed();
    // The server's list names both readers with their records; a key that
    // would leave the folder of users is added to it.
    hicl::collection list = stored(doc + "/public/users.hcl");
    ASSERT_EQ(keys(list), (std::vector<std::string>{"ann", "bob"}));
    ASSERT_TRUE(list[0]->values.at("info").nested());
    auto climbing = std::make_shared<hicl::item>("user_info", "x");
    climbing->values["key"] = hicl::item::value("../x");
    list.push_back(climbing);
    server.put_file(doc + "/public/users.hcl", text_of_items(list));

    as("ann");
    open_loaded();
    EXPECT_EQ(keys(frame->user_list), (std::vector<std::string>{"ann", "bob"}));
    EXPECT_TRUE(logged("ERROR", "vqm::frame::book_community::on_read_users: unsafe key ../x"));
    // The records came nested: no record file was read.
    EXPECT_EQ(reads("/user/public/ann/info.hcl"), 0);
    EXPECT_EQ(reads("/user/public/bob/info.hcl"), 0);
    EXPECT_EQ(text_of(*frame->users["ann"].info.front(), "name"), "Ann A");
    // a3 once, its private side; newest first.
    std::vector<std::string> ids;
    for (const auto& i : mine())
        ids.push_back(i->id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a1", "a3", "c1"}));
    EXPECT_EQ(text_of(*item("ann", "a3"), "tag"), "private side");
    // Public items lose "using" and gain their owner.
    ASSERT_TRUE(item("bob", "b1"));
    EXPECT_FALSE(item("bob", "b1")->values.count("using"));
    EXPECT_EQ(text_of(*item("bob", "b1"), "owner"), "bob");
    // A missing likes file is no likes, and counts as read.
    EXPECT_TRUE(frame->users["ann"].likes.empty());
    EXPECT_TRUE(frame->likes_read && frame->own_items_read());
    // The snapshots are local files now.
    const auto* snapshot =
        std::get_if<hicl::item::value::path>(&item("bob", "b1")->values["snapshot"].content);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(test_fixtures::read_file(snapshot->local_path), png);
}

TEST_F(fan_page_on_server, each_kind_of_item_shows_its_status_and_actions) {
    seed();
    as("ann");
    open_loaded();
    struct row {
        const char* name;
        std::string key, id;
        std::vector<std::string> shown, hidden;
    };
    const std::string use = "act_=add_to_edition&id_=";
    const std::vector<row> rows = {
        {"my private cover in use",
         "ann",
         "a1",
         {"[bc:in_use_check]", "act_=move_public&id_=a1", "act_=remove&id_=a1"},
         {use, "[bc:public_item]", "act_=like&", "item_owner_box", "like_icon"}},
        {"my public cover, liked by bob",
         "ann",
         "a3",
         {"[bc:public_item]", use + "a3", "act_=move_private&id_=a3", "act_=remove&id_=a3",
          "act_=show_likes&id_=a3\">1 [bc:content:like]</a></div>"},
         {"in_use_check", "act_=like&", "[bc:content:liked]", "item_owner_box"}},
        {"my private copy of bob's cover",
         "ann",
         "c1",
         {"item_owner_box", "<bdi dir=\"auto\">Bob B</bdi>", "media/no_user.png", use + "c1",
          "act_=remove&id_=c1"},
         {"act_=move_", "act_=like&", "[bc:public_item]", "http://"}},
        {"bob's public cover, not liked yet",
         "bob",
         "b1",
         {use + "b1", "act_=like&id_=b1"},
         {"act_=remove", "act_=move_", "item_owner_box", "like_icon", "in_use_check"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string html = frame->item_html(*item(r.key, r.id));
        EXPECT_NE(html.find("file://"), std::string::npos) << html;
        for (const auto& part : r.shown)
            EXPECT_NE(html.find(part), std::string::npos) << part << " in " << html;
        for (const auto& part : r.hidden)
            EXPECT_EQ(html.find(part), std::string::npos) << part << " in " << html;
    }
    // The readers' names in their headers keep to themselves.
    EXPECT_NE(frame->users["bob"].html.find("<bdi dir=\"auto\">Bob B</bdi></a>"), std::string::npos)
        << frame->users["bob"].html;
    // A snapshot that is a text leaves the item off, not the page.
    EXPECT_EQ(frame->item_html(*item("bob", "b2")), "");
    const auto& page = frame->browser->page->node->tag.html;
    ASSERT_TRUE(page);
    EXPECT_NE(page->find("Bob B"), std::string::npos);
    // The shown page names the status icons by the page box's local files.
    for (const char* icon : {"in_use_check", "public_item", "like_icon"}) {
        EXPECT_EQ(page->find(std::string("[bc:") + icon + "]"), std::string::npos) << icon;
        EXPECT_NE(page->find("file://" + icons + "/" + icon + ".png"), std::string::npos) << icon;
    }

    // Links are ignored while a procedure runs.
    frame->running_proc = std::make_unique<book_community::proc>();
    go("act_=like&id_=b1");
    EXPECT_TRUE(frame->users["ann"].likes.empty());
    frame->running_proc.reset();

    // A like is written once; the cover then shows it, without the action.
    go("act_=like&id_=b1");
    go("act_=like&id_=b1");
    ASSERT_EQ(frame->users["ann"].likes.size(), 1u);
    const auto& like = *frame->users["ann"].likes.front();
    EXPECT_EQ(text_of(like, "owner"), "bob");
    EXPECT_EQ(text_of(like, "id"), "b1");
    EXPECT_EQ(like.created, boost::posix_time::from_time_t(ten + 7200));
    const std::string liked = frame->item_html(*item("bob", "b1"));
    EXPECT_NE(liked.find("1 [bc:content:like]</a>, [bc:content:liked]</div>"), std::string::npos)
        << liked;
    EXPECT_EQ(liked.find("act_=like&"), std::string::npos);
    ASSERT_TRUE(pump([&] { return stored(ann_likes).size() == 1; }));
    int writes = 0;
    for (const auto& r : calls("quarlo.write_file"))
        writes += field_value(r, "path") == ann_likes;
    EXPECT_EQ(writes, 1);
}

// Readers choose the ids of their own items: an id carrying a link's own
// query ("&act_=remove&id_=a3") stays one value of the link, so liking bob's
// cover likes it and removes nothing of ann's.
TEST_F(fan_page_on_server, a_crafted_item_id_stays_one_value_of_its_links) {
    seed();
    const std::string crafted = "X&act_=remove&id_=a3";
    put(bob_public + "items.hcl",
        {cover("b1", 10, bob_public + "b1.png", {{"access", "public"}}),
         cover(crafted, 9, bob_public + "b1.png", {{"access", "public"}})},
        ten + 120);
    as("ann");
    open_loaded();
    const std::string html = frame->item_html(*item("bob", crafted));
    const auto start = html.find("href=\"#item?act_=like&");
    ASSERT_NE(start, std::string::npos) << html;
    std::string link = html.substr(start + 6, html.find('"', start + 6) - start - 6);
    // The page's reading of the address: character references decoded.
    for (std::size_t at; (at = link.find("&amp;")) != std::string::npos;)
        link.replace(at, 5, "&");
    frame->on_navigate("about:blank" + link, {});
    drain();
    ASSERT_TRUE(idle());
    ASSERT_TRUE(item("ann", "a3"));
    ASSERT_EQ(frame->users["ann"].likes.size(), 1u);
    EXPECT_EQ(text_of(*frame->users["ann"].likes.front(), "id"), crafted);
    EXPECT_TRUE(calls("quarlo.remove_file").empty());
}

TEST_F(fan_page_on_server, the_likes_popup_toggles_and_copies_its_text) {
    seed();
    as("ann");
    open_loaded();
    go("act_=show_likes&id_=a3");
    auto* popup = dynamic_cast<vqm::frame::active*>(frame->find_child("likes_popup"));
    ASSERT_TRUE(popup);
    const auto page = bat::bc::find_box(popup->element, "html");
    ASSERT_TRUE(page && page->tag.html);
    EXPECT_NE(page->tag.html->find(">Bob B<"), std::string::npos) << *page->tag.html;
    EXPECT_EQ(page->tag.html->find("Ann A"), std::string::npos);

    // A selection in the popup opens its copy menu; "copy" fills the
    // clipboard on the UI thread.
    platform::win::set_clipboard_text("before");
    pui::selection chosen;
    chosen.text = "Bob B";
    popup->on_selection(page, chosen);
    ASSERT_EQ(popup->children.size(), 1u);
    const std::string menu = popup->children.begin()->first;
    popup->on_selection_command(menu, page, chosen, "copy");
    EXPECT_FALSE(popup->find_child(menu));
    run_ui();
    std::string text;
    ASSERT_TRUE(platform::win::get_clipboard_text(&text));
    EXPECT_EQ(text, "Bob B");

    go("act_=show_likes&id_=a3");
    EXPECT_FALSE(frame->find_child("likes_popup"));
    // Nobody liked b1: no popup.
    go("act_=show_likes&id_=b1");
    EXPECT_FALSE(frame->find_child("likes_popup"));
}

// A cover made private and public again keeps its id, and with it the
// likes other readers gave it; its count takes the string table's word for
// one like or for many.
TEST_F(fan_page_on_server, a_cover_made_private_and_public_again_keeps_its_likes) {
    seed();
    auto like = std::make_shared<hicl::item>("like", std::string(32, 'm'));
    like->values["owner"] = hicl::item::value("ann");
    like->values["id"] = hicl::item::value("a3");
    put(doc + "/public/users/carl/likes.hcl", {like}, ten + 240);
    as("ann");
    open_loaded();
    const std::string two = "act_=show_likes&id_=a3\">2 [bc:content:likes]</a>";
    EXPECT_NE(frame->item_html(*item("ann", "a3")).find(two), std::string::npos);
    go("act_=move_private&id_=a3");
    ASSERT_TRUE(idle());
    ASSERT_TRUE(pump([&] { return !hicl::find_item(stored(ann_items), "a3"); }));
    go("act_=move_public&id_=a3");
    ASSERT_TRUE(idle());
    const auto a3 = item("ann", "a3");
    ASSERT_TRUE(a3);
    EXPECT_EQ(text_of(*a3, "access"), "public");
    EXPECT_EQ(server_path(*a3, "snapshot").rfind(ann_public + "edition/default/", 0), 0u);
    EXPECT_NE(frame->item_html(*a3).find(two), std::string::npos) << frame->item_html(*a3);
    ASSERT_TRUE(pump([&] { return hicl::find_item(stored(ann_items), "a3") != nullptr; }));

    // Bob sees the cover with its likes, his own among them.
    as("bob");
    open_loaded();
    const auto seen = item("ann", "a3");
    ASSERT_TRUE(seen);
    EXPECT_NE(frame->item_html(*seen).find(two + ", [bc:content:liked]"), std::string::npos)
        << frame->item_html(*seen);
}

// Each reader's header, owner box and liker line show that reader's own
// picture, fetched from the server through the data manager; until it
// arrives, and for a picture elsewhere or a "file:" address, the default
// picture shows.
TEST_F(fan_page_on_server, each_reader_shows_their_own_picture) {
    const fs::path pictures = fs::path(server.settings.root) / "pictures";
    fs::create_directories(pictures);
    const fs::path media =
        fs::path(test_paths::source_dir()) / "resources" / "skins" / "default" / "media";
    const std::string ann_picture = test_fixtures::read_file(media / "like_icon.png");
    const std::string bob_picture = test_fixtures::read_file(media / "in_use_check.png");
    std::ofstream(pictures / "ann.png", std::ios::binary) << ann_picture;
    std::ofstream(pictures / "bob.png", std::ios::binary) << bob_picture;
    avatars = {{"ann", server.url("pictures/ann.png")}, {"bob", server.url("pictures/bob.png")}};
    seed();
    as("ann");
    open_loaded();
    ASSERT_TRUE(pump([this] {
        return picture_in(frame->users["ann"].html, "items_account_avatar").rfind("file://", 0) ==
                   0 &&
               picture_in(frame->users["bob"].html, "items_account_avatar").rfind("file://", 0) ==
                   0;
    })) << frame->users["ann"].html
        << frame->users["bob"].html;
    go("act_=show_likes&id_=a3");
    auto* popup = dynamic_cast<vqm::frame::active*>(frame->find_child("likes_popup"));
    ASSERT_TRUE(popup);
    const auto likers = bat::bc::find_box(popup->element, "html");
    ASSERT_TRUE(likers && likers->tag.html);
    struct row {
        const char* where;
        std::string html, kind, picture;
    };
    for (const row& r : std::vector<row>{
             {"ann's header", frame->users["ann"].html, "items_account_avatar", ann_picture},
             {"bob's header", frame->users["bob"].html, "items_account_avatar", bob_picture},
             {"bob's box on ann's copy", frame->item_html(*item("ann", "c1")), "item_owner_avatar",
              bob_picture},
             {"bob among the likers", *likers->tag.html, "items_account_avatar", bob_picture},
         }) {
        SCOPED_TRACE(r.where);
        const std::string shown = picture_in(r.html, r.kind);
        ASSERT_EQ(shown.rfind("file://", 0), 0u) << r.html;
        EXPECT_EQ(test_fixtures::read_file(shown.substr(std::string("file://").size())), r.picture);
    }
    // The page itself names no picture on the network.
    const auto& page = frame->browser->page->node->tag.html;
    ASSERT_TRUE(page);
    EXPECT_EQ(page->find("src=\"http"), std::string::npos) << *page;
}

// Another reader's likes or snapshot larger than its bound is refused with
// a log line, and the page shows the rest.
TEST_F(fan_page_on_server, another_readers_files_over_their_bounds_are_left_out) {
    seed();
    namespace bounds = vqm::frame::read_bounds;
    struct row {
        std::string path;
        std::uint64_t bound;
    };
    const std::vector<row> rows = {{bob_public + "likes.hcl", bounds::items},
                                   {bob_public + "b1.png", bounds::snapshot}};
    for (const row& r : rows)
        server.put_file(r.path, std::string(r.bound + 1, ' '));
    as("ann");
    open_loaded();
    for (const row& r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_TRUE(logged("ERROR", "tproc_file::on_path: larger than " + std::to_string(r.bound) +
                                        " bytes, refused: size=" + std::to_string(r.bound + 1) +
                                        ", path=" + r.path));
    }
    // Bob's likes are none, his cover has no picture; ann's covers show.
    EXPECT_TRUE(frame->users["bob"].likes.empty());
    const auto* snapshot =
        std::get_if<hicl::item::value::path>(&item("bob", "b1")->values["snapshot"].content);
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->local_path.empty());
    const auto& page = frame->browser->page->node->tag.html;
    ASSERT_TRUE(page);
    for (const char* shown : {"act_=move_public&id_=a1", "act_=move_private&id_=a3", "Bob B"})
        EXPECT_NE(page->find(shown), std::string::npos) << shown;
    EXPECT_EQ(page->find("act_=show_likes&id_=a3"), std::string::npos);
}

// Without a sign-in only a message shows: a registered reader who is
// offline hears that the fan page cannot be reached, as the forum says; the
// anonymous account that a sign-in is required.
TEST_F(fan_page_on_server, signed_out_only_the_message_shows) {
    seed();
    struct row {
        const char* who;
        std::function<void()> start;
        const char* text;
    };
    const std::vector<row> rows = {
        {"the anonymous account",
         [this] {
             start_mode(order(mode::anonymous, ""), true);
             ASSERT_TRUE(pump([this] { return manager->session().engine() != nullptr; }));
         },
         "msg:signin_required"},
        {"ann started offline", [this] { start_mode(order(mode::stored_user, "ann"), false); },
         "msg:fan_page_offline"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.who);
        close();
        r.start();
        borrow_manager();
        open();
        drain();
        EXPECT_NE(error_line().find(r.text), std::string::npos) << error_line();
        EXPECT_FALSE(frame->browser);
        EXPECT_TRUE(frame->user_list.empty());
        EXPECT_TRUE(frame->paths.empty());
    }
}

// A reader whose connection was lost is told the page opens once the
// connection is back, and it does: when the data manager has a session
// again the same frame loads the page. A frame closed while it waits leaves
// nothing behind in the controller.
TEST_F(fan_page_on_server, offline_the_page_loads_once_the_connection_is_back) {
    seed();
    as("ann");
    // The reconnection waits on the queue, which is not run again before
    // the checks.
    manager->session().on_cache_failure();
    open();
    EXPECT_NE(error_line().find("msg:fan_page_offline"), std::string::npos) << error_line();
    EXPECT_FALSE(frame->browser);
    // The book listens for the session too, to read again the files it
    // could not read; the frame's is the one listener more.
    const std::size_t book_listeners = 1;
    EXPECT_EQ(controller->session_listeners.size(), book_listeners + 1);
    // A notification while the session is still away changes nothing.
    controller->on_signed();
    EXPECT_FALSE(frame->browser);

    manager->session().restore_session();
    ASSERT_TRUE(
        pump([&] { return manager->session().signed_in() == vqm::session_state::verified; }));
    // As the manager's notification reaches the controller in the program.
    controller->on_signed();
    ASSERT_TRUE(frame->browser);
    EXPECT_EQ(controller->session_listeners.size(), book_listeners);
    ASSERT_TRUE(pump([this] {
        const auto bob = frame->users.find("bob");
        return bob != frame->users.end() && bob->second.loaded && !frame->snapshot_resolver;
    }));
    EXPECT_FALSE(bat::bc::is_visible(bat::bc::find_box(frame->element, "text_error")));
    const auto& page = frame->browser->page->node->tag.html;
    ASSERT_TRUE(page);
    EXPECT_NE(page->find("Bob B"), std::string::npos);

    manager->session().on_cache_failure();
    frame.reset();
    open();
    EXPECT_EQ(controller->session_listeners.size(), book_listeners + 1);
    frame.reset();
    EXPECT_EQ(controller->session_listeners.size(), book_listeners);
    controller->on_signed();
}

TEST_F(fan_page_on_server, using_adopting_posting_and_removing_covers) {
    seed();
    as("ann");
    open_loaded();

    // Using my own cover: no copy; the other front covers lose "using";
    // both files are written.
    go("act_=add_to_edition&id_=a3");
    EXPECT_FALSE(frame->running_proc);
    EXPECT_TRUE(item("ann", "a3")->values.count("using"));
    EXPECT_FALSE(item("ann", "a1")->values.count("using"));
    ASSERT_TRUE(pump([&] {
        const auto edition = stored(ann_edition);
        const auto a3 = hicl::find_item(edition, "a3");
        return a3 && a3->values.count("using") && stored(ann_items).size() == 1;
    }));
    EXPECT_FALSE(stored(ann_items).front()->values.count("using"));

    // Adopting bob's cover: a new item in my private edition, with files of
    // its own there, bob as its owner, and in use.
    go("act_=add_to_edition&id_=b1");
    ASSERT_TRUE(idle());
    hicl::item_pointer adopted;
    for (const auto& i : mine())
        if (text_of(*i, "owner") == "bob" && i->values.count("using"))
            adopted = i;
    ASSERT_TRUE(adopted);
    EXPECT_NE(adopted->id, "b1");
    EXPECT_EQ(text_of(*adopted, "access"), "private");
    EXPECT_FALSE(item("ann", "a3")->values.count("using"));
    const std::string copied = server_path(*adopted, "snapshot");
    EXPECT_EQ(copied.rfind(ann_private, 0), 0u) << copied;
    ASSERT_TRUE(server.stored_file(copied));
    EXPECT_EQ(server.stored_file(copied)->content, png);
    ASSERT_TRUE(pump([&] { return hicl::find_item(stored(ann_edition), adopted->id) != nullptr; }));
    // Bob's cover now shows as in use, with no "use it"; used again (after
    // another cover was), no second copy is made: the copy comes back.
    const auto page_now = [&] { return *frame->browser->page->node->tag.html; };
    EXPECT_EQ(page_now().find("act_=add_to_edition&id_=b1"), std::string::npos);
    go("act_=add_to_edition&id_=a3");
    EXPECT_NE(page_now().find("act_=add_to_edition&id_=b1"), std::string::npos);
    const std::size_t kept = mine().size();
    go("act_=add_to_edition&id_=b1");
    EXPECT_FALSE(frame->running_proc);
    EXPECT_EQ(mine().size(), kept);
    EXPECT_TRUE(adopted->values.count("using"));
    EXPECT_FALSE(item("ann", "a3")->values.count("using"));
    EXPECT_EQ(page_now().find("act_=add_to_edition&id_=b1"), std::string::npos);

    // Posting a1 to public and back: each time a new copy in the other
    // folder, under the same id, the old one gone.
    go("act_=move_public&id_=a1");
    ASSERT_TRUE(idle());
    const hicl::item_pointer posted = posted_copy();
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->id, "a1");
    EXPECT_EQ(item("ann", "a1"), posted);
    EXPECT_EQ(text_of(*posted, "access"), "public");
    ASSERT_TRUE(pump([&] {
        return server.stored_file(server_path(*posted, "snapshot")) &&
               !server.stored_file(ann_private + "a1.png");
    }));
    ASSERT_TRUE(pump([&] { return hicl::find_item(stored(ann_items), posted->id) != nullptr; }));

    go("act_=move_private&id_=" + posted->id);
    ASSERT_TRUE(idle());
    EXPECT_FALSE(posted_copy());
    const hicl::item_pointer back = item("ann", "a1");
    ASSERT_TRUE(back);
    EXPECT_EQ(text_of(*back, "access"), "private");
    EXPECT_EQ(server_path(*back, "snapshot").rfind(ann_private, 0), 0u);
    ASSERT_TRUE(pump([&] { return !server.stored_file(server_path(*posted, "snapshot")); }));
    ASSERT_TRUE(pump([&] { return hicl::find_item(stored(ann_items), posted->id) == nullptr; }));

    // Removing: the item and its files go, from both files.
    go("act_=remove&id_=c1");
    ASSERT_TRUE(idle());
    EXPECT_FALSE(item("ann", "c1"));
    ASSERT_TRUE(pump([&] { return !server.stored_file(ann_private + "c1.png"); }));
    ASSERT_TRUE(pump([&] { return hicl::find_item(stored(ann_edition), "c1") == nullptr; }));
}

// A nested value keeps its path in a move, so its file stays: neither a
// move given up during its upload nor a done one removes it.
TEST_F(fan_page_on_server, a_moved_items_nested_files_stay) {
    seed();
    const std::string inner_file = ann_private + "n1.png";
    server.put_file(inner_file, png);
    hicl::collection edition = stored(ann_edition);
    auto inner = cover("n1", 9, inner_file);
    hicl::item::value held;
    held.content = std::make_shared<hicl::collection>(hicl::collection{inner});
    hicl::find_item(edition, "a1")->values["inner"] = held;
    put(ann_edition, edition, ten);
    as("ann");
    open_loaded();

    // The page closes during the upload: the copy being made goes again.
    ASSERT_FALSE(close_during_upload("a1").empty());
    EXPECT_FALSE(removed(inner_file));
    server.reset();
    open_loaded();

    // A done move: the old snapshot goes, the nested file stays, named by
    // the new copy.
    go("act_=move_public&id_=a1");
    ASSERT_TRUE(idle());
    const hicl::item_pointer posted = posted_copy();
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->id, "a1");
    const auto nested = posted->values.at("inner").nested();
    ASSERT_TRUE(nested && nested->size() == 1);
    EXPECT_NE(nested->front()->id, "n1");
    EXPECT_EQ(server_path(*nested->front(), "snapshot"), inner_file);
    ASSERT_TRUE(pump([&] { return removed(ann_private + "a1.png"); }));
    EXPECT_FALSE(removed(inner_file));
    EXPECT_TRUE(server.stored_file(inner_file));
}

// An adopted cover keeps the author's files in its nested values, and an
// edition may be crafted to name any file: removing the cover removes only
// the files in ann's own folders of the book.
TEST_F(fan_page_on_server, removing_an_adopted_cover_leaves_the_authors_files) {
    seed();
    server.put_file(bob_public + "n1.png", png);
    hicl::collection edition = stored(ann_edition);
    hicl::item::value held;
    held.content = std::make_shared<hicl::collection>(hicl::collection{
        cover("n", 9, bob_public + "n1.png"), cover("m", 9, ann_private + "../../../bob/x.png")});
    hicl::find_item(edition, "c1")->values["inner"] = held;
    put(ann_edition, edition, ten);
    as("ann");
    open_loaded();
    go("act_=remove&id_=c1");
    ASSERT_TRUE(idle());
    EXPECT_FALSE(item("ann", "c1"));
    // The cover's own file is the walk's last: the others were left before.
    ASSERT_TRUE(pump([&] { return removed(ann_private + "c1.png"); }));
    EXPECT_EQ(calls("quarlo.remove_file").size(), 1u);
    EXPECT_FALSE(removed(bob_public + "n1.png"));
    EXPECT_TRUE(server.stored_file(bob_public + "n1.png"));
    EXPECT_TRUE(
        logged("ERROR", "vqm::applet::hicl_remover: not in the own folders, left: " + bob_public));
}

TEST_F(fan_page_on_server, closing_during_an_upload_removes_the_new_copy_only) {
    seed();
    as("ann");
    open_loaded();
    const std::string edition_before = server.stored_file(ann_edition)->content;
    ASSERT_FALSE(close_during_upload("a1").empty());
    // The old item and its file are as they were.
    EXPECT_TRUE(server.stored_file(ann_private + "a1.png"));
    EXPECT_EQ(server.stored_file(ann_edition)->content, edition_before);
}

// The mends: each failure loses nothing and shows the error.
TEST_F(fan_page_on_server, failed_transfers_keep_everything_and_show_the_error) {
    seed();
    // a4's picture is not on the server.
    hicl::collection edition = stored(ann_edition);
    edition.push_back(cover("a4", 5, ann_private + "a4.png", {{"access", "private"}}));
    put(ann_edition, edition, ten);
    as("ann");
    open_loaded();
    const std::string edition_before = server.stored_file(ann_edition)->content;
    const std::string saving_error = "error:document_save_error";

    // A move whose picture cannot be fetched: the cover stays.
    go("act_=move_public&id_=a4");
    ASSERT_TRUE(idle());
    ASSERT_TRUE(item("ann", "a4"));
    EXPECT_EQ(server_path(*item("ann", "a4"), "snapshot"), ann_private + "a4.png");
    EXPECT_NE(error_line().find(saving_error), std::string::npos) << error_line();
    EXPECT_EQ(server.stored_file(ann_edition)->content, edition_before);
    frame->hide_error();

    // A copy refused at a switch: nothing added.
    rule refuse;
    refuse.path = "/api/";
    refuse.call_method = "quarlo.copy_file";
    refuse.status = 500;
    server.add_rule(refuse);
    const std::size_t count = mine().size();
    go("act_=add_to_edition&id_=b1");
    ASSERT_TRUE(idle());
    EXPECT_EQ(mine().size(), count);
    EXPECT_TRUE(item("ann", "a1")->values.count("using"));
    EXPECT_NE(error_line().find(saving_error), std::string::npos);
    server.reset();
    frame->hide_error();

    // An item of bob's that names a file outside his folder (one of mine):
    // not adopted, nothing copied.
    const std::size_t copies = 0;
    item("bob", "b1")->values["snapshot"] = path_value(ann_private + "c1.png");
    go("act_=add_to_edition&id_=b1");
    EXPECT_FALSE(frame->running_proc);
    EXPECT_EQ(mine().size(), count);
    EXPECT_EQ(calls("quarlo.copy_file").size(), copies);
    EXPECT_TRUE(logged("ERROR", "vqm::frame::book_community::add_to_edition: item names files "
                                "outside its author's folder: b1"));
    EXPECT_NE(error_line().find(saving_error), std::string::npos);
    EXPECT_EQ(server.stored_file(ann_edition)->content, edition_before);
}

// A failed copy of another reader's cover removes only the files it made
// in my folder, never the author's files that its nested values name.
TEST_F(fan_page_on_server, a_failed_copy_removes_only_what_it_made_in_my_folder) {
    seed();
    // b1 nests two pictures of bob's under one id: they cannot be stored (they
    // stay in bob's folder), while the cover's own picture is copied.
    hicl::collection bobs = stored(bob_public + "items.hcl");
    hicl::item::value held;
    held.content = std::make_shared<hicl::collection>(hicl::collection{
        cover("n", 9, bob_public + "n1.png"), cover("n", 9, bob_public + "n2.png")});
    hicl::find_item(bobs, "b1")->values["inner"] = held;
    put(bob_public + "items.hcl", bobs, ten + 120);
    as("ann");
    open_loaded();
    const std::size_t count = mine().size();
    go("act_=add_to_edition&id_=b1");
    ASSERT_TRUE(idle());
    EXPECT_EQ(mine().size(), count);
    EXPECT_NE(error_line().find("error:document_save_error"), std::string::npos);

    std::string made;
    for (const auto& r : calls("quarlo.copy_file"))
        if (field_value(r, "dst").rfind(ann_private, 0) == 0)
            made = field_value(r, "dst");
    ASSERT_FALSE(made.empty());
    ASSERT_TRUE(pump([&] { return removed(made) && removals_answered(); }));
    EXPECT_FALSE(server.stored_file(made));
    for (const auto& r : calls("quarlo.remove_file"))
        EXPECT_EQ(field_value(r, "path").rfind(ann_private, 0), 0u) << field_value(r, "path");
}

// A write the data manager cannot take (its local copy cannot be replaced)
// is reported: logged, and the save error shows.
TEST_F(fan_page_on_server, a_write_that_does_not_take_shows_the_error) {
    seed();
    as("ann");
    open_loaded();
    const std::string edition = server.stored_file(ann_edition)->content;
    // A folder in place of the copy: the new content cannot be put there.
    ASSERT_TRUE(block_local_copy("ann", edition));
    go("act_=add_to_edition&id_=a3");
    ASSERT_TRUE(pump([&] {
        return error_line().find("error:document_save_error") != std::string::npos;
    })) << error_line();
    EXPECT_TRUE(logged("ERROR", "vqm::frame::book_community::send_write: " + ann_edition));
}

TEST_F(fan_page_on_server, an_edition_that_failed_to_read_is_never_written_over) {
    seed();
    rule broken;
    broken.path = "/api/";
    broken.call_method = "quarlo.read_file";
    broken.call_path = ann_edition;
    broken.status = 500;
    server.add_rule(broken);
    as("ann");
    open_loaded();
    EXPECT_FALSE(frame->private_read);
    const std::string edition_before = server.stored_file(ann_edition)->content;
    // Using, posting and removing change nothing and say so.
    for (const std::string link :
         {"act_=add_to_edition&id_=a3", "act_=move_private&id_=a3", "act_=remove&id_=a3"}) {
        SCOPED_TRACE(link);
        frame->hide_error();
        go(link);
        EXPECT_FALSE(frame->running_proc);
        EXPECT_FALSE(item("ann", "a3")->values.count("using"));
        EXPECT_NE(error_line().find("error:document_save_error"), std::string::npos);
    }
    drain();
    EXPECT_EQ(server.stored_file(ann_edition)->content, edition_before);
    // The likes file was read (it is missing): liking still works.
    go("act_=like&id_=b1");
    EXPECT_EQ(frame->users["ann"].likes.size(), 1u);
}

} // namespace
