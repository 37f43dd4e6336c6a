// The book's item files: the loading chain, the reading history, notes and
// bookmarks, with every request seen and every read answered by the test.
#include "documents/book/book.h"

#include "core/itemtree/item_file.h"
#include "core/itemtree/item_merge.h"

#include "documents/book/host.h"
#include "documents/book/tests/told_troubles.h"
#include "documents/locator/position.h"
#include "files_fixture.h"
#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <filesystem>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vqm::doc::book;
using position = vqm::doc::locator::position;
using book_test::hcl_items;
using book_test::hcl_text;
using book_test::status;
using names = std::vector<std::string>;

// Builds a position item the way the book receives one, through `position::make_item`. The
// defaults matter to the comparisons: two calls with the same item and page describe an equal
// position, so a test that needs a changed one has to vary the page, the volume or the zoom.
hicl::item_pointer at(const std::string& item_id, std::int32_t page, std::int32_t volume = 1000,
                      std::int32_t zoom = 100) {
    position p(volume, zoom);
    p.item_id = item_id;
    p.page = page;
    return position::make_item(p);
}

// A "last_position" item as the history holds it.
hicl::item_pointer last(const std::string& item_id, std::int32_t page) {
    // Only the type differs from a plain position item; the values stay as `make_item` wrote them,
    // which is why tests read the item's id back from the value "last_item".
    auto i = at(item_id, page);
    i->type = "last_position";
    return i;
}

using book_test::text_item;

// Keeps the list's order, so comparing the result checks the order of the items as well as which
// ones are there.
names ids(const hicl::collection& items) {
    names out;
    for (const auto& i : items)
        out.push_back(i->id);
    return out;
}

// An absent value gives "(none)" and not an empty string, so a test can tell a value that was
// never set from one that is set but empty.
std::string text_of(const hicl::item& i, const std::string& name) {
    const auto it = i.values.find(name);
    return it == i.values.end() ? std::string("(none)") : hicl::item::value::text(it->second);
}

// The four offsets are fixed and all different: the notes test expects them back as the texts
// "123", "7", "130" and "2", so swapped start and end values would show. Change them here and
// there together.
pui::selection passage(const std::string& text) {
    pui::selection s;
    s.text = text;
    s.start_tag_pos = 123;
    s.start_offset = 7;
    s.end_tag_pos = 130;
    s.end_offset = 2;
    return s;
}

using book_files = book_test::files_fixture;

// Follows one opening with none of the three files there: which reads go out together, which one
// waits for a reply, and when the opener hears of an update.
TEST_F(book_files, a_first_opening_reads_the_three_files_at_once_then_the_edition) {
    quarlo_test::log_capture log;
    open();
    ASSERT_EQ(requests.got.size(), 3u);
    const auto& first = requests.got[0].r;
    EXPECT_EQ(first.tag, "read_file");
    EXPECT_EQ(first.user_id, b->docid);
    EXPECT_EQ(first.path.kind, 2);
    EXPECT_EQ(first.path.path,
              "/doc/" + b->docid + "/private/users/" + host.manager->user_key() + "/history.hcl");
    EXPECT_TRUE(first.params.empty());
    EXPECT_EQ(reads("notes.hcl"), 1u);
    EXPECT_EQ(reads("bookmarks.hcl"), 1u);
    EXPECT_EQ(reads("edition/default/edition.hcl"), 0u); // the history names it

    // A missing history names no edition, so its reply sends the read of the edition "default".
    missing("history.hcl");
    EXPECT_EQ(reads("edition/default/edition.hcl"), 1u);
    missing("notes.hcl");
    missing("bookmarks.hcl");
    // Three files are answered, but the edition's read is still open, so no update may have been
    // reported yet.
    EXPECT_EQ(updates, 0);
    finish_edition();
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(b->edition, "default");
    EXPECT_TRUE(b->history.empty() && b->notes.empty() && b->bookmarks.empty());
    // A missing file counts as loaded, with an empty list; only a failed or damaged read leaves
    // `loaded` false.
    for (const auto& state : b->files)
        EXPECT_TRUE(state.loaded && !state.awaited);
    EXPECT_TRUE(log.has_line("INFO", "quarlo:vqm::doc::book::on_load_history")) << log.text();
    EXPECT_TRUE(log.has_line("INFO", "quarlo:vqm::doc::book::on_load_notes: ***** A Title"));
    EXPECT_TRUE(log.has_line("INFO", "quarlo:vqm::doc::book::on_load_bookmarks: **** A Title"));
    EXPECT_TRUE(log.has_line("INFO", "quarlo:vqm::doc::book::on_load_edition: A Title"));
    EXPECT_TRUE(log.has_line("INFO", "quarlo:vqm::doc::book::on_load_edition: updated"));
    EXPECT_TRUE(log.has_line("INFO", "quarlo:vqm::doc::book::on_edition_resolved: updated"));
    // Finding no notes file must not create an empty one: a write needs a change.
    EXPECT_TRUE(writes("notes.hcl").empty());
}

