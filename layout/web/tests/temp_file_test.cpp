// Page preparation: the position markers and the head block as one table,
// and a page read from a file.
#include "layout/web/temp_file.h"

#include "core/log/log.h"

#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The block that goes straight after an existing <head> tag when the page has both a head and a
// lower-case body.
const std::string m = "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=9\" />"
                      "<meta http-equiv=\"content-type\" content=\"charset=UTF-8\" />";
// The same block with a head of its own, put right after the <html> tag when head or body is not
// found. The page's own head, if there is one, stays behind it.
const std::string h = "<head>" + m + "</head>";

// The marker expected in a start tag. `n` is the number of source bytes outside tags before it,
// entities not decoded. The leading blank lets it follow the tag name directly, so "<br />" ends
// up with two blanks.
std::string pos(int n) {
    return " tag_posxx=\"" + std::to_string(n) + "\"";
}

struct prepared_case {
    const char* name;
    std::string text;
    bool markers;
    // The whole expected output, compared byte for byte.
    std::string html;
};

TEST(temp_file, MarkersAndHeadBlock) {
    // Tags are cut by a plain scan from '<' to the next '>'. In "a < b<p>c</p><i>d" the stretch "<
    // b<p>" passes as one tag without a marker, so <i> counts "a " and "c", which makes 3. After
    // "<!-- x >" the rest, " y -->", is text of 6 bytes. End tags get no marker.
    const prepared_case cases[] = {
        {"whole page", "<html><head></head><body><p>x</p></body></html>", true,
         "<html" + pos(0) + "><head" + pos(0) + ">" + m + "</head><body" + pos(0) + "><p" + pos(0) +
             ">x</p></body></html>"},
        {"a < b is no tag", "a < b<p>c</p><i>d", true, "a < b<p>c</p><i" + pos(3) + ">d"},
        {"line break after five bytes", "Hello<br/>", true, "Hello<br" + pos(5) + "/>"},
        {"a blank stays before the marker", "Hello<br />", true, "Hello<br " + pos(5) + "/>"},
        {"an entity counts its bytes", "&amp;<b>", true, "&amp;<b" + pos(5) + ">"},
        {"a multi-byte character", "\xC3\xA9<b>", true, "\xC3\xA9<b" + pos(2) + ">"},
        {"a comment ends at its first '>'", "<!-- x > y --><p>", true,
         "<!-- x > y --><p" + pos(6) + ">"},
        {"'>' in a quoted value ends the tag", "<a title=\"1>2\">", true,
         "<a title=\"1" + pos(0) + ">2\">"},
        {"'<' as the last byte", "a<", true, "a<"},
        {"upper-case BODY falls back to html", "<html><head></head><BODY>x</BODY></html>", false,
         "<html>" + h + "<head></head><BODY>x</BODY></html>"},
        {"head without body", "<html><head><title>t</title></head></html>", false,
         "<html>" + h + "<head><title>t</title></head></html>"},
        {"body without head", "<html><body>x</body></html>", false,
         "<html>" + h + "<body>x</body></html>"},
        {"an html tag alone", "<html>", true, "<html" + pos(0) + ">"},
        {"no html, head or body", "<p>x</p>", true, "<p" + pos(0) + ">x</p>"},
        {"empty text", "", true, ""},
        {"markers off", "<html><head></head><body><p>x</p></body></html>", false,
         "<html><head>" + m + "</head><body><p>x</p></body></html>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pui::temp_file page("file:///base/", c.text, c.markers);
        EXPECT_EQ(page.html, c.html);
        // The base is handed through unchanged, whatever the text holds.
        EXPECT_EQ(page.base, "file:///base/");
    }
}

TEST(temp_file, FromAFile) {
    namespace fs = std::filesystem;
    const fs::path dir = test_fixtures::fresh_test_folder("quarlo_temp_file_");
    const fs::path file = dir / "a page.html";
    // Line ends written as CR LF count one byte each, as in a file read in
    // text mode: "a", LF, "b" before the <i>.
    std::ofstream(file, std::ios::binary) << "<p>a\r\nb</p><i>c</i>";
    // This constructor takes a path instead of a base and text, and derives the base from the
    // file's folder, with a slash at the end.
    pui::temp_file page(file.string(), true);
    EXPECT_EQ(page.html, "<p" + pos(0) + ">a\nb</p><i" + pos(3) + ">c</i>");
    EXPECT_EQ(page.base, "file://" + dir.string() + "/");

    init_logging((dir / "log.txt").string());
    EXPECT_THROW(
        {
            try {
                pui::temp_file missing((dir / "missing.html").string(), true);
            } catch (const std::runtime_error& e) {
                // The message is checked here, then the exception is thrown on, because
                // EXPECT_THROW has to see it leave the block.
                EXPECT_STREQ(e.what(), "file failed");
                throw;
            }
        },
        std::runtime_error);
    // A folder given as the page fails in the same way as a missing file.
    EXPECT_THROW(pui::temp_file(dir.string(), true), std::runtime_error);
    // The log file lies in the folder removed next, so logging stops first.
    shutdown_logging();
    fs::remove_all(dir);
}

} // namespace
