// A book's item files end to end: Moby-Dick opened by a registered user
// against quarlo-server on loopback, and by the local-only account; what
// the book writes is stored by the user's real data manager, uploaded, and
// read back when the book opens again. Also with the server stopped and
// started again: what the book changes meanwhile is kept and merged.
#include "documents/book/book.h"

#include "core/itemtree/item_file.h"
#include "data/manager/tests/session_fixture.h"
#include "documents/book/host.h"
#include "documents/book/tests/manager_host.h"
#include "documents/epub/epub_book.h"
#include "documents/epub/tests/book_fixture.h"
#include "documents/epub/tests/storage_double.h"
#include "documents/locator/position.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vqm::doc::book;
using position = vqm::doc::locator::position;
using names = std::vector<std::string>;

const std::string jane = "jane";
const std::string exit_text = "********************** book exit";

hicl::item_pointer at(const std::string& item_id, std::int32_t page, std::int32_t zoom = 100) {
    position p(1000, zoom);
    p.item_id = item_id;
    p.page = page;
    return position::make_item(p);
}

pui::selection passage(const std::string& text, std::int32_t start) {
    pui::selection s;
    s.text = text;
    s.start_tag_pos = start;
    s.start_offset = 2;
    s.end_tag_pos = start;
    s.end_offset = 9;
    return s;
}

hicl::collection items_of(const std::string& text) {
    hicl::collection items;
    std::istringstream in(text);
    EXPECT_TRUE(hicl::read(items, in));
    return items;
}

std::string text_of(const hicl::item& i, const std::string& name) {
    const auto it = i.values.find(name);
    return it == i.values.end() ? std::string("(none)") : hicl::item::value::text(it->second);
}

// What a list holds, as far as the tests compare it: ids and chosen texts.
names summary(const hicl::collection& items) {
    names out;
    for (const auto& i : items)
        out.push_back(i->type + " " + i->id + " " + text_of(*i, "note") + " " +
                      text_of(*i, "quote") + " " + text_of(*i, "label"));
    return out;
}

// The stored reading position of a history.
position last_position(const hicl::collection& history) {
    position p;
    for (const auto& i : history)
        if (i->type == "last_position") {
            EXPECT_TRUE(position::load(*i, p));
            break;
        }
    return p;
}

struct book_server : session_test::session_fixture, book_test::manager_host {
    // With `stored_server`, the server's store survives its stop and start.
    explicit book_server(bool stored_server = false) : session_fixture(false, stored_server) {}
    void SetUp() override { server.add_user(jane, "pw-jane"); }
    void TearDown() override {
        b.reset();
        drain();
        if (central_link)
            std::exchange(central_link, nullptr)->close();
        drain();
        session_fixture::TearDown();
    }

    tb::aqueue& queue() override { return central; }
    vqm::appdata_manager* user_manager() override { return manager.get(); }
    bat::data_manager::connection* central_connection() override { return central_link; }
    jj::xml::layout_pointer layout_model() override { return {}; }

    // Jane's manager, online and signed in; or the local-only account.
    void start_user(bool registered) {
        if (registered) {
            start(jane, true, "pw-jane");
            ASSERT_TRUE(pump(
                [&] { return manager->session().signed_in() == vqm::session_state::verified; }));
        } else {
            start(std::string(), false);
        }
        central_link = bat::data_manager::connection::create(manager.get(), "central");
    }

    // Opens Moby-Dick and waits until its files and edition have loaded.
    void open_book(bool load = true) {
        updates = 0;
        struct book::callbacks cb;
        cb.on_updated = [this] { ++updates; };
        bool installed = false;
        cb.on_package = [&installed] { installed = true; };
        b = std::make_unique<vqm::doc::epub_book>(
            this, quarlo_test::testdata_epub("moby-dick.epub"), cb, load, cache);
        if (load) {
            ASSERT_TRUE(pump([&] { return updates == 2 && !b->resolver; }));
        } else {
            ASSERT_TRUE(pump([&] { return installed; }));
        }
        drain();
        docid = b->docid;
    }