// The replies come in any order: the book reports itself updated only once
// the last of the four files is in, and again for its edition's pages.
TEST_F(book_files, the_opening_reports_the_book_updated_when_the_last_file_is_in) {
    // The history is not in these lists because it has to be answered first: before its reply
    // there is no edition read to answer.
    const std::vector<std::vector<std::string>> orders = {
        {"edition", "notes.hcl", "bookmarks.hcl"},
        {"notes.hcl", "edition", "bookmarks.hcl"},
        {"bookmarks.hcl", "notes.hcl", "edition"},
    };
    for (const auto& order : orders) {
        SCOPED_TRACE(order.front() + ", " + order[1] + ", " + order.back());
        // The request list and the update counter belong to the fixture and outlive each book, so
        // every round starts them afresh; otherwise the answers and counts would mix with those of
        // the round before.
        requests.got.clear();
        updates = 0;
        open();
        missing("history.hcl");
        for (std::size_t i = 0; i < order.size(); ++i) {
            EXPECT_EQ(updates, 0) << "before " << order[i];
            if (order[i] == "edition")
                missing("edition/default/edition.hcl");
            else
                answer_text(order[i], {text_item(order[i] == "notes.hcl" ? "note" : "bookmark",
                                                 "x" + std::to_string(i))});
        }
        // At least one, not exactly one: when the edition came early, its pages may already be
        // rebuilt and the second update already reported.
        EXPECT_GE(updates, 1);
        EXPECT_EQ(b->notes.size(), 1u);
        EXPECT_EQ(b->bookmarks.size(), 1u);
        for (const auto& state : b->files)
            EXPECT_TRUE(state.loaded && !state.awaited && !state.opening);
        // And once more for the edition's pages, whether they were rebuilt
        // before the last file came or after.
        ASSERT_TRUE(host.pump_until([&] { return !b->resolver && updates >= 2; }));
        // Runs whatever is still queued, so that the count below also proves that no third update
        // follows.
        host.drain();
        EXPECT_EQ(updates, 2);
        // The book goes and its closing work is run before the next round clears the requests, so
        // that nothing of it lands among the next book's.
        b.reset();
        host.drain();
    }
}

