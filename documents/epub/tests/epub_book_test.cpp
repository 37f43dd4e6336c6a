/*
 * Opens whole books through epub_book with a test host and a temporary cache, and checks what the
 * opener hears, what the book holds and when the unpacked copy is given back. Work finishes
 * asynchronously: a test creates the book, pumps the host until callbacks arrive as strings in an
 * opener, and then looks at the book. Where the cache's own thread matters, settle waits for it.
 * The cases run from books that fail to compile, through an installed package and shared unpacked
 * folders, to valid books of unusual shapes.
 */
#include "documents/epub/epub_book.h"

#include "book_fixture.h"
#include "core/net/digest.h"
#include "documents/book/tests/host_fixture.h"
#include "documents/epub/epub_compiler.h"
#include "storage_double.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using vqm::doc::book;
using vqm::doc::epub_book;
namespace fs = std::filesystem;

// What reached the opener, in order.
struct opener {
    // The callbacks keep a pointer to this opener, so it must outlive the book. The tests declare
    // the opener before the book, which destroys it after the book.
    struct book::callbacks callbacks() {
        struct book::callbacks cb;
        cb.on_error = [this](book::book_error e) {
            // Errors are recorded by their enum value, so the expected strings depend on the order
            // of book_error; "error 3" is book_error::failed.
            calls.push_back("error " + std::to_string(static_cast<int>(e)));
        };
        cb.on_updated = [this] { calls.push_back("updated"); };
        cb.on_package = [this] { calls.push_back("package"); };
        return cb;
    }
    std::vector<std::string> calls;
};

// Runs everything the cache has been asked to do so far.
void settle(bat::download_cache& cache) {
    // The posted task runs after the tasks queued before it, so its promise marks them as done.
    // Calling this from the cache's own thread would wait forever, and the wait also keeps the
    // captured promise alive.
    std::promise<void> done;
    cache.thread->post([&done] { done.set_value(); });
    done.get_future().wait();
}

// A cache that never hands out the book (as if the book went while the
// cache was still unpacking it) and passes releases on to the real cache.
struct held_storage : quarlo_test::silent_storage {
    explicit held_storage(std::shared_ptr<bat::storage> real) : cache(std::move(real)) {}
    void release(const bat::item_path& key) override {
        ++releases;
        cache->release(key);
    }
    std::shared_ptr<bat::storage> cache;
    // Atomic, so that a release may be counted on one thread and read on another.
    std::atomic<int> releases{0};
};

TEST(epub_book, a_book_that_cannot_be_compiled_reports_its_error_once) {
    quarlo_test::temp_folder books("errors");
    const std::string mimetype = "application/epub+zip";
    const std::string opf =
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" "
        "version=\"3.0\"><metadata/><manifest/><spine/></package>";
    // Begins with the signature of a ZIP entry but has no archive structure behind it, so a look
    // at the first bytes alone would not reject it.
    quarlo_test::write_file(books.path, "corrupt.epub", "PK\x03\x04 this is no archive");
    quarlo_test::zip_book(books.path / "no_rootfile.epub",
                          {{"mimetype", mimetype},
                           {"META-INF/container.xml",
                            "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:"
                            "xmlns:container\"><rootfiles/></container>"}});
    quarlo_test::zip_book(books.path / "no_container.epub",
                          {{"mimetype", mimetype}, {"content.opf", opf}});
    quarlo_test::zip_book(books.path / "xhtml_rootfile.epub",
                          {{"mimetype", mimetype},
                           {"META-INF/container.xml",
                            quarlo_test::container_xml("page.xhtml", "application/xhtml+xml")},
                           {"page.xhtml", "<html/>"}});
    struct error_case {
        std::string path;
        const char* error;
    };
    // The codes tell the stages apart: an unreadable archive or a container without a rootfile
    // gives 1, no container at all gives 2, and a rootfile of another media type gives 0.
    const std::vector<error_case> cases = {
        {(books.path / "corrupt.epub").string(), "error 1"},
        {(books.path / "no_rootfile.epub").string(), "error 1"},
        {(books.path / "no_container.epub").string(), "error 2"},
        {(books.path / "xhtml_rootfile.epub").string(), "error 0"},
        {quarlo_test::testdata_epub("pub-foreign_bad-fallback.epub"), "error 3"},
    };
    book_test::test_host host;
    auto cache = quarlo_test::make_temp_cache();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        opener o;
        epub_book b(&host, c.path, o.callbacks(), false, cache);
        ASSERT_TRUE(host.pump_until([&] { return !o.calls.empty(); }));
        // Runs whatever is still queued, so that a second report of the same error would show up
        // in the comparison below.
        host.drain();
        EXPECT_EQ(o.calls, std::vector<std::string>{c.error});
        EXPECT_NE(b.compiler, nullptr); // kept until the book goes
        EXPECT_TRUE(b.docid.empty());

        // The opener hears of an error in a later turn of the book's queue.
        o.calls.clear();
        // The call only queues the report. The list is still empty right after it and fills when
        // the host's queue is drained, so an opener is not called back from inside the call that
        // reports the error.
        b.post_book_error(book::book_error::failed);
        EXPECT_TRUE(o.calls.empty());
        host.drain();
        EXPECT_EQ(o.calls, std::vector<std::string>{"error 3"});
    }
}

