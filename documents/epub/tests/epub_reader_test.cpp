/*
 * Calls epub_reader::compile_folder_ directly on small book folders written for the purpose, with
 * no cache and no callback thread, and checks the outcome, the package left in the reader and the
 * lines logged. A test usually makes a `book`, or a `toc_book` when the table of contents matters,
 * replaces the files its case is about, compiles, and then looks at `reader.package`. The order of
 * the tests follows the reading of a book: container, package document, metadata, manifest and
 * spine, then the sections that links start, the navigation document and the NCX. Helpers at the
 * top write the documents as plain strings.
 */
#include "documents/epub/epub_reader.h"

#include "book_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace fs = std::filesystem;
using quarlo_test::container_xml;
using quarlo_test::log_capture;
using quarlo_test::temp_folder;
using quarlo_test::write_file;
using vqm::applet::epub_reader;
using outcome = epub_reader::outcome;
using vqm::doc::package;

namespace {

const char* const opf_ns = "http://www.idpf.org/2007/opf";

// Puts the parts in document order around a fixed head. `metadata` and `spine` are whole elements,
// so a case can leave them out or give them attributes, while `manifest` is only the items and is
// wrapped here. `rest` follows the spine and carries the guide. The dc and opf prefixes are
// declared on the root, so metadata strings can use them without declarations of their own.
std::string package_doc(const std::string& package_attributes, const std::string& metadata,
                        const std::string& manifest, const std::string& spine,
                        const std::string& rest = "") {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + "<package xmlns=\"" +
           opf_ns + "\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:opf=\"" + opf_ns +
           "\" " + package_attributes + ">" + metadata + "<manifest>" + manifest + "</manifest>" +
           spine + rest + "</package>";
}

// The epub prefix is declared on the root element, so the nav elements passed in `body` can carry
// epub:type without declaring it.
std::string nav_doc(const std::string& body) {
    return "<html xmlns=\"http://www.w3.org/1999/xhtml\" "
           "xmlns:epub=\"http://www.idpf.org/2007/ops\">"
           "<head><title>nav</title></head><body>" +
           body + "</body></html>";
}

// The id "toc" is what the tests later expect in `nav.toc_id`. A converted NCX gets "toc-auto"
// instead, so the id tells which source was used.
std::string toc_nav(const std::string& links) {
    return "<nav epub:type=\"toc\" id=\"toc\"><ol>" + links + "</ol></nav>";
}

// Both strings go in as they are, so a caller has to pass them already escaped for XML and, where
// the href needs it, percent-encoded.
std::string link(const std::string& href, const std::string& label) {
    return "<li><a href=\"" + href + "\">" + label + "</a></li>";
}

// A page without any id. A link to a fragment of such a page starts no section, so tests about
// sections replace it with sections_file() or body_file().
const char* const xhtml =
    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>x</p></body></html>";

// A book folder with a container naming OEBPS/content.opf and the content
// files c1.xhtml and c2.xhtml beside it. The book's folder sits in a folder
// of its own, where files outside the book can be put.
struct book {
    explicit book(const std::string& label) : outer(label), root(outer.path / "book") {
        write_file(root, "META-INF/container.xml", container_xml("OEBPS/content.opf"));
        write_file(root, "OEBPS/c1.xhtml", xhtml);
        write_file(root, "OEBPS/c2.xhtml", xhtml);
    }

    void opf(const std::string& text) { write_file(root, "OEBPS/content.opf", text); }
    // Used after the constructor, also to replace the container or the pages it has written.
    void file(const std::string& relative, const std::string& text) {
        write_file(root, relative, text);
    }
    // A file one folder above the book.
    void outside(const std::string& relative, const std::string& text) {
        write_file(outer.path, relative, text);
    }

    // Runs the whole reading in the calling thread and leaves its results in `reader`. The second
    // argument only names the book; the files are found through the first.
    outcome compile() { return reader.compile_folder_(root.string(), "book.epub"); }

