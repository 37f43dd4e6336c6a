/*
 * Tests the string table from loading to marker replacement, then the marker functions on their
 * own and the texts of layout boxes. The table tests build small rsd documents in memory, load
 * them through the fixture and look at the result by lookup or snapshot; one of them reads from
 * two threads while the table is being replaced. The marker tests run from a list of parameters
 * and pass their own map, so they do not touch the shared table. The layout tests parse a box and
 * set its file paths by hand.
 */
#include "core/text/string_table.h"
#include "core/text/text_markers.h"

#include "core/xml/namespaces.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The default namespace on the root reaches down to the elements in `body`, so a plain "string"
// element there is an rsd one unless it declares another namespace.
std::string rsd(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><strings xmlns=\"" + rsd_namespace + "\">" +
           body + "</strings>";
}

class StringTable : public ::testing::Test {
protected:
    // The table outlives a single test, so it is emptied before the next one.
    void TearDown() override { vqm::string_table::clear(); }

    static bool load(const std::string& text) {
        std::istringstream in(text);
        return vqm::string_table::load(in);
    }
};

TEST_F(StringTable, LoadsStringsOfTheRsdNamespaceOnly) {
    // Only the first and last elements qualify. The others lack an id, have another name,
    // redeclare the namespace, or sit one level too deep, since only direct children of the root
    // are read.
    ASSERT_TRUE(load(rsd("<string id=\"label:ok\">OK</string>"
                         "<string>no id</string>"
                         "<other id=\"x\">other element</other>"
                         "<string xmlns=\"http://elsewhere/\" id=\"foreign\">F</string>"
                         "<group><string id=\"nested\">N</string></group>"
                         "<string id=\"msg:spaced\"> a b </string>")));
    EXPECT_EQ(vqm::string_table::find("label:ok"), "OK");
    EXPECT_EQ(vqm::string_table::find("msg:spaced"), " a b ");
    EXPECT_FALSE(vqm::string_table::find("x"));
    EXPECT_FALSE(vqm::string_table::find("foreign"));
    EXPECT_FALSE(vqm::string_table::find("nested"));
    // The size also shows that the element without an id left no entry under some other key.
    EXPECT_EQ(vqm::string_table::snapshot()->size(), 2u);
}

TEST_F(StringTable, DuplicateIdsKeepTheFirst) {
    ASSERT_TRUE(load(rsd("<string id=\"a\">first</string><string id=\"a\">second</string>")));
    EXPECT_EQ(vqm::string_table::find("a"), "first");
}

TEST_F(StringTable, DamagedDocumentKeepsTheCurrentTable) {
    ASSERT_TRUE(load(rsd("<string id=\"a\">A</string>")));
    // An empty stream, text without any element, a mismatched end tag, and a root that is not
    // closed. The last two carry a readable "b" ahead of the fault, which must not slip into the
    // table.
    const std::string broken[] = {
        "", "not xml at all", rsd("<string id=\"b\">B</string><bad></string>"),
        "<strings xmlns=\"" + rsd_namespace + "\"><string id=\"b\">B</string>", // cut off
    };
    for (const auto& text : broken) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(load(text));
        EXPECT_EQ(vqm::string_table::find("a"), "A");
        EXPECT_FALSE(vqm::string_table::find("b"));
    }
    ASSERT_TRUE(load(rsd("<string id=\"b\">B</string>")));
    // A good load replaces the table and does not merge into it, so "a" is gone.
    EXPECT_FALSE(vqm::string_table::find("a"));
    EXPECT_EQ(vqm::string_table::find("b"), "B");
}

TEST_F(StringTable, SnapshotStaysValidAcrossReload) {
    ASSERT_TRUE(load(rsd("<string id=\"a\">A</string>")));
    // Shares ownership of the first map. The next load swaps in another map and leaves this one
    // unwritten, so `held` still gives "A".
    auto held = vqm::string_table::snapshot();
    ASSERT_TRUE(load(rsd("<string id=\"a\">changed</string>")));
    EXPECT_EQ(held->at("a"), "A");
    EXPECT_EQ(vqm::string_table::find("a"), "changed");
}

TEST_F(StringTable, ReplaceMarkersUsesTableEscapesAndDrops) {
    ASSERT_TRUE(load(rsd("<string id=\"name\">&lt;b&gt;&quot;Q&quot;</string>")));
    // The parser turns the entry into <b>"Q" and the replacement escapes it again. The unknown
    // "none" leaves nothing between "/" and the full stop.
    EXPECT_EQ(vqm::string_table::replace_markers("[bc:name]/[bc:none]."),
              "&lt;b&gt;&quot;Q&quot;/.");
}

// A user's words put into a page as text come through the table's pass
// over the page as typed: markers in them are neither filled nor dropped,
// markup stays text, in an attribute as in the body.
TEST_F(StringTable, WordsPutInAsTextSurviveTheTablesPass) {
    ASSERT_TRUE(load(rsd("<string id=\"content:known\">KNOWN</string>")));
    // The inner call fills in the typed words and leaves the page's own [bc:content:known] alone;
    // the outer call then fills that one from the table.
    const std::string page = vqm::string_table::replace_markers(
        replace_markers_as_text({{"name", "Z [bc:content:known] [bc:x] <b>bold</b> & \"q\""}},
                                "<p title=\"[bc:name]\">[bc:name] [bc:content:known]</p>"));
    // The "[" of a typed marker becomes a character reference, so the second pass sees no marker
    // there while a browser still shows "[".
    const std::string shown = "Z &#91;bc:content:known] &#91;bc:x] &lt;b&gt;bold&lt;/b&gt; &amp; "
                              "&quot;q&quot;";
    EXPECT_EQ(page, "<p title=\"" + shown + "\">" + shown + " KNOWN</p>");
}