TEST(epub_book, a_compiled_book_installs_its_package_without_loading) {
    book_test::test_host host;
    auto cache = quarlo_test::make_temp_cache();
    opener o;
    // Made before the book, because a capture sees only what is logged after its construction.
    quarlo_test::log_capture log;
    epub_book b(&host, quarlo_test::testdata_epub("moby-dick.epub"), o.callbacks(), false, cache);
    EXPECT_EQ(b.get_type(), "epub");
    // Success takes two callbacks, and their order matters: the package is announced before the
    // update.
    ASSERT_TRUE(host.pump_until([&] { return o.calls.size() == 2; }));
    EXPECT_EQ(o.calls, (std::vector<std::string>{"package", "updated"}));
    EXPECT_TRUE(log.has_line("INFO", "vqm::doc::book::set_package: updated"));
    // A book that compiled lets its compiler go, while one that failed keeps it, as the test above
    // checks.
    EXPECT_EQ(b.compiler, nullptr);
    EXPECT_TRUE(b.folder_delivered);
    EXPECT_EQ(b.get_title(), "Moby-Dick");
    EXPECT_EQ(b.get_author(), "Herman Melville");
    // The id is the MD5 of title, author and a third string run together without separators, so a
    // change to one of them gives the book another id and with it another private path.
    EXPECT_EQ(b.docid,
              md5_hex("Moby-DickHerman Melvillecode.google.com.epub-samples.moby-dick-basic"));
    EXPECT_EQ(b.paths.at("private"),
              "/doc/" + b.docid + "/private/users/" + host.manager->user_key() + "/");
    EXPECT_EQ(b.locator, nullptr); // nothing loaded
}

TEST(epub_book, a_book_gives_back_only_the_unpacked_copy_it_got) {
    book_test::test_host host;
    auto cache = quarlo_test::make_temp_cache();
    const std::string path = quarlo_test::testdata_epub("wasteland.epub");
    const auto open = [&](opener& o) {
        auto b = std::make_unique<epub_book>(&host, path, o.callbacks(), false, cache);
        // EXPECT and not ASSERT, as ASSERT returns without a value and this lambda has to return
        // the book.
        EXPECT_TRUE(host.pump_until([&] { return o.calls.size() == 2; }));
        return b;
    };
    // Declared ahead of the books, so that the callbacks of books still open at the end of the
    // test point at live openers.
    opener first_opener, second_opener, third_opener;
    auto first = open(first_opener);
    auto second = open(second_opener);

    // A third copy goes while the cache still works on it: it hears nothing
    // and gives back nothing.
    auto held = std::make_shared<held_storage>(cache);
    auto third = std::make_unique<epub_book>(&host, path, third_opener.callbacks(), false, held);
    // Waits until the request has reached the storage; dropping the book earlier would not test a
    // request under way.
    ASSERT_TRUE(host.pump_until([&] { return held->requests == 1; }));
    third.reset();
    host.drain();
    EXPECT_TRUE(third_opener.calls.empty());
    // Going early cancels the request once. Nothing is released, since no unpacked copy was handed
    // over; a release here would take away a use that belongs to one of the two open books.
    EXPECT_EQ(held->cancels, 1);
    EXPECT_EQ(held->releases, 0);

    // One open copy going leaves the other's folder in use: a removal of the
    // unpacked book is refused.
    second.reset();
    const auto key = vqm::applet::epub_compiler::archive_key(path);
    cache->remove(key);
    // Lets the cache's thread deal with the removal first; otherwise the file could be found
    // simply because nothing had been tried yet.
    settle(*cache);
    const auto* page = first->package.find_item("t1");
    ASSERT_NE(page, nullptr);
    // A copy of the path, which stays usable after the first book is gone; page points into that
    // book's package and does not.
    const fs::path content = fs::path(first->package.base_folder) / page->href;
    std::ifstream in(content);
    std::string line;
    // Reading a line shows that the file is still there with content, not just that its name is
    // known.
    EXPECT_TRUE(std::getline(in, line)) << content;

    // The last one gives back the last use: now the folder can go.
    first.reset();
    cache->remove(key);
    settle(*cache);
    EXPECT_FALSE(fs::exists(content));
    // No unpacked folder may be left at all, which also covers the third copy that was dropped
    // early.
    EXPECT_TRUE(quarlo_test::unpacked_folders(*cache).empty());
}

