// The publication frame: where it takes the document file from, the
// download's reply, the loading status and the error line.
#include "reading/frames/publication.h"
#include "reading/tests/reading_stage.h"

#include "documents/book/host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using reading_test::stage;
using vqm::frame::publication;
using status = bat::data_manager::reply_status;
namespace fs = std::filesystem;

// Fixture on top of the reading stage that builds the frame directly, with the item path and the
// local copy chosen apart. A held request lets a test stop between the download's request and its
// reply.
struct publication_frame : stage {
    // Returns a frame that the fixture's list `frames` also holds. To destroy it, a test has to
    // clear the list and let go of the returned pointer as well.
    std::shared_ptr<publication> open_item(const bat::item_path& item, const std::string& local,
                                           const std::string& title = "") {
        publication::params p;
        p.item_path = item;
        p.local_path = local;
        p.title = title;
        auto f =
            std::make_shared<publication>(recorder(), nullptr, controller.get(), "$$doc_frame$$_7",
                                          "document_frame", layout, document_box, p);
        frames.push_back(f);
        return f;
    }
    // Copies the requests with this tag in the order they were recorded. They add up over the
    // whole test unless `data->seen` is cleared, so a loop has to clear it before counting.
    std::vector<bat::data_manager::request> seen(const std::string& tag) const {
        std::vector<bat::data_manager::request> out;
        for (const auto& r : data->seen)
            if (r.tag == tag)
                out.push_back(r);
        return out;
    }
    // `name` may hold directories, which are made as needed, and a copy left from before is
    // overwritten.
    std::string copy_of_book(const std::string& name) {
        const fs::path to = dir / name;
        fs::create_directories(to.parent_path());
        fs::copy_file(reading_test::fixture_book(), to, fs::copy_options::overwrite_existing);
        return to.string();
    }
    // The reply is addressed to the name that open_item gives its frames; the two have to stay
    // equal.
    static bat::data_manager::reply reply(std::int32_t s, const std::string& path) {
        bat::data_manager::reply r("$$doc_frame$$_7", bat::data_manager::reply_type::path, s);
        r.path = path;
        return r;
    }
};

TEST_F(publication_frame, TheFileComesFromTheItemPathTheLocalCopyOrARequest) {
    const std::string local = copy_of_book("store/0123456789abcdef0123456789abcdef");
    struct source_case {
        const char* name;
        bat::item_path item;
        std::string local;
        std::string opened; // empty: a request is sent
    };
    // The three cases set the order of choice: a file on this computer wins over a local copy, a
    // local copy wins over the server, and a request is what remains when the copy's path names no
    // file.
    const std::vector<source_case> cases = {
        {"a local file even with a local copy", bat::item_path(reading_test::fixture_book(), 0),
         local, reading_test::fixture_book()},
        {"a server file with its local copy", bat::item_path("/doc/0123/public/book.epub", 1),
         local, local},
        {"a server file without a local copy", bat::item_path("/doc/0123/public/book.epub", 1),
         (dir / "store" / "missing").string(), ""},
    };
    for (const source_case& c : cases) {
        SCOPED_TRACE(c.name);
        data->seen.clear();
        // With the answer held back, the third case is looked at while the frame is still waiting,
        // so the missing document and the single request can both be checked.
        data->hold_tags = {"read_file"};
        auto f = open_item(c.item, c.local);
        drain();
        const auto requests = seen("read_file");
        if (c.opened.empty()) {
            EXPECT_FALSE(f->document);
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].user_id, "$$doc_frame$$_7");
            EXPECT_EQ(requests[0].path.kind, bat::data_manager::request_path::server);
            EXPECT_EQ(requests[0].path.path, "/doc/0123/public/book.epub");
        } else {
            EXPECT_TRUE(requests.empty());
            EXPECT_EQ(f->file_path, c.opened);
            EXPECT_TRUE(f->document);
        }
        // Both owners of the frame go before the queue is drained, and the held request is dropped
        // last, so nothing of one case reaches the next.
        frames.clear();
        f.reset();
        drain();
        data->held.clear();
    }
}