TEST_F(StringTable, ReadersSeeWholeTablesWhileLoading) {
    // Within one document both ids have the same text, so a reader finding "a" and "b" different
    // would have seen a mixture of two tables.
    const std::string first = rsd("<string id=\"a\">1</string><string id=\"b\">1</string>");
    const std::string second = rsd("<string id=\"a\">2</string><string id=\"b\">2</string>");
    // Must come before the readers start, or they would count the empty table as torn.
    ASSERT_TRUE(load(first));
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    // The threads use `stop` and `torn` by reference, so they must be joined before the test
    // returns.
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&] {
            while (!stop) {
                const auto table = vqm::string_table::snapshot();
                if (table->size() != 2 || table->at("a") != table->at("b"))
                    ++torn;
                (void)vqm::string_table::replace_markers("[bc:a]");
            }
        });
    // Begins with `second` at i = 0, so the first round already changes the table.
    for (int i = 0; i < 50; ++i)
        load(i % 2 ? first : second);
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(torn, 0);
}

struct marker_case {
    const char* name;
    const char* text;
    // Whether a marker with an unknown key vanishes; otherwise it stays in the text.
    bool drop;
    bool escape;
    const char* expected;
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of marker_case.
void PrintTo(const marker_case& c, std::ostream* os) {
    *os << c.name;
}

class Markers : public ::testing::TestWithParam<marker_case> {};

TEST_P(Markers, Replace) {
    // One key is the empty string, which "[bc:]" asks for, and the value of "nested" is itself a
    // marker.
    const std::map<std::string, std::string> values = {
        {"k", "V"}, {"", "E"}, {"tag", "<i a=\"1\">&</i>"}, {"nested", "[bc:k]"}};
    const auto& c = GetParam();
    EXPECT_EQ(replace_markers(values, c.text, c.drop, c.escape), c.expected);
}

// A filled-in value is not searched again, so "nested" gives "[bc:k]" and not "V". A marker
// without its "]" stays even when unknown ones are dropped. The case names become test names: keep
// them unique and to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Markers,
    ::testing::Values(marker_case{"no_marker", "plain [b text", true, true, "plain [b text"},
                      marker_case{"between_text", "a[bc:k]b", false, false, "aVb"},
                      marker_case{"missing_kept", "a[bc:zz]b", false, false, "a[bc:zz]b"},
                      marker_case{"missing_dropped", "a[bc:zz]b", true, false, "ab"},
                      marker_case{"two_in_a_row", "[bc:k][bc:k]", false, false, "VV"},
                      marker_case{"empty_key", "<[bc:]>", false, false, "<E>"},
                      marker_case{"escaped", "[bc:tag]", false, true,
                                  "&lt;i a=&quot;1&quot;&gt;&amp;&lt;/i&gt;"},
                      marker_case{"unescaped", "[bc:tag]", false, false, "<i a=\"1\">&</i>"},
                      marker_case{"values_not_rescanned", "[bc:nested]", false, false, "[bc:k]"},
                      marker_case{"case_sensitive", "[bc:K]", true, false, ""},
                      marker_case{"unterminated_keeps_rest", "a[bc:k]b[bc:open tail", true, false,
                                  "aVb[bc:open tail"},
                      marker_case{"unterminated_alone", "x [bc:open", true, false, "x [bc:open"}),
    [](const auto& info) { return std::string(info.param.name); });

jj::xml::layout_pointer layout(const std::string& body) {
    std::istringstream in("<box xmlns=\"" + bcf_namespace + "\">" + body + "</box>");
    return jj::xml::parse_layout(in);
}

TEST(LayoutSource, DependenciesBecomeFileUrls) {
    auto box = layout("<source>&lt;img src=\"[bc:pic]\"/&gt;[bc:other]</source>"
                      "<dep><path name=\"pic\">a.png</path><path>unnamed</path></dep>");
    ASSERT_TRUE(box);
    auto dep = box->find_child(jj::xml::qualified_name(bcf_namespace, "dep"));
    // The test sets the path itself, as the document names only "a.png".
    dep->children[0].second->tag.path = "/skins/my skin/a.png";
    // The blank in the folder name becomes %20, and "[bc:other]" stays because no path carries
    // that name.
    EXPECT_EQ(source_text(box), "<img src=\"file:///skins/my%20skin/a.png\"/>[bc:other]");
}

TEST(LayoutSource, WithoutSourceOrDep) {
    EXPECT_EQ(source_text(layout("<dep/>")), "");
    EXPECT_EQ(source_text(layout("<source>x[bc:pic]</source>")), "x[bc:pic]");
    // A box without a "dep" child leaves the text unchanged.
    EXPECT_EQ(resolve_dependencies("[bc:a]", layout("")), "[bc:a]");
}

TEST(LayoutSource, LaterPathOfSameNameWins) {
    auto box = layout("<dep><path name=\"p\"/><path name=\"p\"/></dep>");
    auto dep = box->find_child(jj::xml::qualified_name(bcf_namespace, "dep"));
    // Both paths are named "p"; different values show which of them is used.
    dep->children[0].second->tag.path = "/one";
    dep->children[1].second->tag.path = "/two";
    EXPECT_EQ(resolve_dependencies("[bc:p]", box), "file:///two");
}

} // namespace
