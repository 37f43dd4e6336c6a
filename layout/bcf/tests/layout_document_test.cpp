/*
 * Tests how a layout is read and queried: small XML documents go through parse_layout and then
 * through the readers, finders, visibility functions and root search. The helper bcf wraps a
 * fragment in a `layout` element of the bcf namespace and returns that element, so the fragment's
 * outer elements are its direct children. Search results are turned into strings, with "(none)"
 * for no match, so that a failed comparison shows which element came back. The last test takes the
 * same path from a file on disk.
 */
#include "core/xml/namespaces.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_file.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/layout_readers.h"
#include "layout/bcf/visibility.h"
#include "layout/composer/composer.h"

#include "tests/fixtures/error_of.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using bat::bc::bcf_name;
using jj::xml::layout_pointer;

// A layout fragment in the bcf namespace.
layout_pointer bcf(const std::string& body) {
    // The default xmlns puts every unprefixed element of `body` into the bcf namespace, while the
    // attributes stay without one. This is why the tests look up elements with bcf_name but
    // attributes by their plain names.
    std::istringstream in("<?xml version=\"1.0\"?><layout xmlns=\"" + bcf_namespace + "\">" + body +
                          "</layout>");
    return jj::xml::parse_layout(in);
}

std::string id_of(const layout_pointer& n) {
    return n ? bat::bc::get_attribute_or(n, "id", "(no id)") : "(none)";
}