// Books packed as the EPUB rules allow but most do not write them, opened
// from their archives as the reader opens them: each gives its page's text.
TEST(epub_book, books_of_less_common_valid_shapes_give_their_pages_text) {
    quarlo_test::temp_folder books("shapes");
    const std::string container = quarlo_test::container_xml("OEBPS/content.opf");
    const auto page = [](const std::string& text) {
        return "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>" + text +
               "</p></body></html>";
    };
    struct shape {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        std::string text;
    };
    // The first book needs its old package namespace and capitalised dc:Title mapped to the OPF 2
    // names and its dc-metadata block opened up. The second has an item id with a leading space
    // that the spine names without it. The third writes its href as u with the combining bytes CC
    // 88, while the archive stores the single character C3 BC, so the file is found only by
    // comparing normal forms.
    const std::vector<shape> shapes = {
        {"oeb12.epub",
         {{"OEBPS/content.opf",
           "<package unique-identifier=\"uid\" "
           "xmlns=\"http://openebook.org/namespaces/oeb-package/1.0/\"><metadata><dc-metadata "
           "xmlns:dc=\"http://purl.org/dc/elements/1.0/\"><dc:Title>Alice</dc:Title>"
           "<dc:Creator role=\"aut\">Lewis Carroll</dc:Creator>"
           "<dc:Identifier id=\"uid\">oeb-1</dc:Identifier></dc-metadata></metadata>"
           "<manifest><item id=\"c1\" href=\"c1.html\" media-type=\"text/x-oeb1-document\"/>"
           "</manifest><spine><itemref idref=\"c1\"/></spine></package>"},
          {"OEBPS/c1.html", "<html><body><p>Down the rabbit hole</p></body></html>"}},
         "Down the rabbit hole"},
        {"spaced_ids.epub",
         {{"OEBPS/content.opf",
           "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" "
           "unique-identifier=\"uid\"><metadata "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Spaced</dc:title>"
           "<dc:identifier id=\"uid\">spaced-1</dc:identifier></metadata><manifest>"
           "<item id=\" content_001\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/>"
           "</manifest><spine><itemref idref=\"content_001\"/></spine></package>"},
          {"OEBPS/c1.xhtml", page("A spaced id")}},
         "A spaced id"},
        {"normal_forms.epub",
         {{"OEBPS/content.opf",
           "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" "
           "unique-identifier=\"uid\"><metadata "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Forms</dc:title>"
           "<dc:identifier id=\"uid\">forms-1</dc:identifier></metadata><manifest>"
           "<item id=\"c1\" href=\"content_u%CC%88_001.xhtml\" "
           "media-type=\"application/xhtml+xml\"/></manifest>"
           "<spine><itemref idref=\"c1\"/></spine></package>"},
          {"OEBPS/content_\xc3\xbc_001.xhtml", page("A composed name")}},
         "A composed name"},
    };
    book_test::test_host host;
    auto cache = quarlo_test::make_temp_cache();
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.name);
        // A copy, because the table is const and the two common entries still have to be added.
        auto files = s.files;
        // Inserted at the front, since zip_book keeps the order given and an EPUB archive has
        // mimetype as its first entry.
        files.insert(files.begin(),
                     {{"mimetype", "application/epub+zip"}, {"META-INF/container.xml", container}});
        quarlo_test::zip_book(books.path / s.name, files);
        opener o;
        epub_book b(&host, (books.path / s.name).string(), o.callbacks(), false, cache);
        ASSERT_TRUE(host.pump_until([&] { return !o.calls.empty(); }));
        // A book that failed would have an error as its first call, and the message then shows
        // which one.
        ASSERT_EQ(o.calls.front(), "package");
        ASSERT_EQ(b.package.spine.size(), 1u);
        // Goes from the spine's idref through the manifest to the unpacked file, so a mismatch of
        // ids or of file names in one of the shapes shows up as null here or as missing text
        // below.
        const auto content = b.get_item_content(b.package.spine.front().idref);
        ASSERT_NE(content, nullptr);
        EXPECT_NE(content->source.find(s.text), std::string::npos) << content->source;
    }
}

} // namespace
