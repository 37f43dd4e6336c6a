// What the document loader accepts and refuses, and how it fails: any name
// of an EPUB file is opened, a file that holds no book shows the book's
// error (and never the loading status when the error came first), each
// book error has its text, and an import whose copy cannot be written or
// compared shows the import error instead of loading for ever.
#include "library/loader/tests/loader_stage.h"

#include "core/text/string_table.h"

#include <gtest/gtest.h>

namespace {

using namespace loader_test;
using book_error = vqm::doc::book::book_error;

using doc_loader_errors = loader_stage;

// Names ending in ".epub" in any case are opened as EPUB books; the
// loading status shows the file's name 10 ms after the start.
TEST_F(doc_loader_errors, AnyNameOfAnEpubFileIsOpened) {
    for (const char* name : {"BOOK.EPUB", "book.Epub"}) {
        SCOPED_TRACE(name);
        const fs::path file = book_file(name);
        completions.clear();
        make(file.string());
        drain();
        advance(doc_loader::loading_status_delay_ms);
        EXPECT_TRUE(shows("text_status"));
        EXPECT_NE(line("text_status").find(std::string("Opening ") + name + "..."),
                  std::string::npos)
            << line("text_status");
        ASSERT_TRUE(run_until([&] { return !completions.empty(); })) << line("text_error");
        EXPECT_EQ(loader->imported().format, "epub");
        EXPECT_FALSE(shows("text_error"));
        loader.reset();
        drain();
    }
}

// A file whose name does not end in ".epub" is refused before it is
// opened, even when it holds a book: the invalid-format error with its
// path, no book, no loading status, no import.
TEST_F(doc_loader_errors, AFileNotNamedAsAnEpubIsRefusedBeforeItIsOpened) {
    for (const char* name : {"book.zip", "book_without_extension", "book.epub.zip"}) {
        SCOPED_TRACE(name);
        const fs::path file = book_file(name);
        completions.clear();
        make(file.string());
        EXPECT_FALSE(loader->book);
        EXPECT_EQ(loader->imported().format, "");
        ASSERT_TRUE(run_until([&] { return shows("text_error"); }));
        EXPECT_NE(line("text_error").find(file.string() + " is not an EPUB book."),
                  std::string::npos)
            << line("text_error");
        advance(1000);
        EXPECT_FALSE(shows("text_status"));
        EXPECT_TRUE(completions.empty());
        loader.reset();
        drain();
    }
}

// Files that hold no book, made on the spot, and the error each shows with
// the file's path. The error comes before the loading status is due: the
// status never shows.
TEST_F(doc_loader_errors, AFileThatHoldsNoBookShowsTheBooksError) {
    const std::string container_start =
        "<?xml version=\"1.0\"?><container version=\"1.0\" "
        "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
        "full-path=\"";
    const struct {
        const char* name;
        // Entries of the archive; none: the file is the text "plain text",
        // or a copy of the test book `copy` when given.
        std::vector<std::pair<std::string, std::string>> entries;
        const char* copy;
        const char* said;
    } rows[] = {
        {"x.epub", {}, nullptr, " is not an EPUB book."},
        // Its entries are packed by a method the archive reader lacks.
        {"ocf-zip-comp.epub", {}, "ocf-zip-comp.epub", " is not an EPUB book."},
        {"no_package.epub",
         {{"mimetype", "application/epub+zip"},
          {"META-INF/container.xml",
           container_start +
               "OEBPS/text.txt\" media-type=\"text/plain\"/></rootfiles></container>"}},
         nullptr,
         " holds no book this reader can open."},
        {"no_container.epub",
         {{"mimetype", "application/epub+zip"}, {"OEBPS/content.opf", "<package/>"}},
         nullptr,
         " cannot be read."},
        {"package_missing.epub",
         {{"mimetype", "application/epub+zip"},
          {"META-INF/container.xml",
           container_start + "OEBPS/missing.opf\" "
                             "media-type=\"application/oebps-package+xml\"/></rootfiles>"
                             "</container>"}},
         nullptr,
         " could not be opened."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path file = dir / "chosen" / row.name;
        if (row.copy) {
            fs::create_directories(file.parent_path());
            fs::copy_file(fs::path(test_paths::testdata_dir()) / "epub" / row.copy, file,
                          fs::copy_options::overwrite_existing);
        } else if (row.entries.empty()) {
            write_file(file, "plain text");
        } else {
            const fs::path folder = dir / (std::string("unpacked_") + row.name);
            for (const auto& [entry, content] : row.entries)
                write_file(folder / entry, content);
            fs::create_directories(file.parent_path());
            skin_fixture::zip_folder(folder, file);
        }
        completions.clear();
        make(file.string());
        ASSERT_TRUE(run_until([&] { return shows("text_error"); }));
        EXPECT_NE(line("text_error").find(file.string() + row.said), std::string::npos)
            << line("text_error");
        advance(1000);
        EXPECT_FALSE(shows("text_status"));
        EXPECT_FALSE(loader->status);
        EXPECT_TRUE(completions.empty());
        EXPECT_TRUE(loader->remote_path.empty());
        loader.reset();
        drain();
    }
}

// Each of the book's error codes shows its text with the chosen file's
// path; a code the book does not name shows the text of a failure.
TEST_F(doc_loader_errors, EachBookErrorShowsItsText) {
    const std::vector<std::pair<std::int32_t, std::string>> table = {
        {0, "doc::book::error_unknown_mime_type"},
        {1, "doc::book::error_invalid_format"},
        {2, "doc::book::error_file_error"},
        {3, "doc::book::error_failed"},
        {7, "doc::book::error_failed"},
    };
    make(book_file("book.epub", "codes"));
    for (const auto& [code, key] : table) {
        SCOPED_TRACE(code);
        loader->on_book_error(static_cast<book_error>(code));
        EXPECT_NE(line("text_error").find(vqm::string_table::lookup_format(key, key, loader->path)),
                  std::string::npos)
            << line("text_error");
    }
}

// The import cannot go on: the chosen file went before its copy was
// stored, or the server's copy went before it was compared. The loading
// status goes, the import error shows, nothing completes.
TEST_F(doc_loader_errors, AnImportThatCannotBeWrittenOrComparedShowsTheImportError) {
    const struct {
        const char* name;
        bool remove_chosen; // else the read answers with a copy that is not there
    } rows[] = {{"the chosen file gone", true}, {"the server copy gone", false}};
    int number = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string chosen = book_file("book.epub", "failing" + std::to_string(++number));
        completions.clear();
        data->hold_tags = {"read_file"};
        make(chosen);
        drain();
        advance(doc_loader::loading_status_delay_ms);
        const auto read = wait_document_read();
        ASSERT_TRUE(read);
        EXPECT_TRUE(shows("text_status"));
        if (row.remove_chosen) {
            fs::remove(chosen);
            pass(*read);
        } else {
            read->connection->on_reply(read->id,
                                       answer(status::ok, (dir / "net" / "gone.epub").string()));
        }
        ASSERT_TRUE(run_passing([&] { return shows("text_error"); }));
        EXPECT_TRUE(shows_import_error()) << line("text_error");
        EXPECT_FALSE(shows("text_status"));
        EXPECT_FALSE(loader->status);
        advance(1000);
        EXPECT_FALSE(shows("text_status"));
        EXPECT_TRUE(completions.empty());
        EXPECT_FALSE(fs::exists(data->store().get_doc_paths(loader->book->docid)["local_store"]));
        loader.reset();
        drain();
    }
    EXPECT_NE(log().find(" rpath=" + (dir / "net" / "gone.epub").string()), std::string::npos);
}

} // namespace
