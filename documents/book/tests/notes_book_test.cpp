// The notes book: chapters from the notes files of the library's documents,
// the rendering of a note, and the front cover picture kept in the edition.
// The files are the anonymous account's own, stored and read back for real.
#include "documents/book/notes_book.h"

#include "core/itemtree/item_file.h"
#include "core/net/url_text.h"
#include "core/text/string_table.h"
#include "core/xml/dom_parser.h"
#include "core/xml/namespaces.h"
#include "cover_fixture.h"
#include "documents/book/cover_files.h"
#include "documents/epub/toc_entries.h"
#include "host_fixture.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace pt = boost::posix_time;
using vqm::doc::notes_book;
using names = std::vector<std::string>;
using status = bat::data_manager::reply_status;

// The expected markup joins the parts of a note's box with this character, so the comparisons
// depend on it exactly.
const std::string tab = "\t";

// The process's time zone for a while.
struct time_zone {
    // The body runs after the members are constructed, so TZ already holds `zone` when tzset reads
    // it.
    explicit time_zone(const char* zone) : setting("TZ", zone) { ::tzset(); }

    // Destroyed last: the zone is read again once TZ is back.
    struct reread {
        ~reread() { ::tzset(); }
    } after;
    // This has to stay declared below `after`. Members are destroyed in reverse order, and with
    // the two swapped tzset would read the test's zone once more, before the old one is back.
    test_fixtures::scoped_env setting;
};

// Fills the shared string table for the life of the object by building its XML form and loading
// that through the real reader. The destructor clears the table and does not bring back earlier
// content, so two of these must not overlap.
struct string_table_use {
    explicit string_table_use(std::initializer_list<std::pair<const char*, const char*>> strings) {
        std::string text = "<strings xmlns=\"" + rsd_namespace + "\">";
        for (const auto& [id, value] : strings) {
            std::string escaped;
            // Values are escaped because they may hold markup: "<h1>%s</h1>" would otherwise load
            // as an element and not as text. Ids go in as they stand and must hold no markup
            // characters.
            jj::xml::escape_text(value, escaped);
            text += "<string id=\"" + std::string(id) + "\">" + escaped + "</string>";
        }
        std::istringstream in(text + "</strings>");
        // EXPECT is used because a fatal gtest assertion cannot be used in a constructor.
        EXPECT_TRUE(vqm::string_table::load(in));
    }
    ~string_table_use() { vqm::string_table::clear(); }
    // A copy would clear the table at its own end, while the first object still needs it.
    string_table_use(const string_table_use&) = delete;
    string_table_use& operator=(const string_table_use&) = delete;
};

// Builds a library entry. The item's own id differs from its "docid" value, so a chapter named
// after the wrong one of them would show. Without a title the value is absent, not empty.
hicl::item_pointer document(const std::string& docid, std::optional<std::string> title) {
    auto d = std::make_shared<hicl::item>("document", "entry_" + docid);
    d->values["docid"] = hicl::item::value(docid);
    if (title)
        d->values["title"] = hicl::item::value(*title);
    return d;
}

// Builds a note item. The created time belongs to the item, but the modified time belongs to its
// "note" value, so a note without text has no modified time whatever is passed. The default
// ptime() is not_a_date_time, which stands for a time that was never set.
hicl::item_pointer note(const std::string& id, std::optional<std::string> text,
                        const std::string& quote, pt::ptime created = pt::ptime(),
                        pt::ptime modified = pt::ptime()) {
    auto n = std::make_shared<hicl::item>("note", id);
    n->created = created;
    if (text) {
        // The value is assigned first, because assigning it afterwards would replace the modified
        // time along with the text.
        n->values["note"] = hicl::item::value(*text);
        n->values["note"].modified = modified;
    }
    n->values["quote"] = hicl::item::value(quote);
    return n;
}