TEST_F(publication_frame, ADownloadedFileIsCopiedAndItsCacheCleared) {
    data->hold_tags = {"read_file"};
    const std::string target = (dir / "store" / "0123").string();
    // Just the directory is made here. The file found at `target` later can therefore come from
    // nowhere but the downloaded path in the reply.
    fs::create_directories(dir / "store");
    auto f = open_item(bat::item_path("/doc/0123/public/book.epub", 1), target);
    drain();
    const std::string downloaded = copy_of_book("net/book.epub");
    data->hold_tags.clear(); // the book's own files are read as usual
    ASSERT_TRUE(data->answer("read_file", reply(status::ok, downloaded)));
    drain();
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(f->file_path, target);
    // Once the copy is made, the server path is cleared from the cache under a user id of its own
    // and without a callback, so the frame does not wait for an answer.
    const auto cleanup = seen("clear_file_cache");
    ASSERT_EQ(cleanup.size(), 1u);
    EXPECT_EQ(cleanup[0].user_id, "publication_cache_cleanup");
    EXPECT_EQ(cleanup[0].path.kind, bat::data_manager::request_path::server);
    EXPECT_EQ(cleanup[0].path.path, "/doc/0123/public/book.epub");
    EXPECT_FALSE(cleanup[0].callback);
    EXPECT_TRUE(loaded(f));
}

TEST_F(publication_frame, AFailedDownloadShowsThatTheDocumentCouldNotBeOpened) {
    for (std::int32_t s :
         {status::refused, status::failed, status::not_authorized, status::offline}) {
        // Four different statuses have to end in the same message. The "&" in the title also shows
        // that the title is escaped before it goes into the page.
        SCOPED_TRACE(s);
        data->hold_tags = {"read_file"};
        auto f = open_item(bat::item_path("/doc/0123/public/book.epub", 1), "", "Moby & co");
        drain();
        ASSERT_TRUE(data->answer("read_file", reply(s, "")));
        drain();
        EXPECT_FALSE(f->document);
        EXPECT_TRUE(shows(f, "text_error"));
        EXPECT_NE(page_of(f, "text_error").find("Moby &amp; co could not be opened."),
                  std::string::npos);
        // Goes well past the 400 ms after which the loading status would appear: a failure must
        // also call off a status that is not shown yet.
        advance(1000);
        EXPECT_FALSE(shows(f, "text_status"));
        frames.clear();
    }
}

// A download the server gave no answer to (it went away while the program
// runs) tells what a program started offline tells: the document is not on
// this computer and the server cannot be reached now.
TEST_F(publication_frame, ADownloadTheServerDidNotAnswerSaysTheServerCannotBeReached) {
    data->hold_tags = {"read_file"};
    auto f = open_item(bat::item_path("/doc/0123/public/book.epub", 1), "", "The Waste Land");
    drain();
    // The status is the same `failed` as in the test above; the cause's kind alone selects the
    // other message.
    auto unanswered = reply(status::failed, "");
    unanswered.cause.kind = tb::ft::failure_kind::unreachable;
    ASSERT_TRUE(data->answer("read_file", unanswered));
    drain();
    EXPECT_FALSE(f->document);
    // The expected sentence comes from the function that words it, so a new wording there does not
    // break this test.
    const std::string said = vqm::doc::not_on_this_computer(&data->store(), "The Waste Land");
    EXPECT_NE(page_of(f, "text_error").find(said), std::string::npos) << page_of(f, "text_error");
    EXPECT_EQ(page_of(f, "text_error").find("could not be opened"), std::string::npos);
}

// A reply whose copy cannot be made (the cached file went meanwhile) names
// the document in the error line instead of loading for good.
TEST_F(publication_frame, ACopyThatFailsShowsTheFileError) {
    data->hold_tags = {"read_file"};
    fs::create_directories(dir / "store");
    auto f = open_item(bat::item_path("/doc/0123/public/book.epub", 1),
                       (dir / "store" / "0123").string());
    drain();
    // Lets the loading status appear first, so that the checks below prove it is taken away and
    // not merely that it was never shown.
    advance(400);
    EXPECT_TRUE(shows(f, "text_status"));
    // The reply says ok but names a file that was never created, which makes the copy fail after a
    // successful download.
    const std::string gone = (dir / "net" / "gone.epub").string();
    ASSERT_TRUE(data->answer("read_file", reply(status::ok, gone)));
    drain();
    EXPECT_FALSE(f->document);
    EXPECT_FALSE(f->status);
    EXPECT_FALSE(shows(f, "text_status"));
    EXPECT_TRUE(shows(f, "text_error"));
    // No title was given, so the message falls back to the item path, while the log names the path
    // that could not be copied.
    EXPECT_NE(page_of(f, "text_error").find("/doc/0123/public/book.epub cannot be read."),
              std::string::npos);
    EXPECT_NE(log().find("vqm::frame::publication::on_read_document: "), std::string::npos);
    EXPECT_NE(log().find(" rpath=" + gone), std::string::npos);
    // The cache is left alone when the copy fails; clearing it belongs to the successful path.
    EXPECT_TRUE(seen("clear_file_cache").empty());
}

