#include "documents/epub/book_path.h"

#include <gtest/gtest.h>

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

} // namespace