// A ptime carries no zone of its own; the tests give these fields as UTC and expect the rendering
// to shift them.
pt::ptime utc(int y, int mo, int d, int h, int mi, int s) {
    return pt::ptime(boost::gregorian::date(y, mo, d), pt::time_duration(h, mi, s));
}

// Reads the text into a tree. `error` is overwritten on success too, so callers compare it with ""
// and check the root for null before using it.
std::shared_ptr<jj::xml::dom> parse(const std::string& text, std::string& error) {
    std::istringstream in(text);
    jj::xml::dom_parser<std::istream, jj::xml::dom> parser(in, true, true);
    auto root = parser.parse();
    error = parser.error;
    return root;
}

// Gives the first attribute of that name. The "(none)" result keeps a missing attribute apart from
// an empty one in a failed comparison.
std::string attribute_of(const jj::xml::dom& node, const std::string& name) {
    for (const auto& a : *node.attributes())
        if (a.name == name)
            return a.value;
    return "(none)";
}

// Runs a real notes book against a test host. A test stores notes files through `seed`, a
// connection separate from the book's, then calls open() and looks at the book's package or at the
// edition file read back from storage. After a change to an open book it calls settle() before
// looking again.
struct notes : ::testing::Test {
    ~notes() override {
        // The book goes first, since it holds a pointer to the host and its callbacks write to
        // this fixture. The connection is closed next, and the host is drained while it and the
        // other members still exist.
        b.reset();
        if (seed)
            std::exchange(seed, nullptr)->close();
        host.drain();
    }