    std::string server_path(const std::string& file) const {
        return "/doc/" + docid + "/private/users/" + manager->user_key() + "/" + file;
    }
    // The writes of `file` the manager was handed for upload, in order.
    std::vector<bat::data_manager::request> uploads(const std::string& file) {
        std::vector<bat::data_manager::request> out;
        for (const auto& r : manager->internal)
            if (r.path.path == server_path(file))
                out.push_back(r);
        return out;
    }
    // The user's copy of `file`, as a client reads it.
    std::string read_back(const std::string& file) {
        dispatch_test::client& c = open("reader");
        const auto got = call(c, server_request("read_file", server_path(file)));
        EXPECT_EQ(got.status, bat::data_manager::reply_status::ok) << file;
        return got.status == bat::data_manager::reply_status::ok
                   ? test_fixtures::read_file(got.path)
                   : std::string();
    }
    // Waits until the server's copy of `file` holds items that `done`
    // accepts; its items.
    template <class P> hicl::collection on_server(const std::string& file, P done) {
        hicl::collection items;
        EXPECT_TRUE(pump([&] {
            const auto f = server.stored_file(server_path(file));
            items = f ? items_of(f->content) : hicl::collection();
            return f && done(items);
        })) << file;
        return items;
    }
    // Lets the manager finish the transactions it was given.
    void settle() {
        drain();
        EXPECT_TRUE(pump([&] { return manager->router().transactions().empty(); }));
        drain();
    }

    // Notes, labelled bookmarks and a position made, the book closed, and
    // everything read back when it opens again.
    void round_trip(bool registered) {
        start_user(registered);
        open_book();
        EXPECT_EQ(b->edition, "default");
        EXPECT_TRUE(logged("INFO", "vqm::doc::book::on_load_history")) << log_text();
        EXPECT_TRUE(logged("INFO", "vqm::doc::book::on_load_notes: ***** Moby-Dick"));
        EXPECT_TRUE(logged("INFO", "vqm::doc::book::on_load_bookmarks: **** Moby-Dick"));
        for (const auto& state : b->files)
            EXPECT_TRUE(state.loaded);

        b->add_note("xchapter_001", *at("xchapter_001", 1), passage("Call me Ishmael", 40), "a");
        b->add_note("xchapter_002", *at("xchapter_002", 3), passage("the Carpet-Bag", 12), "b");
        b->set_note_text(b->notes[0]->id, "a, said again");
        b->set_note_position(b->notes[1]->id, *at("xchapter_002", 4));
        hicl::item::values_type colour{{"colour", hicl::item::value("#aa0000")}};
        b->add_bookmark(*at("xchapter_003", 2), colour);
        b->add_bookmark(*at("xchapter_004", 7), {});
        b->set_bookmark_label(b->bookmarks[0]->id, "The Spouter-Inn");
        b->set_bookmark_label(b->bookmarks[1]->id, "The Counterpane");
        const names notes = summary(b->notes);
        const names bookmarks = summary(b->bookmarks);
        drain();

        // Closed: the history goes a last time, through the controller's
        // connection, with the exit text for the manager's log. The
        // position is moved just before, with no turn of the queue between:
        // the periodic save, due every few seconds, would otherwise have
        // written it on a slow machine, and a history saved and unchanged
        // is not written again at the close.
        b->set_last_position(*at("xchapter_009", 5));
        b.reset();
        EXPECT_TRUE(pump([&] { return log_text().find(exit_text) != std::string::npos; }));

        // What the user's files hold once the writes have gone their way.
        const auto stored = [&](const std::string& file, const auto& done) {
            if (!registered)
                return items_of(read_back(file));
            return on_server(file, done);
        };
        const hicl::collection history = stored("history.hcl", [](const hicl::collection& h) {
            return last_position(h).item_id == "xchapter_009";
        });
        EXPECT_EQ(last_position(history).page, 5);
        ASSERT_EQ(history.size(), 2u);
        EXPECT_EQ(text_of(*history[1], "id"), "default");
        const auto equal_to = [](const names& expected) {
            return [expected](const hicl::collection& items) { return summary(items) == expected; };
        };
        EXPECT_EQ(summary(stored("notes.hcl", equal_to(notes))), notes);
        EXPECT_EQ(summary(stored("bookmarks.hcl", equal_to(bookmarks))), bookmarks);

        const std::string first_docid = docid;
        open_book();
        EXPECT_EQ(docid, first_docid);
        EXPECT_EQ(summary(b->notes), notes);
        EXPECT_EQ(summary(b->bookmarks), bookmarks);
        EXPECT_EQ(last_position(b->history), last_position(history));
        ASSERT_EQ(b->notes[1]->values.at("position").nested()->size(), 2u);
        EXPECT_EQ(b->find_bookmark(*at("xchapter_004", 7)), b->bookmarks[1]);
    }

    std::shared_ptr<bat::download_cache> cache = quarlo_test::make_temp_cache();
    std::unique_ptr<vqm::doc::epub_book> b;
    bat::data_manager::connection* central_link = nullptr;
    int updates = 0;
    std::string docid; // of the book opened last
};

