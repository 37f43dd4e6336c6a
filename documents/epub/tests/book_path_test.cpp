#include "documents/epub/book_path.h"

#include "book_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;
using vqm::doc::normalise_book_path;

namespace {

struct path_case {
    const char* base;
    const char* url;
    const char* expected; // "" when the URL names no file inside the book
};

TEST(book_path, urls_are_decoded_normalised_and_kept_inside_the_book) {
    const path_case cases[] = {
        {"", "OEBPS/content.opf", "OEBPS/content.opf"},
        {"OEBPS", "text/c1.xhtml", "OEBPS/text/c1.xhtml"},
        {"OEBPS", "text/c1.xhtml#s1", "OEBPS/text/c1.xhtml"},
        {"OEBPS", "c1.xhtml?x=1", "OEBPS/c1.xhtml"},
        {"OEBPS", "./a/./b.xhtml", "OEBPS/a/b.xhtml"},
        {"OEBPS/text", "../images/p.png", "OEBPS/images/p.png"},
        {"OEBPS", "../META-INF/container.xml", "META-INF/container.xml"},
        {"OEBPS", "/EPUB/nav.xhtml", "EPUB/nav.xhtml"},
        {"OEBPS", "my%20chapter.xhtml", "OEBPS/my chapter.xhtml"},
        {"OEBPS", "a//b.xhtml", "OEBPS/a/b.xhtml"},
        // Leaving the book, however it is spelt.
        {"EPUB", "../../../../media/imgs/monastery.jpg", ""},
        {"", "../outside.xhtml", ""},
        {"OEBPS", "%2e%2e/%2e%2e/outside", ""},
        {"OEBPS", "..%2F..%2Foutside", ""},
        {"OEBPS", "/../outside", ""},
        {"OEBPS", "a/../../../outside", ""},
        // Not a file of the book.
        {"OEBPS", "", ""},
        {"OEBPS", "#only-a-fragment", ""},
        {"OEBPS", "http://example.org/c1.xhtml", ""},
        {"OEBPS", "file:///etc/passwd", ""},
        {"OEBPS", "c1.xhtml%00.png", ""},
        {"", ".", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalise_book_path(c.base, c.url), c.expected) << c.base << " + " << c.url;
}

TEST(book_path, resolving_joins_the_root_only_for_paths_inside_it) {
    EXPECT_EQ(vqm::doc::resolve_book_path("/tmp/book", "OEBPS", "c1.xhtml"),
              "/tmp/book/OEBPS/c1.xhtml");
    EXPECT_EQ(vqm::doc::resolve_book_path("/tmp/book/", "", "c1.xhtml"), "/tmp/book/c1.xhtml");
    EXPECT_EQ(vqm::doc::resolve_book_path("/tmp/book", "OEBPS", "../../etc/passwd"), "");
    EXPECT_EQ(vqm::doc::parent_of_book_path("OEBPS/text/c1.xhtml"), "OEBPS/text");
    EXPECT_EQ(vqm::doc::parent_of_book_path("content.opf"), "");
}

// A file name in another Unicode normal form than the book's name for it is
// found by its normal form C; names the same in both forms, and names found
// as written, are matched exactly.
TEST(book_path, a_name_in_another_normal_form_finds_its_file) {
    const std::string u_composed = "\xc3\xbc";    // ü
    const std::string u_decomposed = "u\xcc\x88"; // u and a combining diaeresis
    const std::string e_composed = "\xc3\xa9";    // é
    const std::string e_decomposed = "e\xcc\x81"; // e and a combining acute
    quarlo_test::temp_folder book("normal_forms");
    const std::string root = book.str();
    const std::vector<std::string> files = {
        "OEBPS/content_" + u_composed + "_001.xhtml",
        "OEBPS/Kapitel_" + e_decomposed + "/seite_" + u_decomposed + ".xhtml",
        "OEBPS/both_" + e_composed + ".xhtml",
        "OEBPS/both_" + e_decomposed + ".xhtml",
        "OEBPS/plain.xhtml",
    };
    for (const auto& f : files)
        quarlo_test::write_file(book.path, f, f);
    struct find_case {
        const char* label;
        std::string relative;
        std::string found; // relative to the root
    };
    const std::vector<find_case> cases = {
        {"decomposed name, composed file", "OEBPS/content_" + u_decomposed + "_001.xhtml",
         files[0]},
        {"composed name, decomposed folder and file",
         "OEBPS/Kapitel_" + e_composed + "/seite_" + u_composed + ".xhtml", files[1]},
        {"as written first: composed", "OEBPS/both_" + e_composed + ".xhtml", files[2]},
        {"as written first: decomposed", "OEBPS/both_" + e_decomposed + ".xhtml", files[3]},
        {"ascii as written", "OEBPS/plain.xhtml", files[4]},
        {"a missing ascii name stays as written", "OEBPS/Plain.xhtml", "OEBPS/Plain.xhtml"},
        {"a missing name stays as written", "OEBPS/content_" + e_decomposed + "_001.xhtml",
         "OEBPS/content_" + e_decomposed + "_001.xhtml"},
        {"below a file: as written", "OEBPS/content_" + u_decomposed + "_001.xhtml/x",
         "OEBPS/content_" + u_decomposed + "_001.xhtml/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vqm::doc::find_book_file(root, c.relative), root + "/" + c.found) << c.label;
    EXPECT_EQ(vqm::doc::resolve_book_path(root, "OEBPS", "content_u%CC%88_001.xhtml#s1"),
              root + "/" + files[0]);

    // A folder that changed since its names were compared is read again (a
    // book unpacked anew in its place, a change the folder's time shows).
    const fs::path folder = book.path / "OEBPS";
    const auto changed = fs::last_write_time(folder) + std::chrono::seconds(10);
    quarlo_test::write_file(book.path, "OEBPS/neu_" + u_decomposed + ".xhtml", "new");
    fs::last_write_time(folder, changed);
    EXPECT_EQ(vqm::doc::find_book_file(root, "OEBPS/neu_" + u_composed + ".xhtml"),
              root + "/OEBPS/neu_" + u_decomposed + ".xhtml");
}

} // namespace