TEST(LayoutDocument, BooleansOfAttributesAndChildren) {
    struct row {
        const char* text;
        bool value;
    };
    // "2" is true as a non-zero integer, while "0" and "abc" are false, since neither starts with
    // one.
    const row rows[] = {{"", true},       {"yes", true}, {"true", true}, {"no", false},
                        {"false", false}, {"2", true},   {"abc", false}, {"0", false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        auto doc =
            bcf(std::string("<box flag=\"") + r.text + "\"><crop>" + r.text + "</crop></box>");
        auto box = doc->find_child(bcf_name("box"));
        // The default passed is the opposite of the expected value, so a reader that wrongly fell
        // back to it would fail in every row.
        EXPECT_EQ(bat::bc::get_attribute_bool(box, "flag", !r.value), r.value);
        // A child with empty text gives the default, whichever it is.
        const bool empty = std::string(r.text).empty();
        // Both defaults are tried, since one alone could agree with the parsed value by chance.
        // For the empty row the results are false and then true, so they follow the default,
        // unlike the empty attribute above, which is true.
        EXPECT_EQ(bat::bc::get_child_bool(bcf_name("crop"), box, false), empty ? false : r.value);
        EXPECT_EQ(bat::bc::get_child_bool(bcf_name("crop"), box, true), empty ? true : r.value);
    }
    auto box = bcf("<box/>")->find_child(bcf_name("box"));
    EXPECT_FALSE(bat::bc::get_attribute_bool(box, "flag", false));
    EXPECT_TRUE(bat::bc::get_child_bool(bcf_name("crop"), box, true));
    // A null node counts as a missing attribute and gives the default.
    EXPECT_TRUE(bat::bc::get_attribute_bool(nullptr, "flag", true));
}

TEST(LayoutDocument, TextFloatAndAttributeReaders) {
    auto box = bcf("<box id=\"b\"><alpha>0.25px</alpha><label>Hi</label><empty/></box>")
                   ->find_child(bcf_name("box"));
    // Three cases for floats: a number with a trailing unit is read up to the unit, an empty
    // element gives the default 0.7, and text without a number gives 0 in spite of the default.
    EXPECT_FLOAT_EQ(bat::bc::get_child_float(bcf_name("alpha"), box, 1.f), 0.25f);
    EXPECT_FLOAT_EQ(bat::bc::get_child_float(bcf_name("empty"), box, 0.7f), 0.7f);
    EXPECT_FLOAT_EQ(bat::bc::get_child_float(bcf_name("label"), box, 0.7f), 0.f);
    EXPECT_EQ(bat::bc::get_child_text(bcf_name("label"), box, "x"), "Hi");
    EXPECT_EQ(bat::bc::get_child_text(bcf_name("empty"), box, "x"), "x");
    EXPECT_EQ(bat::bc::get_child_text("label", box, "x"), "x"); // not the qualified name
    EXPECT_EQ(bat::bc::get_attribute_or(box, "id", "d"), "b");
    EXPECT_EQ(bat::bc::get_attribute_or(box, "style", "d"), "d");
}

// The two searches show both halves of the order. For "t", the nested box comes earlier in the
// document, but the direct child wins. For "u", no direct child is a box with that id, because the
// image has the wrong tag; the search then goes down through "w" and "x" to "deep-1" before it
// reaches "y".
TEST(LayoutDocument, FindBoxPrefersDirectChildrenAtEveryLevel) {
    auto doc = bcf("<content>"
                   "  <box id=\"outer\"><box id=\"t\" n=\"deep-in-first\"/></box>"
                   "  <box id=\"t\" n=\"direct\"/>"
                   "  <box id=\"t\" n=\"second-direct\"/>"
                   "  <image id=\"u\"/>"
                   "  <box id=\"w\"><box id=\"x\"><box id=\"u\" n=\"deep-1\"/></box></box>"
                   "  <box id=\"y\"><box id=\"u\" n=\"deep-2\"/></box>"
                   "</content>");
    auto content = doc->find_child(bcf_name("content"));
    auto n = [](const layout_pointer& p) { return bat::bc::get_attribute_or(p, "n", "(none)"); };
    EXPECT_EQ(n(bat::bc::find_box(content, "t")), "direct");
    // Below the direct children, the first child's subtree is searched whole
    // before the second one's.
    EXPECT_EQ(n(bat::bc::find_box(content, "u")), "deep-1");
    EXPECT_EQ(n(bat::bc::find_element(content, bcf_name("image"), "id", "u")), "(none)");
    EXPECT_FALSE(bat::bc::find_box(content, "missing"));
    EXPECT_FALSE(bat::bc::find_box(nullptr, "t"));
}

TEST(LayoutDocument, ElementsOutsideTheNamespaceAreNeverMatched) {
    // Without an xmlns the elements are known by their bare local names, so find_child("content")
    // works here while searches by bcf_name find nothing.
    std::istringstream in("<?xml version=\"1.0\"?><layout><content><box id=\"a\">"
                          "<visible>no</visible></box></content></layout>");
    auto doc = jj::xml::parse_layout(in);
    auto content = doc->find_child("content");
    ASSERT_TRUE(content);
    auto box = content->find_child("box");
    ASSERT_TRUE(box);
    EXPECT_FALSE(bat::bc::find_box(doc, "a"));
    // The box does hold a `visible` element saying "no", but it is outside the namespace, so the
    // box keeps the default of being visible.
    EXPECT_TRUE(bat::bc::is_visible(box));
    EXPECT_FALSE(bat::bc::composer::find_root(doc));
}

TEST(LayoutDocument, FindCornerCoord) {
    auto doc = bcf("<box id=\"b\"><corners>"
                   "<point name=\"bottom-left\"><x>0.1</x><y>0.2</y></point>"
                   "<point name=\"top-right\"><x>0.9</x></point>"
                   "</corners></box><box id=\"bare\"/>");
    auto box = bat::bc::find_box(doc, "b");
    // A missing coordinate gives "(none)", which differs from the empty string that an element
    // without text would give.
    auto text = [&](const char* corner, const char* axis) {
        auto n = bat::bc::find_corner_coord(corner, axis, box);
        return n ? n->text() : std::string("(none)");
    };
    EXPECT_EQ(text("bottom-left", "x"), "0.1");
    EXPECT_EQ(text("bottom-left", "y"), "0.2");
    EXPECT_EQ(text("top-right", "x"), "0.9");
    // Each failing step is tried in turn: here the point exists but has no `y`, next no point has
    // the name, and last the box has no `corners`.
    EXPECT_EQ(text("top-right", "y"), "(none)");
    EXPECT_EQ(text("middle", "x"), "(none)");
    EXPECT_FALSE(bat::bc::find_corner_coord("bottom-left", "x", bat::bc::find_box(doc, "bare")));
}

TEST(LayoutDocument, SetVisibleAppendsOneElementThenChangesItsText) {
    auto box = bcf("<box><label>a</label></box>")->find_child(bcf_name("box"));
    EXPECT_TRUE(bat::bc::is_visible(box));
    bat::bc::set_visible(false, box);
    // The repeated call has to reuse the `visible` element added by the first one. The count below
    // proves it: the label and one `visible` make 2 children, where a second append would give 3.
    bat::bc::set_visible(false, box);
    EXPECT_FALSE(bat::bc::is_visible(box));
    bat::bc::set_visible(true, box);
    EXPECT_TRUE(bat::bc::is_visible(box));
    ASSERT_EQ(box->children.size(), 2u);
    EXPECT_EQ(box->children.back().first, bcf_name("visible"));
    // The appended element must also point back to its box, not just be listed in it.
    EXPECT_EQ(box->children.back().second->parent, box.get());
    EXPECT_EQ(box->children.back().second->text(), "yes");

    // An existing `visible` without text gets one.
    auto other = bcf("<box><visible/></box>")->find_child(bcf_name("box"));
    bat::bc::set_visible(false, other);
    // Still one child: the text went into the existing element and no second `visible` was added.
    EXPECT_EQ(other->children.size(), 1u);
    EXPECT_FALSE(bat::bc::is_visible(other));
    // A null box is accepted and nothing happens.
    bat::bc::set_visible(false, nullptr);
}

TEST(LayoutDocument, FindRootOrder) {
    struct row {
        const char* name;
        const char* content;
        const char* root_id;
    };
    // The kind of element decides before its position does: in the first row `base_layer` comes
    // last in the content and still wins. A base box is preferred to a window box even when it is
    // nested and the window box is a direct child. Among base boxes the direct child "b" beats the
    // earlier but deeper "deep". In the last row a `base_layer` outside `content` is not
    // considered.
    const row rows[] = {
        {"base layer first",
         "<content><box type=\"base\" id=\"b\"/><window id=\"w\"/><base_layer id=\"l\"/></content>",
         "l"},
        {"then window", "<content><box type=\"base\" id=\"b\"/><window id=\"w\"/></content>", "w"},
        {"then a base box, direct children first",
         "<content><box id=\"g\"><box type=\"base\" id=\"deep\"/></box>"
         "<box type=\"window\" id=\"win\"/><box type=\"base\" id=\"b\"/></content>",
         "b"},
        {"a nested base box before a window box",
         "<content><box id=\"g\"><box type=\"base\" id=\"deep\"/></box>"
         "<box type=\"window\" id=\"win\"/></content>",
         "deep"},
        {"then a window box", "<content><box><box type=\"window\" id=\"win\"/></box></content>",
         "win"},
        {"nothing", "<content><box id=\"x\"/></content>", "(none)"},
        {"no content", "<base_layer id=\"l\"/>", "(none)"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(id_of(bat::bc::composer::find_root(bcf(r.content))), r.root_id);
    }
    EXPECT_FALSE(bat::bc::composer::find_root(nullptr));
}

TEST(LayoutDocument, LoadBcfFile) {
    const auto dir = test_fixtures::fresh_test_folder("quarlo_layout_");
    const auto path = (dir / "layout.bcf").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before load_bcf_file opens it.
    std::ofstream(path) << "<?xml version=\"1.0\"?><layout xmlns=\"" << bcf_namespace
                        << "\"><content><base_layer id=\"main\"/></content></layout>";
    auto doc = bat::bc::load_bcf_file(path);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->name(), bcf_name("layout"));
    EXPECT_EQ(id_of(bat::bc::composer::find_root(doc)), "main");
    // Loading only parses: the content still has its initial state, and find_root on the line
    // before has not changed it.
    EXPECT_EQ(doc->find_child(bcf_name("content"))->tag.state, bat::node_state::not_resolved);

    const auto missing = (dir / "missing.bcf").string();
    // The whole message is compared, so changing its wording or the way the path is appended
    // breaks this test.
    EXPECT_EQ(test_fixtures::error_of([&] { bat::bc::load_bcf_file(missing); }),
              "unable to open the file: " + missing);
    std::filesystem::remove_all(dir);
}

} // namespace