TEST_F(publication_frame, EachCompileErrorHasItsKey) {
    // Codes 3, 6 and -1 share the general key, so a number without a key of its own still gets a
    // message.
    const std::vector<std::pair<std::int32_t, std::string>> table = {
        {0, "doc::book::error_unknown_mime_type"},
        {1, "doc::book::error_invalid_format"},
        {2, "doc::book::error_file_error"},
        {3, "doc::book::error_failed"},
        {4, "doc::book::error_too_many_items"},
        {5, "doc::book::error_too_large"},
        {6, "doc::book::error_failed"},
        {-1, "doc::book::error_failed"},
    };
    for (const auto& [code, key] : table)
        EXPECT_EQ(publication::error_key(static_cast<vqm::doc::book::book_error>(code)), key)
            << code;
}

TEST_F(publication_frame, AFileThatIsNoEpubOrIsNotThereSaysWhich) {
    const fs::path text = dir / "notes.txt";
    {
        std::ofstream out(text);
        out << "plain text, no book";
    }
    const struct {
        fs::path file;
        const char* said;
    } rows[] = {{text, " is not an EPUB book."}, {dir / "gone.epub", " cannot be found."}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        auto f = open(r.file.string());
        // The error may come some turns of the queue after open returns, so the test waits for it
        // instead of draining once.
        ASSERT_TRUE(run_until([&] { return shows(f, "text_error"); }));
        EXPECT_NE(page_of(f, "text_error").find(r.file.string() + r.said), std::string::npos)
            << page_of(f, "text_error");
        // The frame holds only the error: the next document opened replaces it.
        EXPECT_TRUE(f->open_failed);
        EXPECT_FALSE(f->package_ready);
        EXPECT_FALSE(pvs_box());
        EXPECT_FALSE(f->find_child("book_page"));
        frames.clear();
        drain();
    }
}

TEST_F(publication_frame, TheLoadingStatusWaitsFourHundredMilliseconds) {
    // Ready in time: no status ever.
    auto f = open(reading_test::fixture_book());
    ASSERT_TRUE(loaded(f));
    advance(400);
    EXPECT_FALSE(f->status);
    EXPECT_FALSE(shows(f, "text_status"));
    frames.clear();
    f.reset();
    drain();

    // Still waiting: the status names the file.
    data->hold_tags = {"read_file"};
    f = open_item(bat::item_path("/doc/0123/public/file.epub", 1), "");
    drain();
    // Steps to 399 ms and then one more, which pins the delay from both sides: nothing before 400
    // ms, the status exactly at it.
    advance(399);
    EXPECT_FALSE(shows(f, "text_status"));
    advance(1);
    EXPECT_TRUE(shows(f, "text_status"));
    // Without a title the status takes the last part of the path, "file.epub" from
    // "/doc/0123/public/file.epub". The angle brackets in the search make it match the element's
    // whole text.
    EXPECT_NE(page_of(f, "text_status").find(">Opening file.epub...<"), std::string::npos);
    ASSERT_TRUE(data->answer("read_file", reply(status::failed, "")));
    drain();
    EXPECT_FALSE(shows(f, "text_status"));
    EXPECT_FALSE(f->status);
}

TEST_F(publication_frame, TheMainWindowMakesReadingFramesThroughTheRegisteredMaker) {
    vqm::frame::publication_params p;
    p.place = {"$$doc_frame$$_9", "document_frame", controller.get(), recorder(),
               nullptr,           layout,           document_box};
    p.item_path = bat::item_path(reading_test::fixture_book(), 0);
    const auto make = [&] { return vqm::frame::publication_registry::make(p); };
    // Nothing is made before a maker is registered. This holds as long as no earlier test leaves
    // one in the registry.
    EXPECT_FALSE(make());
    publication::register_factory();
    auto made = make();
    // The registry is emptied before the first ASSERT, since a failing ASSERT leaves the test at
    // once and would keep the maker for the tests after it.
    vqm::frame::publication_registry::set({});
    auto* f = dynamic_cast<publication*>(made.get());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->name, "$$doc_frame$$_9");
    EXPECT_EQ(f->file_path, reading_test::fixture_book());
    EXPECT_TRUE(f->notes_allowed);
}

} // namespace