TEST_F(book_server, a_registered_users_files_are_stored_on_the_server_and_read_back) {
    round_trip(true);
}

TEST_F(book_server, the_local_only_accounts_files_stay_local_and_are_read_back) {
    round_trip(false);
}

TEST_F(book_server, the_history_is_written_at_most_once_per_interval) {
    session_test::moved_clock clock;
    start_user(true);
    open_book();
    const auto advance = [&](int ms) {
        clock.advance(std::chrono::milliseconds(ms));
        settle();
    };
    advance(5000);
    EXPECT_TRUE(uploads("history.hcl").empty()); // nothing changed yet
    b->set_last_position(*at("xchapter_001", 1));
    b->set_last_position(*at("xchapter_001", 2));
    b->set_last_position(*at("xchapter_001", 2));
    EXPECT_TRUE(uploads("history.hcl").empty());
    advance(5000);
    ASSERT_EQ(uploads("history.hcl").size(), 1u);
    EXPECT_EQ(uploads("history.hcl")[0].params.count("debug"), 0u);
    advance(5000);
    EXPECT_EQ(uploads("history.hcl").size(), 1u);
    b->set_last_position(*at("xchapter_001", 2, 150)); // another zoom
    advance(5000);
    EXPECT_EQ(uploads("history.hcl").size(), 2u);

    b->set_last_position(*at("xchapter_001", 3));
    b.reset();
    settle();
    ASSERT_EQ(uploads("history.hcl").size(), 3u);
    EXPECT_EQ(uploads("history.hcl")[2].params.at("debug"), exit_text);
    on_server("history.hcl", [](const hicl::collection& h) { return last_position(h).page == 3; });
}

// The old notes on the server, and a switch answering the reads of
// "notes.hcl" with `http`.
struct notes_switched : book_server {
    void prepare(int http) {
        start_user(true);
        open_book(false); // only for the document's server paths
        path = server_path("notes.hcl");
        b.reset();
        drain();
        auto old = std::make_shared<hicl::item>("note", "old");
        old->values["note"] = hicl::item::value("stored before");
        std::ostringstream text;
        hicl::write({old}, text);
        server.put_file(path, text.str());
        quarlo_server::rule sw;
        sw.path = "/api/";
        sw.call_method = "quarlo.read_file";
        sw.call_path = path;
        sw.status = http;
        server.add_rule(sw);
        open_book();
    }
    std::string stored_notes() { return server.stored_file(path)->content; }

    std::string path;
};

TEST_F(notes_switched, a_note_made_while_the_notes_cannot_be_read_overwrites_nothing) {
    prepare(500);
    const std::string before = stored_notes();
    EXPECT_FALSE(b->files[book::notes_file].loaded);
    b->add_note("xchapter_001", *at("xchapter_001", 1), passage("Ishmael", 40), "new");
    const std::string first = b->notes.back()->id;
    EXPECT_TRUE(logged("ERROR", "vqm::doc::book::add_note: notes.hcl has not been read"));
    // The read asked for again fails too.
    ASSERT_TRUE(pump([&] { return !b->files[book::notes_file].awaited; }));
    settle();
    EXPECT_TRUE(uploads("notes.hcl").empty());
    EXPECT_EQ(stored_notes(), before);

    // Reads work again: the next change reads the notes and stores them
    // with both new ones.
    server.reset();
    b->add_note("xchapter_002", *at("xchapter_002", 1), passage("Bag", 12), "newer");
    const std::string second = b->notes.back()->id;
    const auto stored =
        on_server("notes.hcl", [](const hicl::collection& n) { return n.size() == 3; });
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0]->id, "old");
    EXPECT_EQ(text_of(*stored[0], "note"), "stored before");
    EXPECT_EQ(stored[1]->id, first);
    EXPECT_EQ(stored[2]->id, second);
    EXPECT_EQ(summary(b->notes), summary(stored));
}

TEST_F(notes_switched, a_note_made_when_the_notes_are_missing_is_written) {
    prepare(404);
    EXPECT_TRUE(b->files[book::notes_file].loaded);
    EXPECT_TRUE(b->notes.empty());
    b->add_note("xchapter_001", *at("xchapter_001", 1), passage("Ishmael", 40), "new");
    const std::string id = b->notes[0]->id;
    const auto stored = on_server(
        "notes.hcl", [&id](const hicl::collection& n) { return n.size() == 1 && n[0]->id == id; });
    EXPECT_EQ(summary(stored), summary(b->notes));
}