    // Has to stay ahead of `root`: members are initialised in the order of their declaration, and
    // the path of `root` is built from `outer.path`.
    temp_folder outer;
    fs::path root;
    epub_reader reader;
};

// Both files exist in every `book`, so a case using these items and the spine below has a readable
// reading order unless it changes something itself.
const std::string two_items =
    "<item id=\"c1\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/>"
    "<item id=\"c2\" href=\"c2.xhtml\" media-type=\"application/xhtml+xml\"/>";
const std::string two_refs = "<spine><itemref idref=\"c1\"/><itemref idref=\"c2\"/></spine>";

// Reduces a list to its ids, so that one comparison checks the number of entries, their names and
// their order. The overload below does the same for the spine.
std::vector<std::string> ids(const std::vector<package::item>& items) {
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(i.id);
    return out;
}

std::vector<std::string> ids(const std::vector<package::itemref>& refs) {
    std::vector<std::string> out;
    for (const auto& r : refs)
        out.push_back(r.idref);
    return out;
}

// ---------------------------------------------------------------- container

struct container_case {
    // One state of the container or package files. `setup` changes a fresh book that has a good
    // container and two pages but no package document yet, so a case that writes no content.opf
    // tests its absence.
    const char* label;
    std::function<void(book&)> setup;
    outcome expected;
    std::string log_piece; // empty: no error line expected
};

TEST(epub_container, each_container_fault_ends_in_its_callback_and_log_line) {
    const std::string opf = package_doc(
        "version=\"2.0\"", "<metadata><dc:title>One</dc:title></metadata>", two_items, two_refs);
    // The start of the log lines, up to the message itself; the pieces below add the message and,
    // where it is fixed, its detail.
    const std::string fn = "vqm::applet::epub_compiler::compile_: ";
    const std::vector<container_case> cases = {
        {"no namespace, no media-type",
         [&](book& b) {
             b.file("META-INF/container.xml",
                    "<container><rootfiles><rootfile "
                    "full-path=\"OEBPS/content.opf\"/></rootfiles></container>");
             b.opf(opf);
         },
         outcome::completed, ""},
        {"two rootfiles: the first is read",
         [&](book& b) {
             b.file(
                 "META-INF/container.xml",
                 "<container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
                 "<rootfile full-path=\"OEBPS/content.opf\" "
                 "media-type=\"application/oebps-package+xml\"/>"
                 "<rootfile full-path=\"OEBPS/missing.opf\" "
                 "media-type=\"application/oebps-package+xml\"/>"
                 "</rootfiles></container>");
             b.opf(opf);
         },
         outcome::completed, ""},
        {"a truncated container still yields its rootfile",
         [&](book& b) {
             // The text breaks off inside a tag, but the first rootfile is complete by then and is
             // used. Broken input is thus read as far as it goes here, while a container past the
             // parser's bounds is refused even when its rootfile comes first.
             b.file("META-INF/container.xml",
                    "<container><rootfiles><rootfile full-path=\"OEBPS/content.opf\"/><rootfi");
             b.opf(opf);
         },
         outcome::completed, ""},
        {"wrong media-type",
         [&](book& b) {
             b.file("META-INF/container.xml",
                    container_xml("OEBPS/content.opf", "application/xhtml+xml"));
             b.opf(opf);
         },
         outcome::media_type_error,
         fn + "unsupported media-type of the package document: application/xhtml+xml"},
        {"package missing", [](book&) {}, outcome::package_error, fn + "unable to open the file: "},
        {"package outside the book",
         [&](book& b) {
             // A whole book beside the book's folder: read, it would open.
             b.outside("content.opf",
                       package_doc("version=\"2.0\"",
                                   "<metadata><dc:title>STOLEN</dc:title></metadata>", two_items,
                                   two_refs));
             b.outside("c1.xhtml", xhtml);
             // The path starts from the book's root, so a single step up already leaves the book.
             // The outcome and the message are the same as for a package that does not exist.
             b.file("META-INF/container.xml", container_xml("../content.opf"));
         },
         outcome::package_error, fn + "unable to open the file: "},
        {"package without elements", [](book& b) { b.opf("<?xml version=\"1.0\"?>"); },
         outcome::package_error, fn + "no root element: "},
        {"container missing", [](book& b) { fs::remove(b.root / "META-INF/container.xml"); },
         outcome::container_unreadable, fn + "unable to open the file: "},
        {"container without rootfile",
         [](book& b) { b.file("META-INF/container.xml", "<container><rootfiles/></container>"); },
         outcome::container_invalid, fn + "invalid_format"},
        {"container without elements", [](book& b) { b.file("META-INF/container.xml", "not xml"); },
         outcome::container_invalid, fn + "invalid_format"},
        {"rootfile without full-path",
         [](book& b) {
             b.file("META-INF/container.xml",
                    "<container><rootfiles><rootfile/></rootfiles></container>");
         },
         outcome::container_invalid, fn + "full-path is missing"},
    };
    for (const auto& c : cases) {
        // A new book for each case, so no file written by one setup is left for the next.
        book b("container");
        c.setup(b);
        log_capture log;
        EXPECT_EQ(b.compile(), c.expected) << c.label;
        if (c.log_piece.empty()) {
            // The cases that complete must do so without any error line, including the container
            // with two rootfiles, whose second one names a file that does not exist.
            EXPECT_EQ(log.text().find(" ERROR "), std::string::npos) << c.label << "\n"
                                                                     << log.text();
        } else {
            EXPECT_TRUE(log.has_error(c.log_piece)) << c.label << "\n" << log.text();
        }
        // A reading that fails leaves no titles in the package. In the case of the wrong
        // media-type the package document itself is good and holds the title "One", so an empty
        // list shows that it was not taken over.
        if (c.expected != outcome::completed) {
            EXPECT_TRUE(b.reader.package.titles.empty()) << c.label;
        } else {
            ASSERT_EQ(b.reader.package.titles.size(), 1u) << c.label;
            EXPECT_EQ(b.reader.package.titles[0].text, "One") << c.label;
            EXPECT_EQ(b.reader.package.base_folder, (b.root / "OEBPS").string()) << c.label;
        }
    }
}

// An empty name stands for a folder that could not be provided. It is refused at once, and the log
// line carries the second argument, since there is no folder to name.
TEST(epub_container, an_empty_folder_answer_is_an_invalid_container) {
    epub_reader reader;
    log_capture log;
    EXPECT_EQ(reader.compile_folder_("", "/books/x.epub"), outcome::container_invalid);
    EXPECT_TRUE(log.has_error("vqm::applet::epub_compiler::compile_: 1: /books/x.epub"));
}

TEST(epub_container, a_package_in_the_root_has_the_root_as_base_folder) {
    book b("root_package");
    b.file("META-INF/container.xml", container_xml("content.opf"));
    // Hrefs start from the folder of the package document, which is the root here, so the page has
    // to lie there too. The pages the constructor put into OEBPS/ are not reached by this package.
    b.file("c1.xhtml", xhtml);
    b.file("content.opf", package_doc("", "", two_items, "<spine><itemref idref=\"c1\"/></spine>"));
    ASSERT_EQ(b.compile(), outcome::completed);
    // The base folder is the root itself, with no slash at its end.
    EXPECT_EQ(b.reader.package.base_folder, b.root.string());
}

// ---------------------------------------------------------------- versions

TEST(epub_package, version_attribute_gives_major_and_minor_and_picks_the_navigation) {
    // What one version attribute must lead to: the two numbers and the kind of navigation taken.
    struct version_case {
        const char* attribute;
        int major;
        int minor;
        bool nav_file; // EPUB 3 navigation document rather than the converted NCX
    };
    // A missing attribute counts as 2.0, and one without a number as 0.0. In "3.1.7" the third
    // part is dropped, and "..2" gives 2.0, as if the leading dots were not there. Of these
    // versions only those with major 3 choose the navigation document.
    const version_case cases[] = {
        {"version=\"3.0\"", 3, 0, true},
        {"version=\"3\"", 3, 0, true},
        {"", 2, 0, false},
        {"version=\"abc\"", 0, 0, false},
        {"version=\"3.1.7\"", 3, 1, true},
        {"version=\"..2\"", 2, 0, false},
    };
    for (const auto& c : cases) {
        // Each book has both a navigation document and an NCX named by the spine, so the version
        // alone decides between them.
        book b("version");
        b.file("OEBPS/nav.xhtml", nav_doc(toc_nav(link("c1.xhtml", "One"))));
        b.file("OEBPS/toc.ncx", "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"/>");
        b.opf(package_doc(
            c.attribute, "",
            two_items +
                "<item id=\"nav\" href=\"nav.xhtml\" properties=\"nav\" "
                "media-type=\"application/xhtml+xml\"/>"
                "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>",
            "<spine toc=\"ncx\"><itemref idref=\"c1\"/><itemref idref=\"c2\"/></spine>"));
        ASSERT_EQ(b.compile(), outcome::completed) << c.attribute;
        EXPECT_EQ(b.reader.version_major, c.major) << c.attribute;
        EXPECT_EQ(b.reader.version_minor, c.minor) << c.attribute;
        EXPECT_EQ(b.reader.package.nav.is_file, c.nav_file) << c.attribute;
        // The NCX holds no entries at all, yet its conversion still gives the table of contents
        // the id "toc-auto".
        EXPECT_EQ(b.reader.package.nav.toc_id, c.nav_file ? "toc" : "toc-auto") << c.attribute;
    }
}

TEST(epub_package, a_book_of_another_version_without_ncx_uses_its_navigation_document) {
    book b("version_nav_only");
    b.file("OEBPS/nav.xhtml", nav_doc(toc_nav(link("c1.xhtml", "One"))));
    // Version 0 would prefer an NCX, but this book has none. The navigation document then serves
    // as it does for version 3, and its label reaches the item.
    b.opf(package_doc("version=\"0\"", "",
                      two_items + "<item id=\"nav\" href=\"nav.xhtml\" properties=\"nav\" "
                                  "media-type=\"application/xhtml+xml\"/>",
                      two_refs));
    ASSERT_EQ(b.compile(), outcome::completed);
    EXPECT_EQ(b.reader.version_major, 0);
    EXPECT_TRUE(b.reader.package.nav.is_file);
    EXPECT_EQ(b.reader.package.find_item("c1")->title, "One");
}

TEST(epub_package, identifier_comes_from_the_unique_identifier_and_scheme_from_the_package) {
    book b("identifier");
    // The wanted identifier is the second one, so taking the first in the document would give "x".
    // The scheme is read from the package element's own attribute and not from the identifier.
    b.opf(package_doc("unique-identifier=\"uid\" opf:scheme=\"ISBN\"",
                      "<metadata><dc:identifier id=\"other\">x</dc:identifier>"
                      "<dc:identifier id=\"uid\">urn:isbn:123</dc:identifier></metadata>",
                      two_items, two_refs));
    ASSERT_EQ(b.compile(), outcome::completed);
    EXPECT_EQ(b.reader.package.identifier, "urn:isbn:123");
    EXPECT_EQ(b.reader.package.identifier_scheme, "ISBN");

    book none("identifier_none");
    // An id that matches no dc:identifier leaves the identifier empty instead of falling back to
    // another one. The scheme does not depend on the match and is still filled in.
    none.opf(package_doc("unique-identifier=\"nope\" opf:scheme=\"UUID\"",
                         "<metadata><dc:identifier id=\"uid\">x</dc:identifier></metadata>",
                         two_items, two_refs));
    ASSERT_EQ(none.compile(), outcome::completed);
    EXPECT_EQ(none.reader.package.identifier, "");
    EXPECT_EQ(none.reader.package.identifier_scheme, "UUID");
}

TEST(epub_package, a_spine_without_a_readable_document_is_a_package_error) {
    // A manifest and spine with the outcome they must lead to. One readable document anywhere in
    // the spine is enough for a book to open.
    struct spine_case {
        const char* label;
        std::string manifest;
        std::string spine;
        outcome expected;
    };
    const std::string missing =
        "<item id=\"m\" href=\"missing.xhtml\" media-type=\"application/xhtml+xml\"/>";
    // An entry counts when its item, or an item along its fallbacks, is a document type whose file
    // exists. In "foreign type with a readable fallback" foo.dmg does not even exist, but "f"
    // leads to "c1", which does. In "fallback loop" the chain runs f, g, f, so the search has to
    // notice the repetition or it would not end.
    const std::vector<spine_case> cases = {
        {"empty spine", two_items, "<spine/>", outcome::package_error},
        {"missing file", missing, "<spine><itemref idref=\"m\"/></spine>", outcome::package_error},
        {"foreign type without fallback",
         "<item id=\"f\" href=\"c1.xhtml\" media-type=\"application/octet-stream\"/>",
         "<spine><itemref idref=\"f\"/></spine>", outcome::package_error},
        {"foreign type with a readable fallback",
         "<item id=\"f\" href=\"foo.dmg\" media-type=\"application/octet-stream\" "
         "fallback=\"c1\"/>" +
             two_items,
         "<spine><itemref idref=\"f\"/></spine>", outcome::completed},
        {"fallback loop",
         "<item id=\"f\" href=\"a.dmg\" media-type=\"x/y\" fallback=\"g\"/>"
         "<item id=\"g\" href=\"b.dmg\" media-type=\"x/y\" fallback=\"f\"/>",
         "<spine><itemref idref=\"f\"/></spine>", outcome::package_error},
        {"one readable among missing ones", missing + two_items,
         "<spine><itemref idref=\"m\"/><itemref idref=\"c2\"/></spine>", outcome::completed},
        // A fixed-layout pattern: the navigation step takes the document out
        // of the manifest, yet it still serves as the page's fallback.
        {"an image falling back to the navigation document",
         "<item id=\"page\" href=\"page.png\" media-type=\"image/png\" fallback=\"nav\"/>"
         "<item id=\"nav\" href=\"c1.xhtml\" properties=\"nav\" "
         "media-type=\"application/xhtml+xml\"/>",
         "<spine><itemref idref=\"page\"/></spine>", outcome::completed},
    };
    for (const auto& c : cases) {
        book b("spine_check");
        b.opf(package_doc("version=\"2.0\"", "", c.manifest, c.spine));
        log_capture log;
        EXPECT_EQ(b.compile(), c.expected) << c.label;
        if (c.expected == outcome::package_error) {
            EXPECT_TRUE(log.has_error(
                "vqm::applet::epub_compiler::compile_: no readable document in the spine"))
                << c.label;
        }
    }
}

// ---------------------------------------------------------------- hostile documents

// Documents nested or sized past what a book's document may hold, written by
// the test: 2 KB of nesting and a few megabytes of empty elements, as a
// small archive would unpack them.
TEST(epub_package, documents_past_the_readers_bounds_end_in_a_clear_error) {
    // Reserves the whole length first, since the pieces are only a few bytes and are appended up
    // to three million times.
    const auto repeat = [](const std::string& piece, std::size_t times) {
        std::string out;
        out.reserve(piece.size() * times);
        for (std::size_t i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    // 200,000 open tags without an end tag, 600,000 bytes in all: small as a file but extremely
    // deep as a tree.
    const std::string deep = repeat("<a>", 200000);
    // Three million empty elements side by side, 12 million bytes. They stay at one depth, so the
    // number of nodes is the bound they meet and not the nesting.
    const std::string many = repeat("<a/>", 3000000);
    const std::string nav_item = "<item id=\"nav\" href=\"nav.xhtml\" properties=\"nav\" "
                                 "media-type=\"application/xhtml+xml\"/>";
    const std::string ncx_item =
        "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>";
    // A good NCX with one label. It lets the cases about navigation show which source was read in
    // the end.
    const std::string ncx = "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap><navPoint>"
                            "<navLabel><text>From NCX</text></navLabel><content "
                            "src=\"c1.xhtml\"/></navPoint></navMap></ncx>";
    const std::string spine = "<spine toc=\"ncx\"><itemref idref=\"c1\"/></spine>";
    // `function` and `bound` are the parts of the log line that differ from case to case; the rest
    // of the line is the path of `file` and fixed text.
    struct bound_case {
        const char* label;
        std::string file;     // below the book's folder
        std::string text;     // its contents, when the package document is not the file
        std::string manifest; // of the package document
        outcome expected;
        const char* function; // that logs the error
        const char* bound;
    };
    const char* const compile = "compile_";
    // The containers name their rootfile before the excess begins and are refused all the same, so
    // passing a bound discards the whole document. The text of 25 * 1024 * 1024 letters sits in
    // one element, so neither depth nor node count stops it and only the size can.
    const std::vector<bound_case> cases = {
        {"deep container", "META-INF/container.xml",
         "<container><rootfiles><rootfile full-path=\"OEBPS/content.opf\"/>" + deep, two_items,
         outcome::container_invalid, compile, "elements nested too deeply"},
        {"container of three million elements", "META-INF/container.xml",
         "<container><rootfiles><rootfile full-path=\"OEBPS/content.opf\"/>" + many +
             "</rootfiles></container>",
         two_items, outcome::container_invalid, compile, "too many nodes"},
        {"deep package", "OEBPS/content.opf", "", two_items + deep, outcome::package_error, compile,
         "elements nested too deeply"},
        {"package of three million elements", "OEBPS/content.opf", "", two_items + many,
         outcome::package_error, compile, "too many nodes"},
        {"package with a text past the byte bound", "OEBPS/content.opf", "",
         two_items + "<x>" + std::string(25 * 1024 * 1024, 'x') + "</x>", outcome::package_error,
         compile, "document too large"},
        // Navigation that cannot be read is passed over, as a missing file is.
        {"deep navigation document", "OEBPS/nav.xhtml", nav_doc(deep), two_items + nav_item,
         outcome::completed, "process_nav3", "elements nested too deeply"},
        {"deep NCX", "OEBPS/toc.ncx", "<ncx>" + deep, two_items, outcome::completed, "process_nav2",
         "elements nested too deeply"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        book b("bounds");
        // The order of writing matters. The good NCX and the package come first, and the case's
        // own text is written over them, so the case "deep NCX" replaces the good file. For the
        // package cases `text` is empty, as the excess is already inside the manifest string.
        b.file("OEBPS/toc.ncx", ncx);
        b.opf(package_doc("version=\"3.0\"", "<metadata><dc:title>T</dc:title></metadata>",
                          c.manifest + ncx_item, spine));
        if (!c.text.empty())
            b.file(c.file, c.text);
        log_capture log;
        EXPECT_EQ(b.compile(), c.expected);
        // The log must name the function, the file and the bound. If it does not, only the first
        // 2000 characters are printed, as a log could be very long here.
        EXPECT_TRUE(log.has_error(std::string("vqm::applet::epub_compiler::") + c.function + ": " +
                                  (b.root / c.file).string() + ": xml::parser error: " + c.bound))
            << log.text().substr(0, 2000);
        if (c.expected == outcome::completed) {
            // After a deep navigation document the NCX is read in its place and labels c1. If the
            // NCX itself is too deep there is no other source, and the item keeps an empty title.
            const bool ncx_read = c.file != "OEBPS/toc.ncx";
            EXPECT_EQ(b.reader.package.find_item("c1")->title, ncx_read ? "From NCX" : "");
        }
    }
}

// ---------------------------------------------------------------- metadata

struct metadata_case {
    // `metadata` holds only the children of the metadata element; the loop wraps them. `check`
    // gets the finished package of a book with the two standard items.
    const char* label;
    std::string metadata;
    std::function<void(const package&)> check;
};

// Writes each title as its type, a colon and its text, such as "subtitle:A", so type, text and
// order are compared at once.
std::vector<std::string> title_list(const package& p) {
    std::vector<std::string> out;
    for (const auto& t : p.titles)
        out.push_back(t.title_type + ":" + t.text);
    return out;
}

// Writes name, role and file-as with bars between them. Missing parts stay as empty places: a
// creator known only by name gives "Ann||".
std::vector<std::string> creator_list(const std::vector<package::creator>& list) {
    std::vector<std::string> out;
    for (const auto& c : list)
        out.push_back(c.name + "|" + c.role + "|" + c.file_as);
    return out;
}

using strings = std::vector<std::string>;

TEST(epub_metadata, edge_cases) {
    // Titles and creators are ordered by display-seq, where a missing or unreadable number counts
    // as 0. Two titles with the same number collide and the later one replaces the earlier:
    // "First" and "Second" both have 0, so only "Second" is left. Creators with the same number
    // are all kept, in document order.
    const std::vector<metadata_case> cases = {
        {"two titles without refinements keep only the second",
         "<dc:title>First</dc:title><dc:title>Second</dc:title>",
         [](const package& p) { EXPECT_EQ(title_list(p), strings{"main:Second"}); }},
        {"refined titles follow display-seq",
         "<dc:title id=\"a\">A</dc:title><dc:title id=\"b\">B</dc:title>"
         "<meta refines=\"#a\" property=\"display-seq\">2</meta>"
         "<meta refines=\"#a\" property=\"title-type\">subtitle</meta>"
         "<meta refines=\"#b\" property=\"display-seq\">1</meta>",
         [](const package& p) {
             // B has number 1 and A has 2, so they change places. A was refined to a subtitle,
             // while B has no title-type and counts as "main".
             EXPECT_EQ(title_list(p), (strings{"main:B", "subtitle:A"}));
         }},
        {"refines with and without # and about all apply",
         "<dc:title id=\"t1\">T</dc:title><dc:title id=\"t2\">U</dc:title><dc:title "
         "id=\"t3\">V</dc:title>"
         "<meta refines=\"#t1\" property=\"display-seq\">1</meta>"
         "<meta refines=\"t2\" property=\"display-seq\">2</meta>"
         "<meta about=\"#t3\" property=\"display-seq\">3</meta>",
         [](const package& p) {
             // The three metas refer to their titles as "#t1", "t2" and through `about`. If one
             // form were not understood, its title would fall back to 0 and the order or the
             // number would not fit.
             EXPECT_EQ(title_list(p), (strings{"main:T", "main:U", "main:V"}));
         }},
        {"a display-seq that is no number counts as 0",
         "<dc:title id=\"a\">A</dc:title><dc:title>B</dc:title>"
         "<meta refines=\"#a\" property=\"display-seq\">first</meta>",
         [](const package& p) { EXPECT_EQ(title_list(p), strings{"main:B"}); }},
        {"dcterms:title metas stand in for missing dc:title",
         "<meta property=\"dcterms:title\">Meta title</meta>",
         [](const package& p) { EXPECT_EQ(title_list(p), strings{"main:Meta title"}); }},
        {"two creators without refinements stay in document order",
         "<dc:creator>Ann</dc:creator><dc:creator>Bob</dc:creator>",
         [](const package& p) {
             EXPECT_EQ(creator_list(p.creators), (strings{"Ann||", "Bob||"}));
         }},
        {"an unrefined creator comes before one with display-seq 2",
         "<dc:creator id=\"c1\">Ann</dc:creator><dc:creator>Bob</dc:creator>"
         "<meta refines=\"#c1\" property=\"display-seq\">2</meta>",
         [](const package& p) {
             // Bob has no number and so stands at 0, ahead of Ann at 2, although the document
             // names Ann first.
             EXPECT_EQ(creator_list(p.creators), (strings{"Bob||", "Ann||"}));
         }},
        {"EPUB 2 role and file-as attributes",
         "<dc:creator opf:role=\"aut\" opf:file-as=\"Melville, Herman\">Herman "
         "Melville</dc:creator>"
         "<dc:contributor opf:role=\"edt\">Ed</dc:contributor>",
         [](const package& p) {
             EXPECT_EQ(creator_list(p.creators), strings{"Herman Melville|aut|Melville, Herman"});
             EXPECT_EQ(creator_list(p.contributors), strings{"Ed|edt|"});
         }},
        {"EPUB 3 refinements give role and file-as",
         "<dc:creator id=\"c\">Jane</dc:creator>"
         "<meta refines=\"#c\" property=\"role\" scheme=\"marc:relators\">aut</meta>"
         "<meta refines=\"#c\" property=\"file-as\">Doe, Jane</meta>",
         [](const package& p) {
             EXPECT_EQ(creator_list(p.creators), strings{"Jane|aut|Doe, Jane"});
         }},
        {"dcterms:creator and dcterms:contributor metas stand in",
         "<meta property=\"dcterms:creator\">MC</meta><meta "
         "property=\"dcterms:contributor\">MK</meta>",
         [](const package& p) {
             // The metas only stand in where the dc elements are absent. They carry a name alone,
             // so role and file-as stay empty.
             EXPECT_EQ(creator_list(p.creators), strings{"MC||"});
             EXPECT_EQ(creator_list(p.contributors), strings{"MK||"});
         }},
        {"without dc:date the first dcterms:modified gives one date",
         "<meta property=\"dcterms:modified\">2020-01-01</meta><meta "
         "property=\"dcterms:modified\">2021</meta>",
         [](const package& p) {
             // Of several dcterms:modified metas only the first becomes a date, and it gets the
             // event "modified".
             ASSERT_EQ(p.dates.size(), 1u);
             EXPECT_EQ(p.dates[0].value, "2020-01-01");
             EXPECT_EQ(p.dates[0].event, "modified");
         }},
        {"a dc:date wins over dcterms:modified",
         "<dc:date opf:event=\"publication\">1851</dc:date><dc:date>1852</dc:date>"
         "<meta property=\"dcterms:modified\">2020</meta>",
         [](const package& p) {
             // Once there is a dc:date the modified meta adds nothing. Both dates are kept, and
             // the one without an event attribute has an empty event.
             ASSERT_EQ(p.dates.size(), 2u);
             EXPECT_EQ(p.dates[0].value + "/" + p.dates[0].event, "1851/publication");
             EXPECT_EQ(p.dates[1].value + "/" + p.dates[1].event, "1852/");
         }},
        {"publisher from a dcterms:publisher meta",
         "<meta property=\"dcterms:publisher\">Meta Press</meta>",
         [](const package& p) { EXPECT_EQ(p.publisher, "Meta Press"); }},
        {"dc:publisher wins",
         "<meta property=\"dcterms:publisher\">M</meta><dc:publisher>DC</dc:publisher>",
         [](const package& p) { EXPECT_EQ(p.publisher, "DC"); }},
        {"first language, source, description and rights; every subject",
         "<dc:language>en</dc:language><dc:language>fr</dc:language><dc:source>S</dc:source>"
         "<dc:subject>a</dc:subject><dc:subject>b &amp; "
         "c</dc:subject><dc:description>D</dc:description>"
         "<dc:rights>R</dc:rights>",
         [](const package& p) {
             EXPECT_EQ(p.language, "en");
             EXPECT_EQ(p.source, "S");
             // Subjects are collected in document order, with "&amp;" already turned into a plain
             // "&". The other fields of this case hold a single text each, and for the language
             // that is the first one.
             EXPECT_EQ(p.subjects, (strings{"a", "b & c"}));
             EXPECT_EQ(p.description, "D");
             EXPECT_EQ(p.rights, "R");
         }},
        {"the cover meta marks the item it names, which stands second",
         "<meta name=\"cover\" content=\"c2\"/>",
         [](const package& p) {
             // The meta names c2, so the mark belongs on the second item and the first must stay
             // without properties. Marking simply the first item, or the first match of a loose
             // comparison, would fail here.
             EXPECT_EQ(p.manifest[0].properties, 0u);
             EXPECT_EQ(p.manifest[1].properties, package::cover_image);
         }},
        {"a cover meta naming no item marks nothing", "<meta name=\"cover\" content=\"img9\"/>",
         [](const package& p) {
             for (const auto& i : p.manifest)
                 EXPECT_EQ(i.properties, 0u);
         }},
        {"no metadata element: every field empty", "",
         [](const package& p) {
             // Without a metadata element nothing is filled in, but the manifest and the spine are
             // read as usual and the book still opens.
             EXPECT_TRUE(p.titles.empty() && p.creators.empty() && p.dates.empty() &&
                         p.subjects.empty());
             EXPECT_TRUE(p.language.empty() && p.publisher.empty() && p.identifier.empty());
             EXPECT_EQ(p.manifest.size(), 2u);
             EXPECT_EQ(p.spine.size(), 2u);
         }},
    };
    for (const auto& c : cases) {
        book b("metadata");
        // An empty string leaves the element out altogether instead of writing an empty one, which
        // is what the last case is about.
        const std::string metadata =
            c.metadata.empty() ? "" : "<metadata>" + c.metadata + "</metadata>";
        // The version is 2.0 throughout, although many cases use EPUB 3 refinements: the metadata
        // forms are understood whatever the version says.
        b.opf(package_doc("version=\"2.0\"", metadata, two_items, two_refs));
        ASSERT_EQ(b.compile(), outcome::completed) << c.label;
        SCOPED_TRACE(c.label);
        c.check(b.reader.package);
    }
}

TEST(epub_metadata, unknown_refinements_are_logged_and_ignored) {
    book b("refine_unknown");
    b.opf(package_doc("version=\"3.0\"",
                      "<metadata><dc:title id=\"t\">T</dc:title><dc:creator id=\"c\">C</dc:creator>"
                      "<meta refines=\"#t\" property=\"alternate-script\">X</meta>"
                      "<meta refines=\"#c\" property=\"alternate-script\">Y</meta></metadata>",
                      two_items, two_refs));
    log_capture log;
    ASSERT_EQ(b.compile(), outcome::completed);
    // Each step reports the property it does not know under its own function name. The title
    // itself is not affected and stays a "main" title.
    EXPECT_TRUE(
        log.has_error("vqm::applet::epub_compiler::process_titles: unknown, alternate-script"));
    EXPECT_TRUE(
        log.has_error("vqm::applet::epub_compiler::process_creators: unknown, alternate-script"));
    EXPECT_EQ(title_list(b.reader.package), strings{"main:T"});
}

// ---------------------------------------------------------------- package shapes

// Packages the EPUB 2 and 3 rules allow that are written otherwise than most:
// each opens with its text in the reading order.
TEST(epub_package, valid_packages_of_every_shape_open) {
    // The two strings look alike on the screen but differ in their bytes, so comparing names byte
    // by byte would not find the file. In a percent-encoded href the composed letter is %C3%BC,
    // and the combining mark of the other is %CC%88.
    const std::string u_composed = "\xc3\xbc";    // ü
    const std::string u_decomposed = "u\xcc\x88"; // u and a combining diaeresis
    const std::string oeb_text =
        "<?xml version=\"1.0\"?><!DOCTYPE html PUBLIC \"+//ISBN 0-9673008-1-9//DTD OEB 1.2 "
        "Document//EN\" \"http://openebook.org/dtds/oeb-1.2/oeb12.ent\"><html><head>"
        "<link rel=\"stylesheet\" href=\"style.css\" type=\"text/x-oeb1-css\"/></head>"
        "<body><p>Down the rabbit hole</p></body></html>";
    // `spine` lists the ids expected after reading. `check` gets the reader and not just the
    // package, because one case looks at the reader's table of fallbacks.
    struct shape_case {
        const char* label;
        std::function<void(book&)> setup;
        strings spine;
        std::function<void(const epub_reader&)> check;
    };
    const std::vector<shape_case> cases = {
        {"EPUB 2 items of the OEB 1.2 media types",
         [&](book& b) {
             // The page has the older type text/x-oeb1-document, which must count as a readable
             // document, or the spine would have none and the package would be refused.
             b.file("OEBPS/c1.html", oeb_text);
             b.file("OEBPS/style.css", "p { margin: 0 }");
             b.opf(package_doc(
                 "version=\"2.0\"", "<metadata><dc:title>Old types</dc:title></metadata>",
                 "<item id=\"c1\" href=\"c1.html\" media-type=\"text/x-oeb1-document\"/>"
                 "<item id=\"css\" href=\"style.css\" media-type=\"text/x-oeb1-css\"/>",
                 "<spine><itemref idref=\"c1\"/></spine>"));
         },
         {"c1"},
         [](const epub_reader& r) {
             const package& p = r.package;
             EXPECT_EQ(title_list(p), strings{"main:Old types"});
             EXPECT_EQ(p.find_item("css")->media_type, "text/x-oeb1-css");
         }},
        {"an OEBPS 1.2 package with its dc-metadata and x-metadata blocks",
         [&](book& b) {
             b.file("OEBPS/c1.html", oeb_text);
             b.file("OEBPS/style.css", "p { margin: 0 }");
             b.file("OEBPS/cover.png", "png");
             // This older package differs in several ways at once: another namespace, capitalised
             // dc names, role and file-as without a prefix (or with a prefix of its own), and
             // metadata split into two blocks. All of it must arrive in the same fields as in a
             // newer package.
             b.opf("<?xml version=\"1.0\"?><!DOCTYPE package PUBLIC \"+//ISBN 0-9673008-1-9//DTD "
                   "OEB 1.2 Package//EN\" \"http://openebook.org/dtds/oeb-1.2/oebpkg12.dtd\">"
                   "<package unique-identifier=\"uid\" "
                   "xmlns=\"http://openebook.org/namespaces/oeb-package/1.0/\"><metadata>"
                   "<dc-metadata xmlns:dc=\"http://purl.org/dc/elements/1.0/\" "
                   "xmlns:oebpackage=\"http://openebook.org/namespaces/oeb-package/1.0/\">"
                   "<dc:Title>Alice</dc:Title>"
                   "<dc:Creator role=\"aut\" file-as=\"Carroll, Lewis\">Lewis Carroll</dc:Creator>"
                   "<dc:Contributor oebpackage:role=\"ill\">John Tenniel</dc:Contributor>"
                   "<dc:Identifier id=\"uid\" scheme=\"ISBN\">0-8129-2345-6</dc:Identifier>"
                   "<dc:Date event=\"publication\">1865</dc:Date>"
                   "<dc:Language>en</dc:Language></dc-metadata>"
                   "<x-metadata><meta name=\"cover\" content=\"picture\"/></x-metadata></metadata>"
                   "<manifest>"
                   "<item id=\"c1\" href=\"c1.html\" media-type=\"text/x-oeb1-document\"/>"
                   "<item id=\"css\" href=\"style.css\" media-type=\"text/x-oeb1-css\"/>"
                   "<item id=\"picture\" href=\"cover.png\" media-type=\"image/png\"/>"
                   "</manifest><spine><itemref idref=\"c1\"/></spine>"
                   "<guide><reference type=\"text\" title=\"Start\" href=\"c1.html\"/></guide>"
                   "</package>");
         },
         {"c1"},
         [](const epub_reader& r) {
             const package& p = r.package;
             EXPECT_EQ(title_list(p), strings{"main:Alice"});
             EXPECT_EQ(creator_list(p.creators), strings{"Lewis Carroll|aut|Carroll, Lewis"});
             EXPECT_EQ(creator_list(p.contributors), strings{"John Tenniel|ill|"});
             EXPECT_EQ(p.identifier, "0-8129-2345-6");
             EXPECT_EQ(p.language, "en");
             ASSERT_EQ(p.dates.size(), 1u);
             EXPECT_EQ(p.dates[0].event, "publication");
             EXPECT_EQ(p.find_item("picture")->properties, package::cover_image);
             // The book has no NCX, but its guide is still converted into landmarks with this id.
             EXPECT_EQ(p.nav.landmarks_id, "guide-auto");
             EXPECT_NE(p.nav.document.find("href=\"c1.html\">Start</a>"), std::string::npos);
         }},
        {"an EPUB 2 package with dc-metadata and x-metadata blocks",
         [&](book& b) {
             // The same two blocks in an EPUB 2 package with the usual lower-case names: the
             // elements are found one level deeper than normal.
             b.opf(package_doc("version=\"2.0\"",
                               "<metadata><dc-metadata><dc:title>Blocks</dc:title>"
                               "<dc:creator opf:role=\"aut\">Someone</dc:creator></dc-metadata>"
                               "<x-metadata><meta name=\"cover\" content=\"c2\"/></x-metadata>"
                               "</metadata>",
                               two_items, two_refs));
         },
         {"c1", "c2"},
         [](const epub_reader& r) {
             const package& p = r.package;
             EXPECT_EQ(title_list(p), strings{"main:Blocks"});
             EXPECT_EQ(creator_list(p.creators), strings{"Someone|aut|"});
             EXPECT_EQ(p.find_item("c2")->properties, package::cover_image);
         }},
        {"ids and references with white space around them",
         [&](book& b) {
             b.file("OEBPS/nav.xhtml", nav_doc(toc_nav(link("c1.xhtml", "One"))));
             // This file is no page, but it has to exist: the loop at the end of the test asks for
             // a file behind every entry of the spine, and the entry "page" keeps its own item and
             // href.
             b.file("OEBPS/page.dmg", "no page");
             // The spine says "content_001" and "page" where the manifest has a space before or
             // after the id. Page.dmg is of a foreign type and leads through " c2 " to c2, so the
             // fallback has to be matched without its spaces too.
             b.opf(package_doc(
                 "version=\"3.0\"", "",
                 "<item id=\" content_001\" href=\"c1.xhtml\" "
                 "media-type=\"application/xhtml+xml\"/>"
                 "<item id=\"page \" href=\"page.dmg\" media-type=\"x/y\" fallback=\" c2 \"/>"
                 "<item id=\"c2\" href=\"c2.xhtml\" media-type=\"application/xhtml+xml\"/>"
                 "<item id=\"nav \" href=\"nav.xhtml\" properties=\"nav\" "
                 "media-type=\"application/xhtml+xml\"/>",
                 "<spine><itemref idref=\"content_001\"/><itemref idref=\"page\"/></spine>"));
         },
         // The ids stay as the manifest writes them.
         {" content_001", "page "},
         [](const epub_reader& r) {
             const package& p = r.package;
             // Looking an item up takes the id as the manifest writes it, space included. The
             // fallback's value, in contrast, has been changed to the id of the item it leads to.
             EXPECT_EQ(p.find_item(" content_001")->title, "One");
             EXPECT_EQ(r.fallbacks.at("page "), "c2");
             EXPECT_TRUE(p.nav.is_file);
         }},
        {"an id written with white space in both places stays as written",
         [&](book& b) {
             // Here both " c1" and "c1" exist. An exact match has to win over one that ignores
             // white space, or both spine entries would end at the same item.
             b.opf(package_doc(
                 "version=\"2.0\"", "",
                 "<item id=\" c1\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/>"
                 "<item id=\"c1\" href=\"c2.xhtml\" media-type=\"application/xhtml+xml\"/>",
                 "<spine><itemref idref=\" c1\"/><itemref idref=\"c1\"/></spine>"));
         },
         {" c1", "c1"},
         [](const epub_reader& r) { EXPECT_EQ(r.package.find_item("c1")->href, "c2.xhtml"); }},
        {"an href decomposed where the archive's name is composed",
         [&](book& b) {
             // The file and the navigation link use the composed letter and the manifest the
             // decomposed one. The file must be found, and the link must still be recognised as
             // naming this item, or it would get no label.
             b.file("OEBPS/content_" + u_composed + "_001.xhtml", xhtml);
             b.file("OEBPS/nav.xhtml",
                    nav_doc(toc_nav(link("content_%C3%BC_001.xhtml", "Composed link"))));
             b.opf(package_doc("version=\"3.0\"", "",
                               "<item id=\"c\" href=\"content_u%CC%88_001.xhtml\" "
                               "media-type=\"application/xhtml+xml\"/>"
                               "<item id=\"nav\" href=\"nav.xhtml\" properties=\"nav\" "
                               "media-type=\"application/xhtml+xml\"/>",
                               "<spine><itemref idref=\"c\"/></spine>"));
         },
         {"c"},
         [](const epub_reader& r) { EXPECT_EQ(r.package.find_item("c")->title, "Composed link"); }},
        {"an href composed where the archive's name is decomposed",
         [&](book& b) {
             // The reverse case, with the letter in a folder name: the file and the NCX are
             // decomposed, while the manifest has the composed letter written out plainly.
             b.file("OEBPS/Kapitel_" + u_decomposed + "/content.xhtml", xhtml);
             b.file("OEBPS/toc.ncx", "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\">"
                                     "<navMap><navPoint><navLabel><text>Chapter</text></navLabel>"
                                     "<content src=\"Kapitel_u%CC%88/content.xhtml\"/>"
                                     "</navPoint></navMap></ncx>");
             b.opf(package_doc("version=\"2.0\"", "",
                               "<item id=\"c\" href=\"Kapitel_" + u_composed +
                                   "/content.xhtml\" media-type=\"application/xhtml+xml\"/>"
                                   "<item id=\"ncx\" href=\"toc.ncx\" "
                                   "media-type=\"application/x-dtbncx+xml\"/>",
                               "<spine toc=\"ncx\"><itemref idref=\"c\"/></spine>"));
         },
         {"c"},
         [](const epub_reader& r) { EXPECT_EQ(r.package.find_item("c")->title, "Chapter"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        book b("shape");
        c.setup(b);
        log_capture log;
        ASSERT_EQ(b.compile(), outcome::completed) << log.text();
        const package& p = b.reader.package;
        // The ids are compared before the loop below looks each of them up, so a wrong reading
        // order is reported as a list.
        EXPECT_EQ(ids(p.spine), c.spine);
        c.check(b.reader);
        // Each document of the reading order is read from its file.
        for (const auto& ref : p.spine) {
            const package::item* item = p.find_item(ref.idref);
            ASSERT_NE(item, nullptr) << ref.idref;
            // The href is resolved from the book's root and the folder of the package inside it,
            // so names that differ only in their composition must lead to an existing file here as
            // well.
            const std::string path =
                vqm::doc::resolve_book_path(b.root.string(), b.reader.package_folder, item->href);
            EXPECT_TRUE(fs::is_regular_file(path)) << ref.idref << ": " << path;
        }
    }
}

// ---------------------------------------------------------------- manifest and spine

TEST(epub_manifest, properties_and_linear_flags) {
    book b("properties");
    b.opf(package_doc(
        "version=\"2.0\"", "",
        "<item id=\"a\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\" "
        "properties=\"remote-resources scripted\"/>"
        "<item id=\"b\" href=\"c2.xhtml\" media-type=\"application/xhtml+xml\" "
        "properties=\"cover-image,,svg\"/>"
        "<item id=\"c\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\" properties=\"Nav\"/>"
        "<item id=\"a\" href=\"c2.xhtml\" media-type=\"application/xhtml+xml\" "
        "media-overlay=\"mo\"/>",
        "<spine><itemref idref=\"a\" linear=\"no\"/><itemref idref=\"b\"/><itemref idref=\"zz\" "
        "linear=\"0\"/>"
        "<itemref idref=\"c\" linear=\"yes\"/></spine>"));
    ASSERT_EQ(b.compile(), outcome::completed);
    const auto& m = b.reader.package.manifest;
    ASSERT_EQ(m.size(), 4u);
    // Two properties divided by a space set two bits, 0x30 together.
    EXPECT_EQ(m[0].properties, 0x10u | 0x20u);
    // Commas divide properties too, and the empty piece between the two commas adds nothing.
    EXPECT_EQ(m[1].properties, 0x01u | 0x08u);
    // "Nav" with a capital letter is not taken for "nav". The item therefore has no properties and
    // also stays in the manifest, which still has four items.
    EXPECT_EQ(m[2].properties, 0u);
    EXPECT_TRUE(m[0].is_file);
    EXPECT_EQ(m[3].media_overlay, "mo");
    // Duplicate ids stay; lookups take the first.
    EXPECT_EQ(b.reader.package.find_item("a"), &m[0]);
    const auto& s = b.reader.package.spine;
    ASSERT_EQ(s.size(), 4u);
    // Both "no" and "0" switch the flag off, while "yes" and a missing attribute leave it on.
    EXPECT_FALSE(s[0].linear);
    EXPECT_TRUE(s[1].linear);
    EXPECT_FALSE(s[2].linear);
    EXPECT_TRUE(s[3].linear);
    // The entry stays in the spine although no item has this id, so whoever walks a spine must
    // expect a lookup to find nothing.
    EXPECT_EQ(s[2].idref, "zz");
}

// A page is of fixed layout when the package's rendition:layout says
// "pre-paginated" or its spine entry does, and its own entry's word
// overrides the package's; every other page reflows.
TEST(epub_manifest, pre_paginated_pages_are_those_the_package_or_their_spine_entry_names) {
    // Three pages a, b and c. `properties` holds what the spine entry of each page says, and
    // `fixed` whether the page must come out with a fixed layout.
    struct row {
        const char* name;
        std::string metadata;
        std::string properties[3]; // of the spine entries of a, b and c
        bool fixed[3];
    };
    // The value is written with spaces around it, and they must not count.
    const std::string fixed_book = "<metadata><meta property=\"rendition:layout\"> "
                                   "pre-paginated </meta></metadata>";
    // In the second row the layout is one of two properties of the entry, so the attribute has to
    // be taken apart. In the third row b overrides the package, which gives true, false, true. In
    // the last row the meta refines item a, and it changes neither the package nor a itself.
    const row rows[] = {
        {"a reflowable book", "", {"", "", ""}, {false, false, false}},
        {"a reflowable book with one painting",
         "",
         {"page-spread-left rendition:layout-pre-paginated", "", "rendition:layout-reflowable"},
         {true, false, false}},
        {"a pre-paginated book with one text page",
         fixed_book,
         {"page-spread-right", "rendition:layout-reflowable", ""},
         {true, false, true}},
        {"the package says reflowable",
         "<metadata><meta property=\"rendition:layout\">reflowable</meta></metadata>",
         {"", "", ""},
         {false, false, false}},
        {"a refining meta is no layout of the package",
         "<metadata><meta refines=\"#a\" property=\"rendition:layout\">pre-paginated</meta>"
         "</metadata>",
         {"", "", ""},
         {false, false, false}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        book b("layout");
        std::string manifest, spine = "<spine>";
        for (int i = 0; i < 3; ++i) {
            // Turns 0, 1 and 2 into the ids "a", "b" and "c", which also name the files.
            const std::string id(1, static_cast<char>('a' + i));
            manifest += "<item id=\"" + id + "\" href=\"" + id +
                        ".xhtml\" media-type=\"application/xhtml+xml\"/>";
            spine += "<itemref idref=\"" + id + "\" properties=\"" + r.properties[i] + "\"/>";
            b.file("OEBPS/" + id + ".xhtml", xhtml);
        }
        b.opf(package_doc("version=\"3.0\"", r.metadata, manifest, spine + "</spine>"));
        ASSERT_EQ(b.compile(), outcome::completed);
        for (int i = 0; i < 3; ++i) {
            const auto* item =
                b.reader.package.find_item(std::string(1, static_cast<char>('a' + i)));
            ASSERT_TRUE(item);
            // The layout is a bit in the properties of the manifest item, although the spine entry
            // is what named it.
            EXPECT_EQ((item->properties & vqm::doc::package::pre_paginated) != 0, r.fixed[i])
                << item->id;
        }
    }
}

// The spine's page-progression-direction: only "rtl", as written, makes
// a book whose pages progress right to left.
TEST(epub_manifest, the_spines_page_progression_direction) {
    // Each row is the opening tag of the spine; the loop adds the entries and the end tag. Unknown
    // words and the empty value count as left to right, just like a missing attribute.
    const std::pair<const char*, bool> rows[] = {
        {"<spine page-progression-direction=\"rtl\">", true},
        {"<spine toc=\"ncx\" page-progression-direction=\"rtl\">", true},
        {"<spine page-progression-direction=\"ltr\">", false},
        {"<spine page-progression-direction=\"default\">", false},
        {"<spine page-progression-direction=\"\">", false},
        {"<spine page-progression-direction=\"right-to-left\">", false},
        {"<spine>", false},
    };
    for (const auto& [spine, rtl] : rows) {
        SCOPED_TRACE(spine);
        book b("direction");
        b.opf(package_doc("version=\"3.0\"", "", two_items,
                          std::string(spine) +
                              "<itemref idref=\"c1\"/><itemref idref=\"c2\"/></spine>"));
        ASSERT_EQ(b.compile(), outcome::completed);
        EXPECT_EQ(b.reader.package.right_to_left, rtl);
        // The direction is only a flag: the order of the spine entries is not turned round.
        EXPECT_EQ(ids(b.reader.package.spine), (std::vector<std::string>{"c1", "c2"}));
    }
}

// The file an item of toc_book names, relative to OEBPS.
std::string toc_book_file(const std::string& item) {
    // Takes the href behind "=" if there is one. "c1" gives "c1.xhtml", and both "c1.xhtml#s2" and
    // "sb=c1.xhtml#s2" give "c1.xhtml". Without a "#" find returns npos, and substr then keeps the
    // whole name.
    const std::size_t eq = item.find('=');
    const std::string href = eq != std::string::npos ? item.substr(eq + 1) : item;
    return href.find(".xhtml") != std::string::npos ? href.substr(0, href.find('#'))
                                                    : href + ".xhtml";
}

// The constructor writes every file its items name as the page without ids, so a test that needs
// ids in a page has to write that page after construction.
struct toc_book : book {
    // A version 3 book whose manifest lists `items`, the navigation document
    // (listed first when nav_first), and the spine `refs`. An item "cN" names
    // cN.xhtml; one that names a file ("c1.xhtml", "c1.xhtml#s2") has that
    // for id and href, as some generated books have; "id=href" gives both.
    toc_book(const std::string& label, const std::vector<std::string>& items,
             const std::string& spine_refs, const std::string& nav_links, bool nav_first = false)
        : book(label) {
        std::string manifest;
        const std::string nav_item = "<item id=\"nav\" href=\"nav.xhtml\" properties=\"nav\" "
                                     "media-type=\"application/xhtml+xml\"/>";
        if (nav_first)
            manifest += nav_item;
        for (const auto& item : items) {
            const std::size_t eq = item.find('=');
            const bool names_file = item.find(".xhtml") != std::string::npos;
            const std::string id = eq != std::string::npos ? item.substr(0, eq) : item;
            // The three forms in turn: "sa=c1.xhtml#a" has the href c1.xhtml#a, "c1.xhtml#a" is
            // its own href, and "c1" becomes c1.xhtml.
            const std::string href = eq != std::string::npos ? item.substr(eq + 1)
                                     : names_file            ? item
                                                             : item + ".xhtml";
            manifest += "<item id=\"" + id + "\" href=\"" + href +
                        "\" media-type=\"application/xhtml+xml\"/>";
            // Items that are sections of one file write that file several times with the same
            // text, which comes to the same as writing it once.
            file("OEBPS/" + toc_book_file(item), xhtml);
        }
        if (!nav_first)
            manifest += nav_item;
        file("OEBPS/nav.xhtml", nav_doc(toc_nav(nav_links)));
        opf(package_doc("version=\"3.0\"", "", manifest, "<spine>" + spine_refs + "</spine>"));
    }
};

// A content file whose body shows a paragraph, then, for each id in turn, a
// heading carrying it and a paragraph.
std::string sections_file(const std::vector<std::string>& ids) {
    // The opening paragraph keeps the first id away from the start of the file. Without it, a link
    // to that id would only label the file's own item and start no section.
    std::string body = "<p>Opening</p>";
    for (const auto& id : ids)
        body += "<h2 id=\"" + id + "\">" + id + "</h2><p>Text of " + id + "</p>";
    return "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head><body>" +
           body + "</body></html>";
}

TEST(epub_toc, links_into_a_file_make_fragment_items_and_spine_entries) {
    toc_book b("fragments", {"c1", "c2"}, "<itemref idref=\"c1\"/><itemref idref=\"c2\"/>",
               link("c1.xhtml", "Chapter 1") + link("c1.xhtml#s1", "Section 1") +
                   link("c1.xhtml#s2", "Section 2"));
    b.file("OEBPS/c1.xhtml", sections_file({"s1", "s2"}));
    ASSERT_EQ(b.compile(), outcome::completed);
    const auto& p = b.reader.package;
    // A new item gets the id of its file's item, "#" and the fragment, and stands right behind
    // that item. The navigation document is no longer listed, as reading it takes its item out of
    // the manifest.
    EXPECT_EQ(ids(p.manifest), (strings{"c1", "c1#s1", "c1#s2", "c2"}));
    EXPECT_EQ(ids(p.spine), (strings{"c1", "c1#s1", "c1#s2", "c2"}));
    for (const auto& r : p.spine)
        EXPECT_TRUE(r.linear);
    EXPECT_EQ(p.manifest[0].title, "Chapter 1");
    EXPECT_EQ(p.manifest[1].title, "Section 1");
    EXPECT_EQ(p.manifest[1].href, "c1.xhtml#s1");
    EXPECT_EQ(p.manifest[2].title, "Section 2");
    EXPECT_EQ(p.manifest[2].href, "c1.xhtml#s2");
    // A fragment item is its file's item in everything but id, href and title.
    EXPECT_EQ(p.manifest[1].media_type, p.manifest[0].media_type);
    EXPECT_EQ(p.manifest[1].is_file, p.manifest[0].is_file);
    EXPECT_EQ(p.manifest[1].origin, p.manifest[0].origin);
    // c2 has no label of its own and takes the one before it.
    EXPECT_EQ(p.manifest[3].title, "Section 2");
    EXPECT_EQ(p.nav.toc_id, "toc");
    EXPECT_TRUE(p.nav.is_file);
    EXPECT_EQ(p.nav.document, (b.root / "OEBPS/nav.xhtml").string());
    EXPECT_EQ(p.nav.base_folder, p.base_folder);
}

TEST(epub_toc, fragment_entries_follow_their_files_spine_entry_whatever_the_manifest_order) {
    // c1, read first, is the manifest's last item.
    toc_book b("fragments_last", {"c2", "c1"}, "<itemref idref=\"c1\"/><itemref idref=\"c2\"/>",
               link("c1.xhtml", "Chapter 1") + link("c1.xhtml#s1", "Section 1") +
                   link("c1.xhtml#s2", "Section 2"),
               true);
    b.file("OEBPS/c1.xhtml", sections_file({"s1", "s2"}));
    ASSERT_EQ(b.compile(), outcome::completed);
    const auto& p = b.reader.package;
    // Behind the last item there is nothing to insert before, so the new items have to be appended
    // at the end of the manifest.
    EXPECT_EQ(ids(p.manifest), (strings{"c2", "c1", "c1#s1", "c1#s2"}));
    // In the spine the same items come second and third, because their place depends on the entry
    // of c1 and not on the manifest.
    EXPECT_EQ(ids(p.spine), (strings{"c1", "c1#s1", "c1#s2", "c2"}));
}

TEST(epub_toc, a_link_with_an_empty_fragment_only_labels_its_item) {
    toc_book b("empty_fragment", {"c1", "c2"}, "<itemref idref=\"c1\"/><itemref idref=\"c2\"/>",
               link("c1.xhtml#?x", "Label"));
    ASSERT_EQ(b.compile(), outcome::completed);
    // What follows "#" begins with "?", and this counts as an empty fragment: the link names the
    // file as a whole, adds no item and only gives its label.
    EXPECT_EQ(ids(b.reader.package.manifest), (strings{"c1", "c2"}));
    EXPECT_EQ(b.reader.package.manifest[0].title, "Label");
}

TEST(epub_toc, labels_pass_along_linear_spine_items_only) {
    toc_book b("label_passing", {"a", "b", "c", "d"},
               "<itemref idref=\"a\"/><itemref idref=\"b\"/><itemref idref=\"c\" linear=\"no\"/>"
               "<itemref idref=\"missing\"/><itemref idref=\"d\"/>",
               link("a.xhtml", "A"));
    ASSERT_EQ(b.compile(), outcome::completed);
    const auto& p = b.reader.package;
    EXPECT_EQ(p.find_item("a")->title, "A");
    // The label of a passes to b. It skips c, which is not linear, and the entry without an item,
    // and goes on to d.
    EXPECT_EQ(p.find_item("b")->title, "A");
    EXPECT_EQ(p.find_item("c")->title, "");
    EXPECT_EQ(p.find_item("d")->title, "A");
}

TEST(epub_toc, a_link_labels_the_file_it_names_not_one_whose_name_contains_it) {
    // "1.xhtml" is a substring of "11.xhtml", which stands first.
    toc_book b("exact_match", {"11", "1"}, "<itemref idref=\"11\"/><itemref idref=\"1\"/>",
               link("1.xhtml", "One") + link("1.xhtml#s", "One, section") + link("", "Empty") +
                   link("#top", "Top"));
    b.file("OEBPS/1.xhtml", sections_file({"s"}));
    ASSERT_EQ(b.compile(), outcome::completed);
    const auto& p = b.reader.package;
    EXPECT_EQ(ids(p.manifest), (strings{"11", "1", "1#s"}));
    // Nothing before this item in the reading order has a label, so none is passed on, and neither
    // the empty link nor "#top" may label it. The label of the link to 1.xhtml goes only to the
    // item "1".
    EXPECT_EQ(p.find_item("11")->title, "");
    EXPECT_EQ(p.find_item("1")->title, "One");
    EXPECT_EQ(ids(p.spine), (strings{"11", "1", "1#s"}));
}

TEST(epub_toc, fragments_of_several_files_go_behind_their_own_file_in_link_order) {
    toc_book b("interleaved", {"c1", "c2", "c3"},
               "<itemref idref=\"c2\"/><itemref idref=\"c1\"/><itemref idref=\"c3\"/>",
               link("c1.xhtml#a", "1a") + link("c3.xhtml#a", "3a") + link("c2.xhtml#a", "2a") +
                   link("c1.xhtml#b", "1b") + link("c3.xhtml#b", "3b") + link("c1.xhtml", "1"));
    for (const char* file : {"c1", "c2", "c3"})
        b.file(std::string("OEBPS/") + file + ".xhtml", sections_file({"a", "b"}));
    ASSERT_EQ(b.compile(), outcome::completed);
    const auto& p = b.reader.package;
    // The links jump between the three files. Each new item still ends behind its own file, and
    // within c1 and c3 the two fragments keep their order.
    EXPECT_EQ(ids(p.manifest), (strings{"c1", "c1#a", "c1#b", "c2", "c2#a", "c3", "c3#a", "c3#b"}));
    // Each behind its own file's spine entry, the files in the spine's order.
    EXPECT_EQ(ids(p.spine), (strings{"c2", "c2#a", "c1", "c1#a", "c1#b", "c3", "c3#a", "c3#b"}));
    // The link to the file itself comes last, after two links to its sections, and still labels
    // the file's item.
    EXPECT_EQ(p.find_item("c1")->title, "1");
    EXPECT_EQ(p.find_item("c1#b")->title, "1b");
    EXPECT_EQ(p.find_item("c3#b")->href, "c3.xhtml#b");
}

TEST(epub_toc, a_table_of_fifty_thousand_links_into_one_file_keeps_every_entry_in_order) {
    const int count = 50000;
    std::string links;
    std::vector<std::string> anchors;
    for (int i = 0; i < count; ++i) {
        anchors.push_back("p" + std::to_string(i));
        links += link("c1.xhtml#p" + std::to_string(i), "Entry " + std::to_string(i));
    }
    toc_book b("many_links", {"c1", "c2"}, "<itemref idref=\"c1\"/><itemref idref=\"c2\"/>", links);
    b.file("OEBPS/c1.xhtml", sections_file(anchors));
    ASSERT_EQ(b.compile(), outcome::completed);
    const auto& p = b.reader.package;
    // One item for c1, one for each of the 50,000 links and one for c2, 50,002 in all. The entry
    // for link i is therefore at index i + 1.
    ASSERT_EQ(p.manifest.size(), count + 2u);
    ASSERT_EQ(p.spine.size(), count + 2u);
    for (int i : {0, 1, count / 2, count - 1}) {
        const std::string id = "c1#p" + std::to_string(i);
        EXPECT_EQ(p.manifest[i + 1].id, id);
        EXPECT_EQ(p.manifest[i + 1].title, "Entry " + std::to_string(i));
        EXPECT_EQ(p.spine[i + 1].idref, id);
    }
    EXPECT_EQ(p.manifest.back().id, "c2");
    EXPECT_EQ(p.spine.back().idref, "c2");
    // c2 has no link and takes the label of the entry right before it in the reading order, which
    // is the last section of c1.
    EXPECT_EQ(p.manifest.back().title, "Entry " + std::to_string(count - 1));
}

TEST(epub_toc, links_of_a_navigation_document_in_another_folder_resolve_from_it) {
    book b("nav_folder");
    b.file("OEBPS/text/c1.xhtml", sections_file({"s1"}));
    // The links start from OEBPS/nav/, so "../text/c1.xhtml" means OEBPS/text/c1.xhtml, which the
    // manifest calls "text/c1.xhtml". They can only be matched once both are resolved, and "%20"
    // has to become a space to find the file.
    b.file("OEBPS/nav/nav.xhtml", nav_doc(toc_nav(link("../text/c1.xhtml", "One") +
                                                  link("../text/c1.xhtml#s1", "Section") +
                                                  link("../text/my%20c2.xhtml", "Two"))));
    b.file("OEBPS/text/my c2.xhtml", xhtml);
    b.opf(package_doc(
        "version=\"3.0\"", "",
        "<item id=\"nav\" href=\"nav/nav.xhtml\" properties=\"nav\" "
        "media-type=\"application/xhtml+xml\"/>"
        "<item id=\"c1\" href=\"text/c1.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"c2\" href=\"text/my%20c2.xhtml\" media-type=\"application/xhtml+xml\"/>",
        "<spine><itemref idref=\"c1\"/><itemref idref=\"c2\"/></spine>"));
    ASSERT_EQ(b.compile(), outcome::completed);
    const auto& p = b.reader.package;
    EXPECT_EQ(ids(p.manifest), (strings{"c1", "c1#s1", "c2"}));
    EXPECT_EQ(p.manifest[0].title, "One");
    // Behind its file, and relative to the package folder like every href.
    EXPECT_EQ(p.manifest[1].href, "text/c1.xhtml#s1");
    EXPECT_EQ(p.manifest[2].title, "Two");
    EXPECT_EQ(ids(p.spine), (strings{"c1", "c1#s1", "c2"}));
    // The contents page's links resolve against its own folder.
    EXPECT_EQ(p.nav.base_folder, p.base_folder + "/nav");
}

// The reading order holds every part of every file once: the files in the
// spine's order, the sections that links into a file start behind the file's
// own entry in the file's order, whatever the order of the manifest or of
// the links.
struct section_case {
    // Also becomes the label of the book's folder, which is why it is written with underscores.
    const char* label;
    std::vector<std::string> items; // manifest order
    std::string spine;
    // Replaces the page without ids for the items named here. The key goes through
    // toc_book_file(), so it may have any form an item can have.
    std::map<std::string, std::string> files; // item id -> body of its file
    std::string links;
    strings expected_spine;
    // Only the labels worth checking; items not named here are not compared.
    std::map<std::string, std::string> titles; // item id -> label
};

// Unlike sections_file() this adds nothing before `body`, so a case decides itself whether
// anything shows ahead of the first id.
std::string body_file(const std::string& body) {
    return "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head><body>" +
           body + "</body></html>";
}

// Entries without a linear attribute, which count as linear.
std::string refs(const strings& ids) {
    std::string out;
    for (const auto& id : ids)
        out += "<itemref idref=\"" + id + "\"/>";
    return out;
}

TEST(epub_toc, sections_take_the_spines_order_and_their_files_own_order) {
    // A page with three sections, each behind some text, so that a link to any of them starts a
    // section of its own.
    const std::string three = sections_file({"a", "b", "c"});
    // Three rules run through the cases. Sections follow the order of their file: links to c, a
    // and b give a, b, c, and c2 then inherits "C", the last in reading order. Of two links to one
    // place the first gives the label, so "A again" is dropped. Places with nothing shown between
    // them share one section, where a heading followed only by another heading counts as nothing,
    // while an image counts as content.
    const section_case cases[] = {
        {"manifest_by_id",
         {"c7", "c1", "c2"},
         refs({"c1", "c2", "c7"}),
         {{"c1", three}, {"c2", three}, {"c7", three}},
         link("c7.xhtml#a", "7a") + link("c7.xhtml#b", "7b") + link("c1.xhtml#a", "1a") +
             link("c2.xhtml#b", "2b"),
         {"c1", "c1#a", "c2", "c2#b", "c7", "c7#a", "c7#b"},
         {{"c7#a", "7a"}, {"c2", "1a"}}},
        {"links_out_of_the_files_order",
         {"c1", "c2"},
         refs({"c1", "c2"}),
         {{"c1", three}},
         link("c1.xhtml#c", "C") + link("c1.xhtml#a", "A") + link("c1.xhtml#b", "B"),
         {"c1", "c1#a", "c1#b", "c1#c", "c2"},
         {{"c1#a", "A"}, {"c1#c", "C"}, {"c2", "C"}}},
        {"a_repeated_link_makes_one_section",
         {"c1", "c2"},
         refs({"c1", "c2"}),
         {{"c1", three}},
         link("c1.xhtml#a", "A") + link("c1.xhtml#b", "B") + link("c1.xhtml#a", "A again"),
         {"c1", "c1#a", "c1#b", "c2"},
         {{"c1#a", "A"}, {"c1#b", "B"}}},
        // Nothing shows before "top": the file's item starts there.
        {"a_link_to_the_files_start_labels_its_item",
         {"c1", "c2"},
         refs({"c1", "c2"}),
         {{"c1", body_file("<h1 id=\"top\">One</h1><p>x</p><h2 id=\"a\">A</h2><p>y</p>")},
          {"c2", body_file("<div id=\"top\"><!-- c --><img id=\"pic\" src=\"p.png\"/></div>"
                           "<p>z</p>")}},
         link("c1.xhtml#top", "One") + link("c1.xhtml#a", "A") + link("c2.xhtml", "Two") +
             link("c2.xhtml#top", "Top") + link("c2.xhtml#pic", "Picture"),
         {"c1", "c1#a", "c2"},
         {{"c1", "One"}, {"c1#a", "A"}, {"c2", "Two"}}},
        // A part and its first chapter start at one place.
        {"places_with_nothing_between_share_a_section",
         {"c1", "c2"},
         refs({"c1", "c2"}),
         {{"c1", body_file("<p>x</p><section id=\"part\"><h1 id=\"ch\">Ch</h1><p>y</p>"
                           "<h2 id=\"s\">S</h2><p>z</p></section>")}},
         link("c1.xhtml#part", "Part") + link("c1.xhtml#ch", "Chapter") +
             link("c1.xhtml#s", "Section"),
         {"c1", "c1#part", "c1#s", "c2"},
         {{"c1#part", "Part"}, {"c1#s", "Section"}}},
        // The manifest lists sections of its files, with their hrefs for
        // ids, each in the spine behind its file's entry, one of them out of
        // the file's order and one behind the next file; the navigation
        // links to each.
        {"sections_the_manifest_lists",
         {"c1.xhtml", "c1.xhtml#a", "c1.xhtml#c", "c1.xhtml#b", "c2.xhtml", "c2.xhtml#b"},
         refs({"c1.xhtml", "c1.xhtml#a", "c1.xhtml#c", "c2.xhtml", "c1.xhtml#b", "c2.xhtml#b"}),
         {{"c1.xhtml", three}, {"c2.xhtml", three}},
         link("c1.xhtml", "One") + link("c1.xhtml#a", "A") + link("c1.xhtml#b", "B") +
             link("c1.xhtml#c", "C") + link("c2.xhtml#b", "2B"),
         {"c1.xhtml", "c1.xhtml#a", "c1.xhtml#b", "c1.xhtml#c", "c2.xhtml", "c2.xhtml#b"},
         {{"c1.xhtml", "One"},
          {"c1.xhtml#a", "A"},
          {"c1.xhtml#b", "B"},
          {"c1.xhtml#c", "C"},
          {"c2.xhtml", "C"},
          {"c2.xhtml#b", "2B"}}},
        // Sections the manifest lists under ids of their own, one of them at
        // the file's start and one at an id the file lacks, and links to
        // them and to a place none starts at.
        {"sections_the_manifest_lists_under_other_ids",
         {"c1", "sb=c1.xhtml#b", "sa=c1.xhtml#a", "sx=c1.xhtml#missing", "c2", "st=c2.xhtml#top"},
         refs({"c1", "sb", "sa", "sx", "c2", "st"}),
         {{"c1", three},
          {"c2", body_file("<h1 id=\"top\">Two</h1><p>x</p><h2 id=\"a\">A</h2><p>y</p>")}},
         link("c1.xhtml#a", "A") + link("c1.xhtml#b", "B") + link("c1.xhtml#c", "C") +
             link("c2.xhtml#top", "Two") + link("c2.xhtml#a", "2A"),
         {"c1", "sa", "sb", "c1#c", "c2", "c2#a"},
         {{"sa", "A"}, {"sb", "B"}, {"c1#c", "C"}, {"c2", "Two"}, {"c2#a", "2A"}}},
        // A chapter's heading followed by nothing but its first
        // subsection's heading: one section holds both, at the file's start
        // and in the middle of a file.
        {"a_heading_followed_only_by_headings_shares_their_section",
         {"c1", "c2"},
         refs({"c1", "c2"}),
         {{"c1", body_file("<h1>One</h1>\n<h2 id=\"a\">A</h2><p>x</p><h2 id=\"b\">B</h2><p>y</p>")},
          {"c2", body_file("<p>x</p><section><h1 id=\"ch\">Ch</h1> <div><h2 id=\"s\"><span>S"
                           "</span> 1</h2><h3 id=\"t\">T</h3></div><p>y</p><h2 id=\"u\">U</h2>"
                           "<img src=\"p.png\"/><h2 id=\"v\">V</h2><p>z</p></section>")}},
         link("c1.xhtml#a", "A") + link("c1.xhtml#b", "B") + link("c2.xhtml#ch", "Ch") +
             link("c2.xhtml#s", "S") + link("c2.xhtml#t", "T") + link("c2.xhtml#u", "U") +
             link("c2.xhtml#v", "V"),
         {"c1", "c1#b", "c2", "c2#ch", "c2#u", "c2#v"},
         {{"c1", "A"}, {"c1#b", "B"}, {"c2#ch", "Ch"}, {"c2#u", "U"}, {"c2#v", "V"}}},
        {"ids_the_file_lacks_and_files_outside_the_spine",
         {"c1", "c2", "c3"},
         refs({"c1", "c2"}),
         {{"c1", three}, {"c3", three}},
         link("c1.xhtml#missing", "M") + link("c3.xhtml#a", "3a") + link("c1.xhtml#b", "B"),
         {"c1", "c1#b", "c2"},
         {{"c1#b", "B"}}},
        // An item the spine names twice keeps its first linear entry.
        {"a_spine_naming_an_item_twice",
         {"c1", "c2", "c3"},
         "<itemref idref=\"c3\" linear=\"no\"/>" + refs({"c1", "c2", "c1", "c3"}),
         {},
         "",
         {"c1", "c2", "c3"},
         {}},
    };
    for (const section_case& c : cases) {
        SCOPED_TRACE(c.label);
        // The constructor has written the package, the navigation and plain pages; the loop below
        // then replaces the pages whose ids matter.
        toc_book b(c.label, c.items, c.spine, c.links);
        for (const auto& [id, text] : c.files)
            b.file("OEBPS/" + toc_book_file(id), text);
        ASSERT_EQ(b.compile(), outcome::completed);
        const auto& p = b.reader.package;
        EXPECT_EQ(ids(p.spine), c.expected_spine);
        for (const auto& r : p.spine) {
            // In the last case c3 is named first with linear="no" and later without it. Only the
            // later, linear entry may remain, so this holds there too.
            EXPECT_TRUE(r.linear);
            // Every entry of the reading order has its item.
            EXPECT_NE(p.find_item(r.idref), nullptr) << r.idref;
        }
        for (const auto& [id, title] : c.titles) {
            // Ends the test before the title is read from an item that does not exist.
            ASSERT_NE(p.find_item(id), nullptr) << id;
            EXPECT_EQ(p.find_item(id)->title, title) << id;
        }
        // Every item that starts at a place of its file is a section of the
        // reading order: none is made for a link that starts no section, and
        // one the manifest lists that starts none is left out.
        const strings read = ids(p.spine);
        for (const auto& item : p.manifest) {
            // A "#" in the href marks an item that is a place inside a file. Items for whole
            // files, such as c3 in one of the cases, may stay in the manifest without being read.
            if (item.href.find('#') != std::string::npos) {
                EXPECT_NE(std::find(read.begin(), read.end(), item.id), read.end()) << item.id;
            }
        }
    }
}

TEST(epub_toc, sections_the_manifest_lists_take_their_files_order_without_a_table_of_contents) {
    toc_book b("own_sections_without_toc",
               {"c1.xhtml", "c1.xhtml#b", "c1.xhtml#a", "c1.xhtml#a2", "c2.xhtml"},
               refs({"c1.xhtml", "c1.xhtml#b", "c2.xhtml", "c1.xhtml#a", "c1.xhtml#a2"}), "");
    // Replaces the navigation written by the constructor. It has landmarks but no table of
    // contents, so no link takes part in ordering the sections.
    b.file("OEBPS/nav.xhtml", nav_doc("<nav epub:type=\"landmarks\" id=\"marks\"><ol>" +
                                      link("c1.xhtml", "Start") + "</ol></nav>"));
    // "a2" starts where "a" does: nothing shows between them.
    b.file("OEBPS/c1.xhtml",
           body_file("<p>x</p><section id=\"a\"><h2 id=\"a2\">A</h2><p>y</p></section>"
                     "<h2 id=\"b\">B</h2><p>z</p>"));
    ASSERT_EQ(b.compile(), outcome::completed);
    const auto& p = b.reader.package;
    EXPECT_TRUE(p.nav.toc_id.empty());
    // The spine listed b first and both a and a2 behind c2.xhtml. They return to their file in the
    // order of its text, and a2, which starts where a does, goes.
    EXPECT_EQ(ids(p.spine), (strings{"c1.xhtml", "c1.xhtml#a", "c1.xhtml#b", "c2.xhtml"}));
    // The manifest is put in the same order and loses a2 as well, so no item is left for a section
    // that is not read.
    EXPECT_EQ(ids(p.manifest), (strings{"c1.xhtml", "c1.xhtml#a", "c1.xhtml#b", "c2.xhtml"}));
}

TEST(epub_toc, a_link_names_its_files_own_item_not_a_section_of_it_listed_before) {
    // "sa", a place in c1.xhtml outside the reading order, stands before c1.
    toc_book b("section_listed_first", {"sa=c1.xhtml#a", "c1", "c2"}, refs({"c1", "c2"}),
               link("c1.xhtml", "One") + link("c1.xhtml#b", "B"));
    b.file("OEBPS/c1.xhtml", sections_file({"a", "b"}));
    ASSERT_EQ(b.compile(), outcome::completed);
    const auto& p = b.reader.package;
    EXPECT_EQ(ids(p.spine), (strings{"c1", "c1#b", "c2"}));
    // The href of "sa" names the same file and comes first in the manifest. The label must go to
    // the item for the whole file, and "sa" stays without one.
    EXPECT_EQ(p.find_item("c1")->title, "One");
    EXPECT_EQ(p.find_item("sa")->title, "");
}

// ---------------------------------------------------------------- EPUB 3 navigation

TEST(epub_nav3, toc_and_landmarks_ids_are_recorded_and_the_page_list_ignored) {
    book b("nav_kinds");
    b.file("OEBPS/nav.xhtml",
           nav_doc("<nav epub:type=\"page-list\" id=\"pages\"><ol>" + link("c2.xhtml", "P") +
                   "</ol></nav>" + toc_nav(link("c1.xhtml", "One")) +
                   "<nav epub:type=\"toc\" id=\"second\"><ol>" + link("c2.xhtml", "Other") +
                   "</ol></nav>"
                   "<nav epub:type=\"landmarks\" id=\"marks\"><ol>" +
                   link("c2.xhtml", "Start") + "</ol></nav>"));
    b.opf(package_doc(
        "version=\"3.0\"", "",
        two_items + "<item id=\"nav\" href=\"nav.xhtml\" properties=\"nav\" "
                    "media-type=\"application/xhtml+xml\"/>",
        "<spine><itemref idref=\"c1\"/><itemref idref=\"c2\"/><itemref idref=\"nav\"/></spine>"));
    ASSERT_EQ(b.compile(), outcome::completed);
    const auto& p = b.reader.package;
    EXPECT_EQ(p.nav.toc_id, "toc");
    EXPECT_EQ(p.nav.landmarks_id, "marks");
    EXPECT_EQ(p.find_item("c1")->title, "One");
    EXPECT_EQ(p.find_item("c2")->title, "One"); // passed on; the second toc labels nothing
    EXPECT_EQ(ids(p.manifest), (strings{"c1", "c2"}));
    // The navigation document is also a page of this book. Its item has left the manifest but its
    // entry stays in the spine, so looking up "nav" finds nothing, although the entry is a valid
    // one.
    EXPECT_EQ(ids(p.spine), (strings{"c1", "c2", "nav"}));
}

TEST(epub_nav3, a_missing_navigation_document_falls_back_to_the_ncx) {
    book b("nav_missing");
    b.file("OEBPS/toc.ncx",
           "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap><navPoint id=\"n1\">"
           "<navLabel><text>From NCX</text></navLabel><content "
           "src=\"c1.xhtml\"/></navPoint></navMap></ncx>");
    b.opf(package_doc(
        "version=\"3.0\"", "",
        two_items + "<item id=\"nav\" href=\"gone.xhtml\" properties=\"nav\" "
                    "media-type=\"application/xhtml+xml\"/>"
                    "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>",
        "<spine toc=\"ncx\"><itemref idref=\"c1\"/><itemref idref=\"c2\"/></spine>"));
    log_capture log;
    ASSERT_EQ(b.compile(), outcome::completed);
    // The failure is logged with the resolved path, and reading goes on to the NCX instead of
    // refusing the book.
    EXPECT_TRUE(
        log.has_error("vqm::applet::epub_compiler::process_nav3: unable to open the file: " +
                      (b.root / "OEBPS/gone.xhtml").string()));
    const auto& p = b.reader.package;
    EXPECT_FALSE(p.nav.is_file);
    EXPECT_EQ(p.nav.toc_id, "toc-auto");
    EXPECT_EQ(p.find_item("c1")->title, "From NCX");
    // The item of the navigation document stays, because its file was not read. The NCX was read
    // and converted, so its item is gone.
    EXPECT_EQ(ids(p.manifest), (strings{"c1", "c2", "nav"}));
}

TEST(epub_nav3, a_navigation_document_without_elements_still_counts) {
    book b("nav_empty");
    b.file("OEBPS/nav.xhtml", "");
    b.opf(package_doc("version=\"3.0\"", "",
                      two_items + "<item id=\"nav\" href=\"nav.xhtml\" properties=\"nav\" "
                                  "media-type=\"application/xhtml+xml\"/>",
                      two_refs));
    ASSERT_EQ(b.compile(), outcome::completed);
    // An empty file can be opened, so it is taken as the navigation, unlike a missing one. It
    // names no table of contents, which leaves the id empty, but its item is taken out of the
    // manifest all the same.
    EXPECT_TRUE(b.reader.package.nav.is_file);
    EXPECT_EQ(b.reader.package.nav.toc_id, "");
    EXPECT_EQ(ids(b.reader.package.manifest), (strings{"c1", "c2"}));
}

// ---------------------------------------------------------------- confinement

TEST(epub_paths, names_that_leave_the_book_read_nothing_outside_it) {
    // Each case puts a document with the label "STOLEN" just outside the
    // book's folder and names it from inside the book.
    const std::string stolen_nav = nav_doc(toc_nav(link("book/OEBPS/c1.xhtml", "STOLEN")));
    const std::string stolen_ncx =
        "<ncx "
        "xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap><navPoint><navLabel><text>STOLEN</"
        "text>"
        "</navLabel><content src=\"c1.xhtml\"/></navPoint></navMap></ncx>";
    // `spine_attributes` goes straight behind "<spine", so it has to begin with a space when it is
    // not empty.
    struct leak_case {
        const char* label;
        std::string manifest_extra;
        std::string spine_attributes;
        std::string outside_name;
        std::string outside_text;
        std::string log_piece;
    };
    // From OEBPS/ the first step up reaches the book's folder and the second leaves it. "%2e"
    // stands for a dot, so the second case is the same path in another spelling and must be judged
    // after decoding.
    const std::vector<leak_case> cases = {
        {"navigation document",
         "<item id=\"nav\" href=\"../../nav.xhtml\" properties=\"nav\" "
         "media-type=\"application/xhtml+xml\"/>",
         "", "nav.xhtml", stolen_nav, "process_nav3: unable to open the file: "},
        {"percent-encoded navigation document",
         "<item id=\"nav\" href=\"%2e%2e/%2e%2e/nav.xhtml\" properties=\"nav\" "
         "media-type=\"application/xhtml+xml\"/>",
         "", "nav.xhtml", stolen_nav, "process_nav3: unable to open the file: "},
        {"NCX", "<item id=\"ncx\" href=\"../../toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>",
         " toc=\"ncx\"", "toc.ncx", stolen_ncx, "process_nav2: unable to open the file: "},
    };
    for (const auto& c : cases) {
        temp_folder outer("leak");
        // The document does exist at the place the href points to, so "unable to open" can only
        // come from the refusal to leave the book and not from a missing file.
        write_file(outer.path, c.outside_name, c.outside_text);
        const fs::path root = outer.path / "book";
        write_file(root, "META-INF/container.xml", container_xml("OEBPS/content.opf"));
        write_file(root, "OEBPS/c1.xhtml", xhtml);
        write_file(
            root, "OEBPS/content.opf",
            package_doc("version=\"3.0\"", "",
                        "<item id=\"c1\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/>" +
                            c.manifest_extra,
                        "<spine" + c.spine_attributes + "><itemref idref=\"c1\"/></spine>"));
        epub_reader reader;
        log_capture log;
        // The book still opens, since its own page can be read; only the navigation is missing.
        ASSERT_EQ(reader.compile_folder_(root.string(), "leak.epub"), outcome::completed)
            << c.label;
        EXPECT_EQ(reader.package.find_item("c1")->title, "") << c.label;
        // For the NCX this matters most: its converted text would be kept here and would show the
        // label even if no item had taken it.
        EXPECT_EQ(reader.package.nav.document.find("STOLEN"), std::string::npos) << c.label;
        EXPECT_TRUE(log.has_error(c.log_piece)) << c.label << "\n" << log.text();
    }
}

// ---------------------------------------------------------------- NCX conversion

TEST(epub_ncx, converts_to_the_navigation_xhtml_text_with_escaping) {
    book b("ncx");
    b.file(
        "OEBPS/toc.ncx",
        "<?xml version=\"1.0\"?><ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" "
        "version=\"2005-1\">"
        "<docTitle><text>Book &amp; &lt;Co&gt;</text></docTitle><navMap>"
        "<navPoint id=\"np1\" playOrder=\"1\"><navLabel><text>One &amp; Two</text></navLabel>"
        "<content src=\"c1.xhtml\"/></navPoint>"
        "<navPoint id=\"np2\" class=\"chapter\"><navLabel><text>Three &lt;3&gt;</text></navLabel>"
        "<content src=\"c2.xhtml#x\"/>"
        "<navPoint id=\"np3\"><navLabel><text>Nested</text></navLabel><content "
        "src=\"c2.xhtml#y\"/></navPoint>"
        "</navPoint></navMap></ncx>");
    b.opf(package_doc(
        "version=\"2.0\"", "",
        two_items + "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>",
        "<spine toc=\"ncx\"><itemref idref=\"c1\"/><itemref idref=\"c2\"/></spine>",
        "<guide><reference type=\"cover\" title=\"Cover &amp; art\" href=\"c1.xhtml\"/>"
        "<reference title=\"No type\" href=\"\"/></guide>"));
    // The page needs the ids x and y with text before each of them, or the NCX entries would start
    // no sections and c2#x and c2#y would be missing.
    b.file("OEBPS/c2.xhtml", sections_file({"x", "y"}));
    ASSERT_EQ(b.compile(), outcome::completed);
    const auto& p = b.reader.package;
    // The whole text is compared. The ids and the class of the entries are kept and playOrder is
    // dropped; np3 becomes a list inside the entry of np2. Text is escaped again, so "&" is
    // written as "&amp;". In the guide, a reference without a type gets no epub:type, and one with
    // an empty href gets no href.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
        "<meta http-equiv=\"Content-Type\" content=\"application/xhtml+xml; "
        "charset=UTF-8\"></meta></head>"
        "<body><header><h1>Book &amp; &lt;Co&gt;</h1></header>"
        "<nav xmlns:epub=\"http://www.idpf.org/2007/ops\" epub:type=\"toc\" id=\"toc-auto\"><ol>"
        "<li id=\"np1\"><a href=\"c1.xhtml\">One &amp; Two</a></li>"
        "<li id=\"np2\" class=\"chapter\"><a href=\"c2.xhtml#x\">Three &lt;3&gt;</a>"
        "<ol><li id=\"np3\"><a href=\"c2.xhtml#y\">Nested</a></li></ol></li>"
        "</ol><ol></ol></nav>"
        "<nav xmlns:epub=\"http://www.idpf.org/2007/ops\" epub:type=\"landmarks\" "
        "id=\"guide-auto\"><ol>"
        "<li><a epub:type=\"cover\" href=\"c1.xhtml\">Cover &amp; art</a></li>"
        "<li><a>No type</a></li>"
        "</ol></nav></body></html>";
    EXPECT_EQ(p.nav.document, expected);
    EXPECT_FALSE(p.nav.is_file);
    // The document is text held in the package and not a path, so there is no folder to go with
    // it.
    EXPECT_EQ(p.nav.base_folder, "");
    EXPECT_EQ(p.nav.toc_id, "toc-auto");
    EXPECT_EQ(p.nav.landmarks_id, "guide-auto");
    // The NCX item left the manifest; entries labelled their items, parents first.
    ASSERT_EQ(ids(p.manifest), (strings{"c1", "c2", "c2#x", "c2#y"}));
    EXPECT_EQ(ids(p.spine), (strings{"c1", "c2", "c2#x", "c2#y"}));
    // Titles of items hold the plain characters, while the converted document above has the same
    // label in its escaped form.
    EXPECT_EQ(p.manifest[0].title, "One & Two");
    EXPECT_EQ(p.manifest[2].title, "Three <3>");
    EXPECT_EQ(p.manifest[3].title, "Nested");
    EXPECT_EQ(p.manifest[1].title, "One & Two"); // passed on from c1
}

TEST(epub_ncx, without_ncx_the_document_holds_an_empty_toc_and_the_guide) {
    book b("ncx_none");
    b.opf(package_doc("version=\"2.0\"", "", two_items, two_refs,
                      "<guide><reference type=\"toc\" title=\"A\" href=\"c1.xhtml\"/>"
                      "<reference type=\"text\" title=\"B\" href=\"c2.xhtml\"/></guide>"));
    ASSERT_EQ(b.compile(), outcome::completed);
    const auto& d = b.reader.package.nav.document;
    // Both lists are written although there are no entries, so the table of contents and its id
    // exist even without an NCX.
    EXPECT_NE(d.find("id=\"toc-auto\"><ol></ol><ol></ol></nav>"), std::string::npos) << d;
    EXPECT_NE(d.find("<ol><li><a epub:type=\"toc\" href=\"c1.xhtml\">A</a></li>"
                     "<li><a epub:type=\"text\" href=\"c2.xhtml\">B</a></li></ol>"),
              std::string::npos)
        << d;
    // The heading comes from the docTitle of an NCX, so without one there is no header element at
    // all.
    EXPECT_EQ(d.find("<header>"), std::string::npos);
}

TEST(epub_ncx, no_guide_no_landmarks_and_an_unreadable_ncx_keeps_its_item) {
    book b("ncx_missing");
    b.opf(package_doc(
        "version=\"2.0\"", "",
        two_items + "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>",
        "<spine toc=\"ncx\"><itemref idref=\"c1\"/><itemref idref=\"c2\"/></spine>"));
    log_capture log;
    ASSERT_EQ(b.compile(), outcome::completed);
    EXPECT_TRUE(
        log.has_error("vqm::applet::epub_compiler::process_nav2: unable to open the file: "));
    const auto& p = b.reader.package;
    // With neither a readable NCX nor a guide there is nothing to convert, and the text stays
    // empty instead of holding empty lists.
    EXPECT_EQ(p.nav.document, "");
    EXPECT_EQ(p.nav.landmarks_id, "");
    // The item of the NCX leaves the manifest only when its file has been read.
    EXPECT_EQ(ids(p.manifest), (strings{"c1", "c2", "ncx"}));
}

TEST(epub_ncx, an_entry_without_content_labels_nothing) {
    book b("ncx_no_content");
    b.file("OEBPS/toc.ncx", "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap>"
                            "<navPoint><navLabel><text>Nowhere</text></navLabel></navPoint>"
                            "<navPoint><navLabel><text>Two</text></navLabel><content "
                            "src=\"c2.xhtml\"/></navPoint></navMap></ncx>");
    b.opf(package_doc(
        "version=\"2.0\"", "",
        two_items + "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>",
        "<spine toc=\"ncx\"><itemref idref=\"c1\"/><itemref idref=\"c2\"/></spine>"));
    ASSERT_EQ(b.compile(), outcome::completed);
    const auto& p = b.reader.package;
    // The entry keeps its place in the contents with an empty href. A reference of the guide
    // differs here: with an empty href it loses the attribute.
    EXPECT_NE(p.nav.document.find("<li><a href=\"\">Nowhere</a></li>"), std::string::npos);
    // The first entry names no file, so its label must not fall to the first item, and c1 has no
    // earlier entry to take a label from.
    EXPECT_EQ(p.find_item("c1")->title, "");
    EXPECT_EQ(p.find_item("c2")->title, "Two");
}

} // namespace