// Each case is one history and the edition the book must take from it. The name becomes part of
// the edition file's path, so a name is used only when it has an accepted form: "default", a key
// of 32 hexadecimal digits in either case, or the empty name. Anything else is logged as an error
// and "default" is used.
TEST_F(book_files, the_history_names_the_edition) {
    const std::string key(32, 'a');
    struct edition_case {
        const char* name;
        hicl::collection history;
        std::string edition;
        bool refused;
    };
    // The edition's name is the value "id" of the item, not the item's own id, which stays empty
    // here.
    const auto named = [](hicl::item::value v) {
        auto e = text_item("edition", "");
        e->values["id"] = std::move(v);
        return e;
    };
    // A value that holds a path and not a text. It is refused like a malformed name and not turned
    // into text.
    hicl::item::value path_value;
    path_value.content = hicl::item::value::path{"/x", "", false};
    const std::vector<edition_case> cases = {
        {"no_edition_item", {at("c1", 2)}, "default", false},
        {"a_key", {named(hicl::item::value(key))}, key, false},
        {"upper_case_hex",
         {named(hicl::item::value(std::string(32, 'F')))},
         std::string(32, 'F'),
         false},
        {"the_first_of_two",
         {named(hicl::item::value(key)), named(hicl::item::value("default"))},
         key,
         false},
        {"an_empty_name", {named(hicl::item::value(""))}, "", false},
        {"no_id_value", {text_item("edition", "")}, "default", false},
        {"a_path_climbing_out",
         {named(hicl::item::value("../../../user/private/x"))},
         "default",
         true},
        {"a_short_key", {named(hicl::item::value(std::string(31, 'a')))}, "default", true},
        {"a_path_value", {named(path_value)}, "default", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        requests.got.clear();
        quarlo_test::log_capture log;
        open();
        answer_text("history.hcl", c.history);
        missing("notes.hcl");
        missing("bookmarks.hcl");
        EXPECT_EQ(b->edition, c.edition);
        // The edition that was settled on is also the one requested, exactly once. For a refused
        // name this shows that the name never reached the path: "../../../user/private/x" leads to
        // "edition/default/edition.hcl".
        EXPECT_EQ(reads("edition/" + c.edition + "/edition.hcl"), 1u);
        // The error is expected for refused names only; a history without an edition item, or an
        // item without the value "id", falls back to "default" silently.
        EXPECT_EQ(log.has_error("vqm::doc::book::edition_named_by: not an edition name"),
                  c.refused);
        // A refused edition item stays in the history with the other items; only its name is not
        // used.
        EXPECT_EQ(b->history.size(), c.history.size());
        b.reset();
        host.drain();
    }
}

// A second installation treats the lists differently: the history is emptied at once, while notes
// and bookmarks keep what was loaded before until a good reply replaces them, so a failed read
// does not make them vanish from the view.
TEST_F(book_files, lists_load_from_their_files_and_a_reload_keeps_them_when_a_read_fails) {
    open();
    // An item of an unknown type is loaded and kept with the others, hence the two items counted
    // below.
    answer_text("history.hcl", {at("c1", 4), text_item("unknown", "u")});
    answer_text("notes.hcl", {text_item("note", "n1"), text_item("note", "n2")});
    answer_text("bookmarks.hcl", {text_item("bookmark", "b1")});
    finish_edition();
    EXPECT_EQ(b->history.size(), 2u);
    EXPECT_EQ(ids(b->notes), (names{"n1", "n2"}));
    EXPECT_EQ(ids(b->bookmarks), (names{"b1"}));

    // A second installation reads them again; the history starts empty.
    b->contents["x"] = std::make_shared<pui::web_box::content>();
    // Installing the same package again sends the reads anew; draining the host runs them before
    // the checks.
    b->set_package(b->package, true);
    host.drain();
    EXPECT_TRUE(b->history.empty());
    failed("history.hcl");
    // The history's reply starts the edition's read, which empties them too.
    EXPECT_TRUE(b->contents.empty());
    // The placeholder is put back before each reply, since the one before has emptied `contents`;
    // without it the next check would pass even if the reply did nothing.
    b->contents["x"] = std::make_shared<pui::web_box::content>();
    failed("notes.hcl");
    EXPECT_TRUE(b->contents.empty()); // emptied by every notes reply
    b->contents["x"] = std::make_shared<pui::web_box::content>();
    answer("bookmarks.hcl", status::ok, "<not an item file");
    EXPECT_TRUE(b->contents.empty());
    EXPECT_EQ(ids(b->notes), (names{"n1", "n2"}));
    EXPECT_EQ(ids(b->bookmarks), (names{"b1"})); // a damaged file is a failed read
    // None of the three counts as loaded, although the notes and bookmarks are still shown from
    // the first reading. A change made now would therefore wait for a new read and not overwrite
    // the stored file.
    EXPECT_FALSE(b->files[book::history_file].loaded);
    EXPECT_FALSE(b->files[book::notes_file].loaded);
    EXPECT_FALSE(b->files[book::bookmarks_file].loaded);
}

// Walks a notes file through two failed reads and a good third one, with additions, a text change
// and a removal made in between, and checks that nothing is written before the stored notes are
// known.
TEST_F(book_files, changes_wait_for_a_failed_read_and_are_merged_into_the_stored_notes) {
    open();
    missing("history.hcl");
    failed("notes.hcl");
    missing("bookmarks.hcl");
    finish_edition();

    // Nothing stored may be overwritten: the change stays here, and the
    // file is read again.
    quarlo_test::log_capture log;
    b->add_note("c1", *at("c1", 2), passage("first"), "one");
    // Ids are made by the book, so each is taken while its note is still the last of the list.
    const std::string first = b->notes.back()->id;
    EXPECT_TRUE(writes("notes.hcl").empty());
    EXPECT_TRUE(log.has_error("quarlo:vqm::doc::book::add_note: notes.hcl has not been read"))
        << log.text();
    EXPECT_EQ(reads("notes.hcl"), 2u);
    b->add_note("c1", *at("c1", 3), passage("second"), "two");
    EXPECT_EQ(reads("notes.hcl"), 2u); // one read at a time
    // The second failure sends no new read by itself; the next change does, as the third read
    // below shows.
    failed("notes.hcl");
    EXPECT_TRUE(writes("notes.hcl").empty());

    const std::string second = b->notes.back()->id;
    b->set_note_text(first, "one, changed");
    EXPECT_EQ(reads("notes.hcl"), 3u);
    // This note was never stored and is gone again before the file is read, so the merge must not
    // bring it back.
    b->remove_note(second);
    b->add_note("c2", *at("c2", 0), passage("third"), "three");
    const std::string third = b->notes.back()->id;
    // The good reply merges and writes in one go. The stored notes come first in their own order,
    // then the ones made meanwhile: stored1, stored2, first, third. The first carries its changed
    // text, and the second is absent.
    answer_text("notes.hcl", {text_item("note", "stored1"), text_item("note", "stored2")});
    ASSERT_EQ(writes("notes.hcl").size(), 1u);
    const auto written = hcl_items(writes("notes.hcl")[0]);
    EXPECT_EQ(ids(written), (names{"stored1", "stored2", first, third}));
    EXPECT_EQ(text_of(*written[2], "note"), "one, changed");
    EXPECT_EQ(ids(b->notes), ids(written));
    EXPECT_TRUE(b->files[book::notes_file].loaded);

    // Loaded: each change is written at once.
    b->remove_note("stored1");
    EXPECT_EQ(ids(hcl_items(writes("notes.hcl").back())), (names{"stored2", first, third}));
}

// The journal of the changes made before the notes were read goes only
// once the data manager has written the list they were merged into: a write
// that fails (or never answers, the program killed first) keeps it for the
// next opening. Every write tells what it changed, for the upload's merge
// with what other computers stored.
TEST_F(book_files, the_journal_goes_only_once_the_merged_list_is_written) {
    // Reads back what the latest write of the notes says it changed, from the parameter sent along
    // with the list itself.
    const auto told = [this] {
        hicl::changes made;
        EXPECT_TRUE(hicl::from_text(
            last_write("notes.hcl").params.at(bat::data_manager::item_changes_param), made));
        return made;
    };
    open();
    missing("history.hcl");
    failed("notes.hcl");
    missing("bookmarks.hcl");
    finish_edition();
    b->add_note("c1", *at("c1", 2), passage("first"), "one");
    const std::string id = b->notes.back()->id;
    const std::filesystem::path journal = b->journal_path(book::notes_file);
    ASSERT_FALSE(journal.empty());
    // The change is on disk as soon as it is made, before any reply, so it outlives a program that
    // ends while the notes are still unread.
    ASSERT_TRUE(std::filesystem::exists(journal));

    answer_text("notes.hcl", {text_item("note", "stored")});
    ASSERT_EQ(writes("notes.hcl").size(), 1u);
    // Only the note made here is told as changed; "stored" came from the file and is no change of
    // this book.
    EXPECT_EQ(told().changed, names{id});
    EXPECT_TRUE(std::filesystem::exists(journal)) << "dropped before the list was written";
    quarlo_test::log_capture log;
    answer_write("notes.hcl", status::failed);
    EXPECT_TRUE(std::filesystem::exists(journal));
    EXPECT_TRUE(
        log.has_error("vqm::doc::book::send_list: notes.hcl was not written: its journal is kept"))
        << log.text();

    // The next write holds the journal's changes too, and tells them again:
    // written, it takes the journal with it.
    b->remove_note("stored");
    EXPECT_EQ(told().changed, names{id});
    EXPECT_EQ(told().removed, names{"stored"});
    EXPECT_TRUE(std::filesystem::exists(journal));
    // This write told both the added note and the removal, so its success leaves nothing for the
    // journal to keep.
    answer_write("notes.hcl", status::ok);
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_EQ(ids(hcl_items(writes("notes.hcl").back())), names{id});
}

// Two writes of the notes on their way together: each tells every change
// not confirmed yet, so that a write failing after a later one went out
// loses nothing (the later one's upload would otherwise merge its note as
// removed elsewhere), and a confirmed write takes away only what it told.
TEST_F(book_files, a_change_is_told_again_until_a_write_that_told_it_is_confirmed) {
    // One row is a sequence of answers and what the third write must tell after it. Write 1 tells
    // A, write 2 tells A and B. If write 1 is confirmed and write 2 fails, A is settled and B is
    // not, so write 3 tells B and C. If write 2 is confirmed, both are settled whatever became of
    // write 1, and write 3 tells C alone.
    struct row {
        const char* name;
        // The answers to write 1 (note A) and write 2 (note B), in the order
        // given: the write's number and its status.
        std::vector<std::pair<int, std::int32_t>> answers;
        names third_tells; // the notes the next write (note C) tells
    };
    const row rows[] = {
        {"write 1 fails after write 2 went out, write 2 confirmed",
         {{1, status::failed}, {2, status::ok}},
         {"C"}},
        {"write 2 confirmed, then write 1 fails", {{2, status::ok}, {1, status::failed}}, {"C"}},
        {"both fail", {{1, status::failed}, {2, status::failed}}, {"A", "B", "C"}},
        {"write 1 confirmed, write 2 fails", {{1, status::ok}, {2, status::failed}}, {"B", "C"}},
        {"write 1 confirmed, write 2 unanswered", {{1, status::ok}}, {"B", "C"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        open();
        missing("history.hcl");
        answer_text("notes.hcl", {text_item("note", "stored")});
        missing("bookmarks.hcl");
        finish_edition();
        std::map<std::string, std::string> note_of; // note id -> its letter
        std::vector<std::string> told;              // the changes each write told
        std::vector<std::size_t> sent;              // each write's place among the requests
        // Adds a note and records what its write told and where that write stands among the
        // requests. The search runs backwards because the list holds reads as well: it stops just
        // behind the last "write_file", whose index is then `i - 1`.
        auto add = [&](const char* letter) {
            b->add_note("c1", *at("c1", 2), passage(letter), letter);
            note_of[b->notes.back()->id] = letter;
            told.push_back(
                last_write("notes.hcl").params.at(bat::data_manager::item_changes_param));
            std::size_t i = requests.got.size();
            while (i > 0 && requests.got[i - 1].r.tag != "write_file")
                --i;
            // A failed ASSERT leaves only this lambda, not the test. It also guards the
            // subtraction below, as `i` is unsigned and zero would wrap around.
            ASSERT_GT(i, 0u);
            sent.push_back(i - 1);
        };
        // Turns the ids a write told back into letters, so the rows can be written without the
        // generated ids. An id with no letter is passed on as it is and makes the comparison fail
        // visibly.
        auto letters = [&](const std::string& text) {
            hicl::changes made;
            EXPECT_TRUE(hicl::from_text(text, made));
            EXPECT_TRUE(made.removed.empty());
            names out;
            for (const auto& id : made.changed)
                out.push_back(note_of.count(id) ? note_of[id] : id);
            return out;
        };
        // Neither write is answered in between, so both are on their way when the answers of the
        // row begin.
        add("A");
        add("B");
        // Write 2 tells A too: nothing has confirmed it yet.
        EXPECT_EQ(letters(told[1]), (names{"A", "B"}));
        // The answers go by place in the request list because both writes are for the same file.
        // The rows count writes from 1, `sent` from 0.
        for (const auto& [number, s] : r.answers)
            answer_request(sent[number - 1], s);
        add("C");
        EXPECT_EQ(letters(told[2]), r.third_tells);
        // What is left unanswered is answered, for the next row's book.
        for (std::size_t i : sent)
            if (!requests.got[i].answered)
                answer_request(i, status::ok);
    }
}

TEST_F(book_files, a_damaged_notes_file_is_a_failed_read_kept_aside_and_never_written_over) {
    told_troubles user;
    open();
    missing("history.hcl");
    hicl::collection stored;
    // Eleven notes give the ids stored0 to stored10, so that "stored1" is also the beginning of
    // another id. The search below includes the closing quote and therefore finds the second note
    // and not the last.
    for (int i = 0; i < 11; ++i)
        stored.push_back(text_item("note", "stored" + std::to_string(i)));
    std::string damaged = hcl_text(stored);
    damaged[damaged.find("stored1\"") - 1] = '<'; // one bad byte in the second note
    // The read itself succeeds; it is the text that cannot be parsed. The book must treat this
    // like a failed read and not like a shorter or empty list.
    answer("notes.hcl", status::ok, damaged);
    missing("bookmarks.hcl");
    finish_edition();

    // Staying unloaded is what holds back later writes: the note added at the end waits, and the
    // damaged file keeps its other notes.
    EXPECT_FALSE(b->files[book::notes_file].loaded);
    EXPECT_TRUE(std::filesystem::exists(copies.path / "copy1.damaged"));
    // The user hears of it: the file, and where its copy is.
    ASSERT_EQ(user.told.size(), 1u);
    EXPECT_NE(user.told[0].find("is damaged and was not read"), std::string::npos) << user.told[0];
    EXPECT_NE(user.told[0].find((copies.path / "copy1.damaged").string()), std::string::npos)
        << user.told[0];
    b->add_note("c1", *at("c1", 2), passage("first"), "one");
    EXPECT_TRUE(writes("notes.hcl").empty()) << "the next note must not make the loss permanent";
}

// The damaged file's message names the copy set aside, and none when no
// copy could be made.
TEST(damaged_file_message, names_the_copy_only_when_there_is_one) {
    told_troubles user;
    vqm::doc::tell_damaged_file("/u/notes.hcl", "/u/notes.hcl.damaged");
    vqm::doc::tell_damaged_file("/u/notes.hcl", "");
    // The whole sentences are compared. Without a copy the part from the semicolon on is dropped,
    // so that the user is not pointed to an empty path.
    ASSERT_EQ(user.told.size(), 2u);
    EXPECT_EQ(user.told[0],
              "The file /u/notes.hcl is damaged and was not read. It is left as it is "
              "and will not be written over; a copy was kept as /u/notes.hcl.damaged.");
    EXPECT_EQ(user.told[1],
              "The file /u/notes.hcl is damaged and was not read. It is left as it is "
              "and will not be written over.");
}

// Merging goes by id, with the change made here winning. The file still holds b1, b2 labelled
// "theirs" and a new b3; here b1 was removed and b2 labelled "mine". The result is b2 with "mine",
// and b3.
TEST_F(book_files, removals_and_label_changes_made_meanwhile_are_merged_by_id) {
    open();
    missing("history.hcl");
    missing("notes.hcl");
    answer_text("bookmarks.hcl", {text_item("bookmark", "b1"), text_item("bookmark", "b2")});
    finish_edition();

    // Opened again, the bookmarks cannot be read: a removal and a new label
    // wait for the file.
    b->set_package(b->package, true);
    host.drain();
    missing("history.hcl");
    missing("notes.hcl");
    failed("bookmarks.hcl");
    // Both calls work on the list kept from the first opening, which is still shown although the
    // second read failed.
    b->remove_bookmark("b1");
    b->set_bookmark_label("b2", "mine");
    EXPECT_TRUE(writes("bookmarks.hcl").empty());
    // Counted after the local changes, so that only the update caused by the late reply is
    // measured.
    const int before = updates;
    answer_text("bookmarks.hcl",
                {text_item("bookmark", "b1"), text_item("bookmark", "b2", {{"label", "theirs"}}),
                 text_item("bookmark", "b3")});
    ASSERT_EQ(writes("bookmarks.hcl").size(), 1u);
    const auto written = hcl_items(writes("bookmarks.hcl")[0]);
    EXPECT_EQ(ids(written), (names{"b2", "b3"}));
    EXPECT_EQ(text_of(*written[0], "label"), "mine");
    EXPECT_EQ(updates, before + 1); // the list the reading view shows changed
}

TEST_F(book_files, a_missing_file_is_an_empty_list_and_changes_made_meanwhile_are_written) {
    open();
    // Made while the opening reads the files: no read of its own, the
    // opening's is on its way.
    b->add_bookmark(*at("c1", 1), {});
    EXPECT_EQ(reads("bookmarks.hcl"), 1u);
    missing("history.hcl");
    missing("notes.hcl");
    // The missing file counts as an empty list that has been read, so the waiting bookmark may now
    // be written, as the whole list.
    missing("bookmarks.hcl");
    ASSERT_EQ(writes("bookmarks.hcl").size(), 1u);
    EXPECT_EQ(hcl_items(writes("bookmarks.hcl")[0]).size(), 1u);
    EXPECT_TRUE(writes("notes.hcl").empty());
}

// With the history unread, both the edition and the position are provisional. The late reply
// settles them in opposite ways: the stored edition replaces the guessed one, while the position
// set here replaces the stored one.
TEST_F(book_files, a_position_set_meanwhile_goes_into_the_stored_history_with_its_edition) {
    const std::string key(32, 'c');
    open();
    failed("history.hcl");
    missing("notes.hcl");
    missing("bookmarks.hcl");
    finish_edition();
    EXPECT_EQ(b->edition, "default"); // a guess: the history was not read

    quarlo_test::log_capture log;
    b->set_last_position(*at("c7", 9));
    EXPECT_TRUE(log.has_error("vqm::doc::book::set_last_position: history.hcl has not been read"));
    EXPECT_EQ(reads("history.hcl"), 2u);
    // Even an explicit save writes nothing yet: the list here lacks the stored items, and writing
    // it would drop them.
    b->save_history(std::string());
    EXPECT_TRUE(writes("history.hcl").empty());

    auto edition = text_item("edition", "", {{"id", key}});
    answer_text("history.hcl", {edition, last("c1", 1), text_item("other", "o")});
    // The edition the history names replaces the guessed one.
    EXPECT_EQ(b->edition, key);
    EXPECT_EQ(reads("edition/" + key + "/edition.hcl"), 1u);
    b->save_history(std::string());
    ASSERT_EQ(writes("history.hcl").size(), 1u);
    const auto written = hcl_items(writes("history.hcl")[0]);
    // The new position takes the place of the old one and is not added to it; the edition item
    // before it and the unknown item after it stay where they were.
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(text_of(*written[0], "id"), key);
    EXPECT_EQ(written[1]->type, "last_position");
    EXPECT_EQ(text_of(*written[1], "last_item"), "c7");
    EXPECT_EQ(written[2]->type, "other");
}

TEST_F(book_files, an_unread_history_is_not_written_at_exit) {
    open();
    failed("history.hcl");
    b->set_last_position(*at("c7", 9));
    // The path is taken while the book still exists, because the requests are compared after it is
    // gone.
    const std::string history = path_of("history.hcl");
    quarlo_test::log_capture log;
    b.reset();
    host.drain();
    for (const auto& g : requests.got)
        EXPECT_FALSE(g.r.tag == "write_file" && g.r.path.path == history);
    EXPECT_TRUE(log.has_error("vqm::doc::book::save_history: history.hcl has not been read"));
}

// A book with a loaded history and a clock that moves only when told, so that the periodic saves
// can be placed to the millisecond. The history holds an edition item and two positions, in that
// order, and the tests rely on these places.
struct history_saves : book_files {
    void load() {
        open();
        answer_text("history.hcl",
                    {text_item("edition", "", {{"id", "default"}}), last("c1", 1), last("c9", 9)});
        missing("notes.hcl");
        missing("bookmarks.hcl");
        finish_edition();
    }
    // Runs the periodic saves due in the next `ms`.
    void wait_ms(std::int64_t ms) {
        // Moving the clock only makes a save due; draining the host is what runs it.
        clock.advance_ms(ms);
        host.drain();
    }
    book_test::fake_clock clock;
};

TEST_F(history_saves, at_most_one_write_per_interval_and_only_after_a_change) {
    load();
    // Milliseconds until the earliest delayed task of the book's queue, whose keys are due times
    // in nanoseconds. The queue must not be empty, as its first entry is read without a check.
    const auto save_runs_in = [&] {
        return (b->queue.delayed.begin()->first - clock.now_ns) / 1'000'000;
    };
    wait_ms(save_runs_in());
    EXPECT_TRUE(writes("history.hcl").empty()); // nothing changed

    b->set_last_position(*at("c2", 3));
    // Setting the same position twice before the save is due still gives a single write.
    b->set_last_position(*at("c2", 3));
    EXPECT_TRUE(writes("history.hcl").empty());
    // One millisecond before the save is due nothing may have gone out; the next millisecond sends
    // it.
    wait_ms(save_runs_in() - 1);
    EXPECT_TRUE(writes("history.hcl").empty());
    wait_ms(1);
    ASSERT_EQ(writes("history.hcl").size(), 1u);
    const auto& w = last_write("history.hcl");
    // A periodic save asks for the file to be created when it is not there, carries no exit text
    // and has no callback, so no answer is waited for.
    EXPECT_EQ(w.params.count("auto_create"), 1u);
    EXPECT_EQ(w.params.count("debug"), 0u);
    EXPECT_FALSE(w.callback);
    const auto written = hcl_items(w.params.at("local_text"));
    ASSERT_EQ(written.size(), 3u);
    // The first position is replaced, the second stays.
    EXPECT_EQ(text_of(*written[1], "last_item"), "c2");
    EXPECT_EQ(text_of(*written[2], "last_item"), "c9");

    b->set_last_position(*at("c2", 3)); // equal: no change
    // Long enough for another save to come due. The equal position before it left nothing to
    // write, so the count stays at one.
    wait_ms(5000);
    EXPECT_EQ(writes("history.hcl").size(), 1u);
    b->set_last_position(*at("c2", 3, 1000, 120)); // only the zoom differs
    wait_ms(5000);
    EXPECT_EQ(writes("history.hcl").size(), 2u);

    // At exit: once more, with the exit text for the data manager's log,
    // through the controller's connection, which stays open.
    auto* central = bat::data_manager::connection::create(&requests, "central");
    host.central_link = central;
    b->set_last_position(*at("c3", 0));
    b.reset();
    host.drain();
    ASSERT_EQ(requests.got.back().r.tag, "write_file");
    EXPECT_EQ(requests.got.back().from, central);
    EXPECT_EQ(requests.got.back().r.params.at("debug"), "********************** book exit");
    // The test made this connection and closes it itself; the book only sends through it.
    central->close();
}

// The counterpart of the exit save: the history is written at exit only when something changed
// since it was loaded. All requests are counted, so a write of any other file would fail this too.
TEST_F(history_saves, an_unchanged_history_sends_nothing_at_exit) {
    load();
    auto* central = bat::data_manager::connection::create(&requests, "central");
    host.central_link = central;
    const std::size_t before = requests.got.size();
    b.reset();
    host.drain();
    EXPECT_EQ(requests.got.size(), before);
    central->close();
}

TEST_F(history_saves, a_discarded_book_writes_nothing_more_its_exit_included) {
    load();
    auto* central = bat::data_manager::connection::create(&requests, "central");
    host.central_link = central;
    b->set_last_position(*at("c2", 3)); // changed, not yet saved
    // The count is taken with a change still unsaved, so there is something that the later steps
    // could wrongly send.
    const std::size_t before = requests.got.size();
    b->discard();
    // From here each way to a write is tried after `discard`: a new position, the three explicit
    // saves, periodic saves coming due, and the destruction of the book.
    b->set_last_position(*at("c3", 1));
    b->save_notes();
    b->save_bookmarks();
    b->save_edition();
    wait_ms(3 * vqm::doc::book::history_interval_ms);
    b.reset();
    host.drain();
    EXPECT_EQ(requests.got.size(), before);
    central->close();
}

TEST_F(history_saves, the_edition_name_and_the_controllers_connection) {
    load();
    bat::data_manager::connection* central =
        bat::data_manager::connection::create(&requests, "central");
    host.central_link = central;
    // Set directly on the book, which does not mark the history as changed. The new name waits for
    // the next write, which a changed position causes.
    b->edition = std::string(32, 'e');
    wait_ms(5000);
    EXPECT_TRUE(writes("history.hcl").empty()); // a new edition alone writes nothing
    b->set_last_position(*at("c4", 0));
    wait_ms(5000);
    ASSERT_EQ(writes("history.hcl").size(), 1u);
    EXPECT_EQ(requests.got.back().from, central);
    // The name went into the stored edition item, which is still the first of the list.
    EXPECT_EQ(text_of(*hcl_items(writes("history.hcl")[0])[0], "id"), std::string(32, 'e'));

    // No name: the stored edition item stays as it is.
    b->edition.clear();
    b->set_last_position(*at("c4", 1));
    wait_ms(5000);
    EXPECT_EQ(text_of(*hcl_items(writes("history.hcl")[1])[0], "id"), std::string(32, 'e'));
    // The host's link is cleared before the connection is closed, so the book does not find a
    // closed one there. With no link it sends through its own connection, as the last check of
    // this step shows.
    host.central_link = nullptr;
    central->close();
    b->set_last_position(*at("c4", 2));
    wait_ms(5000);
    EXPECT_EQ(requests.got.back().from, b->connection);

    // Without a stored edition item, one is made.
    b->history = {last("c4", 2)};
    b->edition = "default";
    b->set_last_position(*at("c4", 3));
    wait_ms(5000);
    const auto written = hcl_items(writes("history.hcl").back());
    // The new edition item is added behind the position. Its own id stays empty; the name is in
    // its value "id", the same place it is read from on loading.
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1]->type, "edition");
    EXPECT_TRUE(written[1]->id.empty());
    EXPECT_EQ(text_of(*written[1], "id"), "default");
}

TEST_F(book_files, notes_are_made_changed_moved_and_removed) {
    open();
    missing("history.hcl");
    missing("notes.hcl");
    missing("bookmarks.hcl");
    finish_edition();

    b->add_note("c1", *at("c1", 2), passage("a passage"), "my note");
    // The same passage at the same position may be noted twice; the two notes are told apart by
    // their ids alone.
    b->add_note("c1", *at("c1", 2), passage("a passage"), "again");
    ASSERT_EQ(b->notes.size(), 2u);
    EXPECT_NE(b->notes[0]->id, b->notes[1]->id);
    EXPECT_EQ(b->notes[0]->id.size(), 32u);
    ASSERT_EQ(writes("notes.hcl").size(), 2u);
    // Each write holds the complete list and not just the latest note, so the second one has both.
    const auto stored = hcl_items(writes("notes.hcl")[1]);
    ASSERT_EQ(stored.size(), 2u);
    const hicl::item& n = *stored[0];
    EXPECT_EQ(n.type, "note");
    EXPECT_FALSE(n.created.is_not_a_date_time());
    EXPECT_EQ(text_of(n, "item_id"), "c1");
    EXPECT_EQ(text_of(n, "tag_offset_start"), "123");
    EXPECT_EQ(text_of(n, "char_cnt_start"), "7");
    EXPECT_EQ(text_of(n, "tag_offset_end"), "130");
    EXPECT_EQ(text_of(n, "char_cnt_end"), "2");
    EXPECT_EQ(text_of(n, "quote"), "a passage");
    EXPECT_EQ(text_of(n, "note"), "my note");
    // Only the note's text carries a time of change, since it can be edited later; the quote is
    // stored without one.
    EXPECT_FALSE(n.values.at("note").modified.is_not_a_date_time());
    EXPECT_TRUE(n.values.at("quote").modified.is_not_a_date_time());
    // The position is kept as a list of positions, so that further ones can be added for other
    // page layouts. A new note starts with one.
    ASSERT_TRUE(n.values.at("position").nested());
    EXPECT_EQ(n.values.at("position").nested()->size(), 1u);

    const std::string id = b->notes[0]->id;
    // None of these four calls changes anything, an equal text and three unknown ids, so none may
    // send a write.
    b->set_note_text(id, "my note");
    b->set_note_text("unknown", "x");
    b->set_note_position("unknown", *at("c1", 5));
    b->remove_note("unknown");
    EXPECT_EQ(writes("notes.hcl").size(), 2u);
    b->set_note_text(id, "changed");
    EXPECT_EQ(writes("notes.hcl").size(), 3u);

    b->set_note_position(id, *at("c1", 2)); // the one it has
    EXPECT_EQ(writes("notes.hcl").size(), 3u);
    b->set_note_position(id, *at("c1", 2, 1000, 150));
    // The zoom of 150 is new to the note and is added as a second position with one write.
    // Repeating it finds it in the list already, so the count of writes rises by one, not two.
    b->set_note_position(id, *at("c1", 2, 1000, 150));
    EXPECT_EQ(writes("notes.hcl").size(), 4u);
    EXPECT_EQ(b->notes[0]->values.at("position").nested()->size(), 2u);
    // A stored value of the wrong kind must not stop the note from being moved: it is replaced by
    // a fresh list holding just the new position.
    b->notes[0]->values["position"] = hicl::item::value("not a list");
    b->set_note_position(id, *at("c1", 2));
    EXPECT_EQ(b->notes[0]->values.at("position").nested()->size(), 1u);

    b->remove_note(b->notes[1]->id);
    b->remove_note(id);
    EXPECT_TRUE(hcl_items(writes("notes.hcl").back()).empty());
    // An emptied list is still written as a collection without items. An empty text could not be
    // read back as a list.
    EXPECT_NE(writes("notes.hcl").back().find("collection"), std::string::npos);
}

TEST_F(book_files, bookmarks_are_found_at_other_volumes_labelled_and_removed) {
    open();
    missing("history.hcl");
    missing("notes.hcl");
    missing("bookmarks.hcl");
    finish_edition();
    const int before = updates;

    // Values handed in by the caller are stored with the bookmark, their media type and creation
    // time included. The exception is "position": the text given here gives way to the list made
    // from the position argument.
    hicl::item::values_type values;
    hicl::item::value colour("#ff0000");
    colour.mime = "text/css";
    colour.created = hicl::time(boost::gregorian::date(2024, 1, 2));
    values["colour"] = colour;
    values["position"] = hicl::item::value("replaced");
    // Page 10 of 1000-volume pages is page 4 of 2000-volume pages.
    b->add_bookmark(*at("c1", 10, 1000), values);
    host.drain();
    EXPECT_EQ(updates, before + 1);
    ASSERT_EQ(writes("bookmarks.hcl").size(), 1u);
    const auto stored = hcl_items(writes("bookmarks.hcl")[0]);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->type, "bookmark");
    EXPECT_EQ(stored[0]->values.at("colour").mime, "text/css");
    EXPECT_EQ(stored[0]->values.at("colour").created, colour.created);
    EXPECT_EQ(stored[0]->values.at("position").nested()->size(), 1u);

    const std::string id = b->bookmarks[0]->id;
    EXPECT_EQ(b->find_bookmark(*at("c1", 4, 2000)), b->bookmarks[0]);
    // The zoom plays no part in finding a bookmark; the item and the page, converted to the
    // bookmark's volume, decide.
    EXPECT_EQ(b->find_bookmark(*at("c1", 10, 1000, 200)), b->bookmarks[0]);
    EXPECT_EQ(b->find_bookmark(*at("c1", 5, 2000)), nullptr);
    EXPECT_EQ(b->find_bookmark(*at("c2", 10, 1000)), nullptr);
    // An item without any position values matches nothing and gives null.
    EXPECT_EQ(b->find_bookmark(hicl::item()), nullptr);

    b->set_bookmark_label(id, "whales");
    b->set_bookmark_label(id, "whales");
    b->set_bookmark_label("unknown", "x");
    b->remove_bookmark("unknown");
    host.drain();
    // Labels are stored without reporting the book updated; adding and removing a bookmark each
    // report it once.
    EXPECT_EQ(updates, before + 1);
    ASSERT_EQ(writes("bookmarks.hcl").size(), 3u);
    EXPECT_EQ(text_of(*hcl_items(writes("bookmarks.hcl")[2])[0], "label"), "whales");
    EXPECT_FALSE(b->bookmarks[0]->values.at("label").modified.is_not_a_date_time());

    b->remove_bookmark(id);
    host.drain();
    EXPECT_EQ(updates, before + 2);
    EXPECT_TRUE(hcl_items(writes("bookmarks.hcl").back()).empty());
}

} // namespace