// The server goes down and comes back: its store (Jane, her files) lives
// on, and so does Jane's data folder here.
struct offline_book : book_server {
    offline_book() : book_server(true) {}

    // Jane's manager, on her data folder as it is; with `wait`, once it has
    // verified her session.
    void start_jane(bool wait) {
        start(jane, true, "pw-jane");
        if (wait) {
            ASSERT_TRUE(pump(
                [&] { return manager->session().signed_in() == vqm::session_state::verified; }));
        }
        central_link = bat::data_manager::connection::create(manager.get(), "central");
    }
    // The book closed, and Jane's manager ended as the program ends, or
    // signing her out.
    void stop_jane(bool sign_out) {
        b.reset();
        settle();
        std::exchange(central_link, nullptr)->close();
        bool done = false;
        manager->shutdown([&done] { done = true; }, sign_out);
        ASSERT_TRUE(pump([&done] { return done; }));
        finish();
    }
    // Stores `items` as the server's copy of `file`, dated a minute ago: made
    // on another computer while this one could not reach the server.
    void stored_elsewhere(const std::string& file, const hicl::collection& items) {
        std::ostringstream text;
        hicl::write(items, text);
        server.put_file(server_path(file), text.str(), std::time(nullptr) - 60);
    }
    static hicl::item_pointer note_made_elsewhere() {
        auto note = std::make_shared<hicl::item>("note", "elsewhere");
        note->values["note"] = hicl::item::value("made on another computer");
        return note;
    }
    static hicl::item_pointer bookmark_made_elsewhere() {
        auto bookmark = std::make_shared<hicl::item>("bookmark", "marked-elsewhere");
        bookmark->values["label"] = hicl::item::value("Loomings");
        return bookmark;
    }
    static names ids(const hicl::collection& items) {
        names out;
        for (const auto& i : items)
            out.push_back(i->id);
        return out;
    }
    bool journaled(book::item_file f) const { return std::filesystem::exists(b->journal_path(f)); }
};

TEST_F(offline_book, changes_made_before_the_files_are_read_survive_a_sign_out_and_restart) {
    start_jane(true);
    server.stop();
    open_book();
    ASSERT_FALSE(b->files[book::notes_file].loaded);
    ASSERT_FALSE(b->files[book::bookmarks_file].loaded);
    b->add_note("xchapter_001", *at("xchapter_001", 1), passage("Call me Ishmael", 40), "a");
    b->add_note("xchapter_002", *at("xchapter_002", 3), passage("the Carpet-Bag", 12), "b");
    b->set_note_text(b->notes[0]->id, "made offline");
    b->set_note_position(b->notes[0]->id, *at("xchapter_001", 2));
    b->remove_note(b->notes[1]->id);
    b->add_bookmark(*at("xchapter_003", 2), {});
    b->set_bookmark_label(b->bookmarks[0]->id, "The Spouter-Inn");
    const names notes = summary(b->notes);
    const names bookmarks = summary(b->bookmarks);
    ASSERT_EQ(notes.size(), 1u);
    ASSERT_EQ(bookmarks.size(), 1u);
    EXPECT_TRUE(journaled(book::notes_file));
    EXPECT_TRUE(journaled(book::bookmarks_file));

    // Closed, signed out, and started again with the server still down: a
    // new book shows them, and still writes nothing over the files.
    stop_jane(true);
    start_jane(false);
    open_book();
    EXPECT_FALSE(b->files[book::notes_file].loaded);
    EXPECT_EQ(summary(b->notes), notes);
    EXPECT_EQ(summary(b->bookmarks), bookmarks);
    ASSERT_EQ(b->notes.size(), 1u);
    EXPECT_EQ(b->notes[0]->values.at("position").nested()->size(), 2u);
    stop_jane(false);

    // The server back, with a note and a bookmark made elsewhere meanwhile:
    // the next opening merges the two sides, and the server gets both.
    server.start();
    start_jane(true);
    stored_elsewhere("notes.hcl", {note_made_elsewhere()});
    stored_elsewhere("bookmarks.hcl", {bookmark_made_elsewhere()});
    open_book();
    EXPECT_TRUE(b->files[book::notes_file].loaded);
    const names both_notes = {"elsewhere", b->notes.back()->id};
    EXPECT_EQ(ids(b->notes), both_notes);
    EXPECT_EQ(summary(b->notes).back(), notes[0]);
    const names both_bookmarks = {"marked-elsewhere", b->bookmarks.back()->id};
    EXPECT_EQ(ids(b->bookmarks), both_bookmarks);
    EXPECT_EQ(summary(b->bookmarks).back(), bookmarks[0]);
    EXPECT_EQ(summary(on_server("notes.hcl",
                                [&](const hicl::collection& n) { return ids(n) == both_notes; })),
              summary(b->notes));
    EXPECT_EQ(
        summary(on_server("bookmarks.hcl",
                          [&](const hicl::collection& n) { return ids(n) == both_bookmarks; })),
        summary(b->bookmarks));
    EXPECT_FALSE(journaled(book::notes_file));
    EXPECT_FALSE(journaled(book::bookmarks_file));
}