    // Sends `r` on the test's own connection and waits for its answer.
    bat::data_manager::reply call(bat::data_manager::request r) {
        std::optional<bat::data_manager::reply> got;
        // The callback has to be in place before the request is sent, and it fills a local that
        // the pumping below waits on.
        r.callback = [&got](const bat::data_manager::reply& a) { got = a; };
        seed->send(r);
        EXPECT_TRUE(host.pump_until([&] { return got.has_value(); }));
        // When no answer came, the failure is already recorded and an empty reply stands in, so
        // that an empty optional is not read.
        return got.value_or(bat::data_manager::reply("", 0, 0));
    }
    void store(const std::string& path, const std::string& text) {
        using p = bat::data_manager::request_path;
        bat::data_manager::request w(p{p::server, path}, "test", "write_file", nullptr);
        w.params["local_text"] = text;
        // A failed ASSERT leaves only this helper; the calling test goes on with the failure
        // recorded.
        ASSERT_EQ(call(w).status, status::ok) << path;
    }
    // A stored file's text; nothing when it cannot be read.
    std::optional<std::string> stored(const std::string& path) {
        using p = bat::data_manager::request_path;
        const auto r =
            call(bat::data_manager::request(p{p::server, path}, "test", "read_file", nullptr));
        if (r.status != status::ok)
            return std::nullopt;
        // The reply names a file and does not carry the text. It is opened as binary so that the
        // bytes come back unchanged.
        std::ifstream in(r.path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string notes_file(const std::string& docid) {
        // The file name is appended without a separator, so the "private" path must end with one.
        return host.manager->store().get_doc_paths(docid)["private"] + "notes.hcl";
    }
    // An empty collection still writes a file. That is how tests tell a document whose notes file
    // has no items from one that has no file.
    void store_notes(const std::string& docid, const hicl::collection& items) {
        store(notes_file(docid), book_test::hcl_text(items));
    }

    // Opens a notes book and waits until it has loaded, its cover set.
    void open(const hicl::collection& documents, const std::string& cover = std::string()) {
        b.reset();
        // The old book is gone and its pending work is drained before `updates` is set to 0; a
        // late callback would otherwise count for the new book.
        host.drain();
        updates = 0;
        struct vqm::doc::book::callbacks cb;
        cb.on_updated = [this] { ++updates; };
        cb.on_package = [this] { ++packages; };
        struct notes_book::init_info info;
        info.documents = documents;
        info.user_name = "Reader";
        info.cover_image = cover;
        b = std::make_unique<notes_book>(&host, cb, info);
        settle();
    }
    // Waits until the book has nothing under way: no uploader, no resolver and no queued cover
    // change. `updates` is set back only in open(), so after a later change its condition already
    // holds, and the change must show in the other three by the time this is called.
    void settle() {
        ASSERT_TRUE(host.pump_until([&] {
            return updates >= 2 && !b->uploader && !b->resolver && b->cover_changes.empty();
        }));
        host.drain();
    }
    // The edition has a folder of its own, named by `edition`, below the document's private path.
    // The book must be open.
    std::string edition_file() {
        return b->paths.at("private") + "edition/" + b->edition + "/edition.hcl";
    }
    // Reads the file anew on each call, so it shows what was saved and not what the book holds in
    // memory. A file that cannot be read gives the same empty collection as one without items.
    hicl::collection stored_edition() {
        const auto text = stored(edition_file());
        return text ? book_test::hcl_items(*text) : hicl::collection();
    }

    // The host is declared first because `seed` is created from its manager and the book points to
    // it; both have to go before it does.
    book_test::test_host host;
    bat::data_manager::connection* seed =
        bat::data_manager::connection::create(host.manager.get(), "seed");
    std::unique_ptr<notes_book> b;
    int updates = 0;
    // Unlike `updates`, this count is not set back by open(); a test that opens several books does
    // that itself.
    int packages = 0;
    quarlo_test::temp_folder pictures{"notes_pictures"};
};

// Checks that the manifest, the spine and the table of contents all list the same chapters in the
// same order, and that a document without notes gives no chapter.
TEST_F(notes, one_chapter_per_document_with_notes_in_library_order) {
    const std::string a(32, 'a'), bb(32, 'b'), c(32, 'c'), d(32, 'd');
    struct library_case {
        const char* name;
        hicl::collection documents;
        names chapters;
        names titles;
    };
    store_notes(bb, {note("n1", std::string("first"), "q1"), note("n2", std::string("x"), "q2")});
    store_notes(c, {});
    store_notes(d, {note("n3", std::string("third"), "q3")});
    // In the first case `a` has no notes file and `c` has one without items, so only `bb` becomes
    // a chapter. In the second, `d` comes before `bb` as in the library, against the order of
    // their ids, and its missing title shows as "****".
    const std::vector<library_case> cases = {
        {"notes_only_in_the_second",
         {document(a, std::string("A")), document(bb, std::string("B")),
          document(c, std::string("C"))},
         {bb},
         {"B"}},
        {"library_order_and_a_missing_title",
         {document(d, std::nullopt), document(bb, std::string("B"))},
         {d, bb},
         {"****", "B"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The capture starts before the book is opened, so that it holds the lines logged while
        // the notes load.
        quarlo_test::log_capture log;
        open(c.documents);
        const auto& p = b->package;
        names manifest, titles, spine;
        for (const auto& item : p.manifest) {
            manifest.push_back(item.id);
            titles.push_back(item.title);
            EXPECT_EQ(item.media_type, "text/xhtml");
            EXPECT_FALSE(item.is_file);
        }
        for (const auto& ref : p.spine) {
            spine.push_back(ref.idref);
            EXPECT_TRUE(ref.linear);
        }
        EXPECT_EQ(manifest, c.chapters);
        EXPECT_EQ(spine, c.chapters);
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(b->notes_by_document.size(), c.chapters.size());
        // The table of contents: one entry per chapter, with its title,
        // leading to the document.
        EXPECT_EQ(vqm::doc::count_toc_entries(p), c.chapters.size());
        std::string error;
        const auto nav = parse(p.nav.document, error);
        EXPECT_EQ(error, "");
        ASSERT_TRUE(nav);
        const auto links = nav->select_descendants("http://www.w3.org/1999/xhtml:a");
        ASSERT_EQ(links.size(), c.chapters.size());
        for (std::size_t i = 0; i < links.size(); ++i) {
            // The parser has already turned "&amp;" back into "&", so the plain form is compared
            // here.
            EXPECT_EQ(attribute_of(*links[i], "href"), "#event?act_=goto&id_=" + c.chapters[i]);
            EXPECT_EQ(links[i]->text(), c.titles[i]);
        }
        EXPECT_EQ(p.nav.toc_id, "toc-auto");
        EXPECT_FALSE(p.nav.is_file);
        EXPECT_EQ(p.identifier_scheme, "quarlo");
        EXPECT_EQ(p.identifier, "B59BE4E19C304732752800B8B30C0F23");
        EXPECT_EQ(b->get_title(), "Notes");
        EXPECT_EQ(b->get_author(), "Reader");
        EXPECT_EQ(b->get_type(), "notes");
        EXPECT_EQ(p.base_folder, host.manager->store().store_folder());
        // Opening a book reports its package once, however many chapters it has. The count is then
        // cleared for the next case.
        EXPECT_EQ(packages, 1);
        packages = 0;
        // Only the first case has `bb` as its first chapter, so the log line is looked for there
        // alone.
        if (c.chapters.front() == bb) {
            EXPECT_TRUE(log.has_line("INFO", "quarlo:vqm::doc::notes_book::on_load_notes: ***** "));
        }
    }
}

// Both ways of having no notes are covered: `e` has a file without items and `f` has no file. The
// book still gets one manifest item and one spine entry, but no table of contents.
TEST_F(notes, without_notes_the_book_is_one_empty_page) {
    const std::string e(32, 'e'), f(32, 'f');
    store_notes(e, {});
    struct empty_case {
        const char* name;
        hicl::collection documents;
        bool refused;
    };
    const std::vector<empty_case> cases = {
        {"empty_library", {}, false},
        {"notes_files_without_items",
         {document(e, std::string("E")), document(f, std::string("F"))},
         false},
        {"an_id_that_is_no_folder", {document("../" + e, std::string("Out"))}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quarlo_test::log_capture log;
        open(c.documents);
        const auto& p = b->package;
        ASSERT_EQ(p.manifest.size(), 1u);
        EXPECT_EQ(p.manifest[0].id, "1");
        EXPECT_EQ(p.manifest[0].href,
                  notes_book::page_head() + "No notes found..." + notes_book::page_tail);
        ASSERT_EQ(p.spine.size(), 1u);
        EXPECT_EQ(p.spine[0].idref, "1");
        EXPECT_TRUE(p.nav.document.empty());
        // The book has a 32-character id of its own even when the library is empty.
        EXPECT_EQ(b->docid.size(), 32u);
        // Comparing with `refused` checks both directions: the error must appear for the id with
        // "../" and must not appear in the other cases.
        EXPECT_EQ(log.has_error("vqm::doc::notes_book::request_notes: not a document id: ../"),
                  c.refused);
    }
}

TEST_F(notes, a_note_renders_with_its_text_local_time_quote_and_link) {
    // "EST5" is five hours behind UTC and has no daylight saving, so dates in January and June
    // shift by the same amount.
    const time_zone eastern("EST5");
    const std::string box_end = "</a></div>" + tab + "</div></div>";
    // Builds the markup expected for one note. The arguments are inserted as given, so a case with
    // special characters passes them already escaped, as with "n&quot;5".
    auto text_time_quote = [&](const std::string& text, const std::string& time,
                               const std::string& quote, const std::string& id,
                               const std::string& label = std::string()) {
        return "<div class=\"notes_item_box\">" + tab + "<div class=\"notes_item_text\">" + text +
               "</div>" + tab + "<div class=\"notes_item_time\">" + time + "</div>" + tab +
               "<div class=\"notes_item_quote\">" + quote + "</div>" + tab +
               "<div class=\"notes_action_box\"><div class=\"notes_action\">"
               "<a href=\"#event?act_=goto&amp;id_=" +
               id + "&amp;docid_=doc1\">" + label + box_end;
    };
    struct note_case {
        const char* name;
        hicl::item_pointer note;
        std::string expected;
    };
    // The modified time wins over the created one: 10:00 UTC on 2 January shows as 05:00. Without
    // it the created time is used, 12:30:15 becoming 07:30:15. A note without a "note" value shows
    // no time, although it has a created one. The 1969 time stays at 20:17:40, unshifted. A marker
    // such as "[bc:docid]" inside the user's text is not filled in.
    const std::vector<note_case> cases = {
        {"modified_time_in_local_time",
         note("n1", std::string("Mine"), "A passage", utc(2020, 1, 1, 0, 0, 0),
              utc(2020, 1, 2, 10, 0, 0)),
         text_time_quote("Mine", "2020-Jan-02 05:00:00", "A passage", "n1")},
        {"created_time_without_a_modified_one",
         note("n2", std::string("Mine"), "Q", utc(2021, 6, 1, 12, 30, 15)),
         text_time_quote("Mine", "2021-Jun-01 07:30:15", "Q", "n2")},
        {"no_note_value", note("n3", std::nullopt, "Only the quote", utc(2021, 6, 1, 12, 0, 0)),
         text_time_quote("", "", "Only the quote", "n3")},
        {"dated_1969_shown_in_utc",
         note("n4", std::string("Moon"), "Q", utc(1969, 7, 20, 20, 17, 40)),
         text_time_quote("Moon", "1969-Jul-20 20:17:40", "Q", "n4")},
        {"texts_are_escaped_and_shown_as_written",
         note("n\"5", std::string("a < b & [bc:docid]"), "\"quoted\"", utc(2021, 6, 1, 5, 0, 0)),
         text_time_quote("a &lt; b &amp; [bc:docid]", "2021-Jun-01 00:00:00", "&quot;quoted&quot;",
                         "n&quot;5")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(notes_book::render_note(*c.note, "doc1"), c.expected);
    }

    // UI texts fill the template's other markers; a template of the table
    // takes the default's place.
    {
        // The inner block ends this table before the next one is loaded. Only the link's label
        // differs from the earlier result, since without the table that label is empty.
        const string_table_use strings({{"menu:label:notes_goto", "Go to"}});
        EXPECT_EQ(notes_book::render_note(*cases[2].note, "doc1"),
                  text_time_quote("", "", "Only the quote", "n3", "Go to"));
    }
    // "[bc:hello]" is no field of a note, so it is looked up as the string "hello". The looked-up
    // text and the document's id are escaped like the note's own texts, "d<1" becoming "d&lt;1".
    const string_table_use strings(
        {{"content:note_template", "[bc:note]|[bc:hello]|[bc:docid]"}, {"hello", "Hi & bye"}});
    EXPECT_EQ(notes_book::render_note(*cases[0].note, "d<1"), "Mine|Hi &amp; bye|d&lt;1");
}

// Parsing the page shows that the title was escaped exactly once: unescaped it would break the
// markup, and escaped twice the heading's text would read "Tom &amp; Jerry".
TEST_F(notes, a_title_with_markup_characters_is_text_of_its_chapter) {
    const std::string a(32, 'a');
    const std::string title = "Tom & Jerry <1>";
    store_notes(a, {note("n1", std::string("one"), "q"), note("n2", std::nullopt, "r")});
    open({document(a, title)});
    ASSERT_EQ(b->package.manifest.size(), 1u);
    // This refers into the open book's package and must not be used after the second open() below,
    // which replaces the book.
    const std::string& page = b->package.manifest[0].href;
    std::string error;
    const auto root = parse(page, error);
    EXPECT_EQ(error, "") << page;
    ASSERT_TRUE(root);
    const auto divs = root->select_descendants("div");
    std::vector<std::string> headings, boxes;
    for (const auto& div : divs) {
        if (attribute_of(*div, "class") == "notes_book_chapter")
            headings.push_back(div->text());
        if (attribute_of(*div, "class") == "notes_item_box")
            boxes.push_back(div->text());
    }
    EXPECT_EQ(headings, names{title});
    // The note without text gets a box as well, because its quote is still worth showing.
    EXPECT_EQ(boxes.size(), 2u);
    const auto links = root->select_descendants("a");
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(attribute_of(*links[1], "href"), "#event?act_=goto&id_=n2&docid_=" + a);
    // The manifest keeps the title as plain text; only the page holds the escaped form.
    EXPECT_EQ(b->package.manifest[0].title, title);

    // The table's heading format gets the escaped title too.
    const string_table_use strings({{"content:notes_chapter", "<h1>%s</h1>"}});
    // The notes are still in storage, so opening the book again is enough to render the chapter
    // with the new format.
    open({document(a, title)});
    EXPECT_NE(b->package.manifest[0].href.find("<h1>Tom &amp; Jerry &lt;1&gt;</h1>"),
              std::string::npos);
}

// Adds one library document and a look at the front design that was saved, so that cover tests can
// compare stored results across books.
struct notes_cover : notes {
    // The front design of the stored edition; null when none.
    hicl::item_pointer stored_front() {
        return vqm::doc::used_design(stored_edition(), "front_cover");
    }
    std::string meta_of(const hicl::item& design) {
        const auto it = design.values.find("meta");
        return it == design.values.end() ? "(none)" : hicl::item::value::text(it->second);
    }

    // `library` is initialized from this id, so the id has to be declared first.
    const std::string docid = std::string(32, '7');
    hicl::collection library{document(docid, std::string("Book"))};
};

// Each open() makes a new book whose `upload_id` starts at 0, so the value tells how many uploads
// that book made. What it remembers of the picture comes from the stored design's "meta", a query
// with the picture's path and file time.
TEST_F(notes_cover, the_picture_is_set_once_and_again_only_when_it_changed) {
    store_notes(docid, {note("n1", std::string("one"), "q")});
    // The name needs escaping, and "%41" must not be read as "A".
    const std::string cover = book_test::write_picture(pictures.path / "my cover%41.png", 30, 20);
    open(library, cover);
    EXPECT_EQ(b->upload_id, 1u);
    const auto first = stored_front();
    ASSERT_TRUE(first);
    const std::string meta = meta_of(*first);
    // rfind with position 0 tests for a prefix only; the file time after it varies from run to
    // run.
    EXPECT_EQ(meta.rfind("?notes_image=" + url_escape(cover) + "&file_time=", 0), 0u) << meta;
    EXPECT_NE(meta.find("T"), std::string::npos) << meta;
    // Reading the query back must give the very path, with "%41" still three characters.
    EXPECT_EQ(parse_url_query(meta).at("notes_image"), cover);
    const std::string image = book_test::server_path_of(*first, "image");
    EXPECT_TRUE(stored(image).has_value());
    const auto* page = b->find_front_cover_item();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->media_type, "text/html");

    // The same picture: nothing is sent again.
    open(library, cover);
    EXPECT_EQ(b->upload_id, 0u);
    EXPECT_EQ(book_test::server_path_of(*stored_front(), "image"), image);

    // A changed picture is set again.
    fs::last_write_time(cover, fs::last_write_time(cover) + std::chrono::seconds(10));
    open(library, cover);
    EXPECT_EQ(b->upload_id, 1u);
    const auto changed = stored_front();
    EXPECT_NE(book_test::server_path_of(*changed, "image"), image);
    EXPECT_NE(meta_of(*changed), meta);

    // So is another picture, while the first still exists.
    const std::string other = book_test::write_picture(pictures.path / "other.png", 30, 20);
    open(library, other);
    EXPECT_EQ(b->upload_id, 1u);
    EXPECT_EQ(parse_url_query(meta_of(*stored_front())).at("notes_image"), other);
}

// A cover set through set_front_cover_html outranks the picture given on opening, and a path to no
// file leaves the stored design alone.
TEST_F(notes_cover, a_cover_the_user_chose_stays_and_a_missing_picture_changes_nothing) {
    store_notes(docid, {note("n1", std::string("one"), "q")});
    open(library);
    EXPECT_EQ(b->upload_id, 0u);
    b->set_front_cover_html("<p>mine</p>");
    settle();
    const auto chosen = stored_front();
    ASSERT_TRUE(chosen);

    open(library, book_test::write_picture(pictures.path / "cover.png", 30, 20));
    EXPECT_EQ(b->upload_id, 0u);
    open(library, (pictures.path / "absent.png").string());
    EXPECT_EQ(b->upload_id, 0u);
    // The whole design is compared as text, so a change to any of its stored values would show.
    EXPECT_EQ(book_test::hcl_text({stored_front()}), book_test::hcl_text({chosen}));
}

// Follows three resets: with the picture present, with the picture removed, and with no design
// left to remove.
TEST_F(notes_cover, a_reset_sets_the_picture_again_or_saves_the_edition_without_the_design) {
    store_notes(docid, {note("n1", std::string("one"), "q")});
    const std::string cover = book_test::write_picture(pictures.path / "cover.png", 30, 20);
    open(library, cover);
    const std::string first = book_test::server_path_of(*stored_front(), "image");

    b->reset_front_cover();
    settle();
    const auto again = stored_front();
    ASSERT_TRUE(again);
    EXPECT_NE(book_test::server_path_of(*again, "image"), first);
    // The new design took the place of the old one; the edition did not grow to two.
    EXPECT_EQ(b->edition_items.size(), 1u);

    // With the file gone the reset has nothing to set, so the edition is saved without a design.
    // That save accounts for the one step in `resolve_id`, and the last reset adds none.
    fs::remove(cover);
    const auto resolves = b->resolve_id;
    b->reset_front_cover();
    settle();
    EXPECT_TRUE(b->edition_items.empty());
    EXPECT_TRUE(stored_edition().empty());
    EXPECT_EQ(b->resolve_id, resolves + 1);
    // Nothing in use and nothing to set: the reset stops at once.
    b->reset_front_cover();
    settle();
    EXPECT_EQ(b->resolve_id, resolves + 1);
}

TEST_F(notes_cover, the_picture_is_checked_only_against_an_edition_that_was_read) {
    store_notes(docid, {note("n1", std::string("one"), "q")});
    open(library);
    b->set_front_cover_html("<p>mine</p>");
    settle();
    const auto chosen = stored_front();
    ASSERT_TRUE(chosen);
    // The same book stays open from here on and may have uploaded already, so later counts are
    // compared with this one and not with 0.
    const auto uploads = b->upload_id;

    // An update while the edition is being read again (as after a failed
    // read): the edition is not yet known to hold the user's cover.
    b->cover_done = false;
    b->init_info.cover_image = book_test::write_picture(pictures.path / "cover.png", 30, 20);
    b->edition_items.clear();
    // The host is not pumped between this call and the check, so the check meets an edition whose
    // reading has begun but not ended. It must leave `cover_done` false and queue nothing, or the
    // picture could replace a cover not yet read.
    b->load_edition(b->edition);
    b->check_notes_cover(nullptr);
    EXPECT_FALSE(b->cover_done);
    EXPECT_TRUE(b->cover_changes.empty());

    // Once read, the check finds the cover the user chose, and keeps it.
    ASSERT_TRUE(host.pump_until([&] { return b->cover_done && !b->resolver; }));
    settle();
    EXPECT_EQ(b->upload_id, uploads);
    EXPECT_EQ(book_test::hcl_text({stored_front()}), book_test::hcl_text({chosen}));
}

} // namespace