// A book read here before, a note made while the server cannot be reached,
// and one made on another computer meanwhile: once the server is back, the
// queued write is merged with the server's newer copy, and both notes are
// stored.
TEST_F(offline_book, a_note_made_offline_is_merged_with_one_made_elsewhere_meanwhile) {
    start_jane(true);
    open_book(false); // only for the document's server paths
    b.reset();
    const std::string notes_path = server_path("notes.hcl");
    stored_elsewhere("notes.hcl", {});
    open_book();
    ASSERT_TRUE(b->files[book::notes_file].loaded);
    b.reset();
    settle();
    server.stop();

    open_book();
    ASSERT_TRUE(b->files[book::notes_file].loaded); // the copy read before
    b->add_note("xchapter_001", *at("xchapter_001", 1), passage("Call me Ishmael", 40), "here");
    const std::string mine = b->notes.back()->id;
    settle();
    ASSERT_FALSE(upload_rows().empty());
    stop_jane(false);

    // Written elsewhere after the note made here.
    server.start();
    std::ostringstream text;
    hicl::write({note_made_elsewhere()}, text);
    server.put_file(notes_path, text.str(), std::time(nullptr) + 60);
    start_jane(true);
    const names both = {"elsewhere", mine};
    const auto stored =
        on_server("notes.hcl", [&](const hicl::collection& n) { return ids(n) == both; });
    EXPECT_EQ(ids(stored), both);
    EXPECT_TRUE(pump([&] { return upload_rows().empty(); }));
    open_book();
    EXPECT_EQ(ids(b->notes), both);
}

TEST_F(offline_book, the_files_not_read_are_read_again_when_the_connection_comes_back) {
    session_test::moved_clock clock;
    start_jane(true);
    manager->live_reconnect = true;
    on_signed_in = [this] { session_verified(); };
    server.stop();
    open_book();
    ASSERT_FALSE(b->files[book::notes_file].loaded);
    b->add_note("xchapter_001", *at("xchapter_001", 1), passage("Call me Ishmael", 40), "mine");
    b->add_bookmark(*at("xchapter_003", 2), {});
    const names both_notes = {"elsewhere", b->notes[0]->id};
    const names both_bookmarks = {"marked-elsewhere", b->bookmarks[0]->id};
    // The reads the changes asked for again fail too.
    ASSERT_TRUE(pump([&] {
        return !b->files[book::notes_file].awaited && !b->files[book::bookmarks_file].awaited;
    }));
    ASSERT_FALSE(b->files[book::notes_file].loaded);

    server.start();
    stored_elsewhere("notes.hcl", {note_made_elsewhere()});
    stored_elsewhere("bookmarks.hcl", {bookmark_made_elsewhere()});
    // The book is left alone: the session's coming back (the reconnection
    // waits on the queue clock) reads the files, and the merged lists go
    // to the server.
    const auto after_reconnecting = [&](const std::function<bool()>& done) {
        return pump([&] {
            clock.advance(std::chrono::milliseconds(250));
            return done();
        });
    };
    ASSERT_TRUE(after_reconnecting([&] {
        return b->files[book::notes_file].loaded && b->files[book::bookmarks_file].loaded;
    }));
    EXPECT_EQ(ids(b->notes), both_notes);
    EXPECT_EQ(ids(b->bookmarks), both_bookmarks);
    // Gone once the merged lists are written.
    EXPECT_TRUE(after_reconnecting(
        [&] { return !journaled(book::notes_file) && !journaled(book::bookmarks_file); }));
    EXPECT_TRUE(after_reconnecting([&] {
        const auto notes = server.stored_file(server_path("notes.hcl"));
        const auto bookmarks = server.stored_file(server_path("bookmarks.hcl"));
        return notes && ids(items_of(notes->content)) == both_notes && bookmarks &&
               ids(items_of(bookmarks->content)) == both_bookmarks;
    }));
}

} // namespace
