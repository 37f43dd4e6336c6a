/*
 * Checks the layout walker on small layouts written as XML in the tests. Each layout is parsed by
 * bcf, composed with an identity scale, and flattened by composed_ids into a list of ids, so one
 * comparison covers which boxes were composed, in which order and under which names. The tests
 * change node state such as selector, suppressed and id between compositions of the same document,
 * so the steps inside a test depend on the ones before them.
 */
#include "layout/walker/layout_walker.h"

#include "core/xml/dom_search.h"
#include "core/xml/namespaces.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/composer/composer.h"
#include "windowing/boxes/box_tree.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Parses a body wrapped in a layout element that carries the namespace, without which name lookups
// by bcf_name would not match. The node returned is the layout element itself, so its first child
// is the first element of the body.
jj::xml::layout_pointer bcf(const std::string& body) {
    std::istringstream in("<?xml version=\"1.0\"?><layout xmlns=\"" + bcf_namespace + "\">" + body +
                          "</layout>");
    return jj::xml::parse_layout(in);
}

// Every composed id below `e`, depth first.
void collect_(const pui::element* e, std::vector<std::string>& out) {
    // An id is stored before those below it, so the list shows a parent ahead of its subtree.
    for (const auto& child : e->children) {
        out.push_back(child.id);
        collect_(pui::element_of(child.box), out);
    }
}

std::vector<std::string> composed_ids(const pui::box_variant& root) {
    std::vector<std::string> out;
    collect_(pui::element_of(root), out);
    return out;
}

// A rectangle from (0, 0) to (400, 300), put at the start of a base_layer.
const char* const world = "<corners><point name=\"bottom-left\"><x units=\"abs\">0</x>"
                          "<y units=\"abs\">0</y></point><point name=\"top-right\">"
                          "<x units=\"abs\">400</x><y units=\"abs\">300</y></point></corners>";

// Lengths pass through unchanged, so that scaling plays no part in the results.
pui::scale_function unit_scale() {
    return [](float v) { return v; };
}

TEST(LayoutWalker, SelectorTexts) {
    struct row {
        const char* text;
        std::vector<std::string> ids;
    };
    // Runs of separators give no empty ids, while a tab or a line break stays part of an id: "a\nb
    // c" gives two ids, the first with the line break inside.
    const std::vector<row> rows = {
        {"a,b c", {"a", "b", "c"}},
        {" a ,, b  ,c, ", {"a", "b", "c"}},
        {"a\tb", {"a\tb"}},
        {"a\nb c", {"a\nb", "c"}},
        {"", {}},
        {" , ", {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(vqm::bc::split_selector(r.text), r.ids);
    }

    auto box = bcf("<box><selectors><selector name=\"default\">a b</selector>"
                   "<selector>x</selector><selector name=\"over\">c</selector>"
                   "<selector name=\"default\">d</selector></selectors></box>")
                   ->children.front()
                   .second;
    vqm::bc::selector_table table;
    vqm::bc::read_selectors(box, table);
    // The second "default" replaces the whole earlier list, so a and b are gone instead of being
    // joined by d.
    const vqm::bc::selector_table expected{{"default", {"d"}}, {"over", {"c"}}};
    EXPECT_EQ(table, expected); // no name: skipped; a later one of a name wins

    vqm::bc::selector_table untouched{{"kept", {"k"}}};
    vqm::bc::read_selectors(bcf("<box/>")->children.front().second, untouched);
    EXPECT_EQ(untouched.size(), 1u);
}

// Runs one panel through selector states, with and without its selectors element, and compares the
// boxes composed.
TEST(LayoutWalker, SelectorsChooseTheContentComposed) {
    auto document = bcf(std::string("<content><base_layer>") + world +
                        "<content><box id=\"panel\"><selectors>"
                        "<selector name=\"default\">c, a,a nothing</selector>"
                        "<selector name=\"mouse_over\">b</selector></selectors>"
                        "<content><box id=\"a\"/><box id=\"b\"/><box id=\"c\"/></content></box>"
                        "</content></base_layer></content>");
    auto panel = bat::bc::find_box(document, "panel");
    struct row {
        const char* selector;
        bool has_selectors;
        std::vector<std::string> ids;
    };
    // The default text "c, a,a nothing" splits into c, a, a and nothing, yet composes a and then
    // c: document order, no repeats, and no box for an unknown id. The panel itself is composed in
    // every row; only its children depend on the selector.
    const std::vector<row> rows = {
        {"", true, {"/panel", "/panel/a", "/panel/c"}},
        {"mouse_over", true, {"/panel", "/panel/b"}},
        {"pressed", true, {"/panel"}},
        {"", false, {"/panel", "/panel/a", "/panel/b", "/panel/c"}},
        {"mouse_over", false, {"/panel"}},
    };
    // Held here so that the element outlives its removal from the panel and can be put back. That
    // lets the rows stand in any order.
    const auto selectors = panel->find_child(bat::bc::bcf_name("selectors"));
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.selector) + (r.has_selectors ? " with selectors" : " without"));
        panel->tag.selector = r.selector;
        const bool present = panel->find_child(bat::bc::bcf_name("selectors")) != nullptr;
        // Removing the first child relies on selectors standing first in the panel, both in the
        // markup above and when it is inserted again below.
        if (present && !r.has_selectors)
            panel->children.erase(panel->children.begin());
        if (!present && r.has_selectors)
            panel->children.insert(panel->children.begin(), {selectors->name(), selectors});
        auto record = vqm::bc::compose_layout(document, "", false, unit_scale());
        ASSERT_TRUE(record.valid);
        EXPECT_EQ(composed_ids(record.root_box), r.ids);
    }
}

TEST(LayoutWalker, AWholeLayoutNumbersItsUnnamedBoxesAlike) {
    // Mixes boxes that are composed with four kinds that are not: an element other than a box, a
    // suppressed box, a box of unknown type, and the boxes below the last two.
    auto document = bcf(std::string("<content><window/><base_layer>") + world +
                        "<content><box/><box id=\"page\" type=\"p\"><content>"
                        "<box id=\"#logo\" type=\"color\" color=\"00FF00\"/><box/>"
                        "<image_box id=\"element_form\"><image/></image_box>"
                        "<box id=\"later\"/></content></box>"
                        "<box id=\"hidden\"><content><box id=\"inner\"/></content></box>"
                        "<box type=\"unknown\"><content><box id=\"under_unknown\"/></content></box>"
                        "</content></base_layer></content>");
    auto hidden = bat::bc::find_box(document, "hidden");
    hidden->tag.suppressed = true;

    auto first = vqm::bc::compose_layout(document, "", false, unit_scale());
    ASSERT_TRUE(first.valid);
    ASSERT_EQ(first.root_box.index(), pui::base_layer_kind);
    // The first unnamed box takes number 1 with an empty parent path, and the one inside the page
    // takes 2 behind "/page". The id "#logo" stands without its parent's path. The image_box, the
    // suppressed box and the box of unknown type leave no entry, nor does anything below them.
    const std::vector<std::string> ids{"_$autoid_1", "/page", "#logo", "/page_$autoid_2",
                                       "/page/later"};
    EXPECT_EQ(composed_ids(first.root_box), ids);
    EXPECT_EQ(bat::bc::find_box(document, "page")->tag.id, "/page");
    EXPECT_EQ(pui::element_of(first.root_box)->children.front().box.index(), pui::group_kind);

    // Forget the stored ids: a full composition counts from 0 again.
    for (const auto& box : document->select_descendants(bat::bc::bcf_name("box")))
        box->tag.id.clear();
    // A value that would show up as "_$autoid_41" if the composition did not reset the counter.
    bat::bc::composer::auto_id_counter = 40;
    auto second = vqm::bc::compose_layout(document, "", false, unit_scale());
    EXPECT_EQ(composed_ids(second.root_box), ids);

    // One element composed again continues the count and replaces its box.
    auto page = pui::element_of(second.root_box)->children[1];
    // The second child, after the unnamed box; the assertion guards the index used above.
    ASSERT_EQ(page.id, "/page");
    // Only box elements are counted, so index 1 is the unnamed box behind "#logo"; the image_box
    // does not shift it.
    auto unnamed = bat::bc::find_box(document, "page")
                       ->find_child(bat::bc::bcf_name("content"))
                       ->select_children(bat::bc::bcf_name("box"))[1];
    // With the stored id gone the composer has to number the box anew.
    unnamed->tag.id.clear();
    vqm::bc::compose_box("", second.root_box, pui::element_of(page.box), unnamed, "/page", false,
                         unit_scale());
    // (The box of unknown type took number 3 before it was refused.)
    EXPECT_EQ(unnamed->tag.id, "/page_$autoid_4");
    // The new id matches no child already under the page, so the box is added last, behind
    // "/page/later".
    EXPECT_EQ(pui::element_of(page.box)->children.back().id, "/page_$autoid_4");

    // The suppressed box comes in, with its subtree, once the flag is cleared;
    // boxes composed again replace their namesakes. The composition empties
    // the fragment's named references.
    hidden->tag.suppressed = false;
    vqm::bc::layout_fragment fragment;
    fragment.named_refs["page"] = std::make_shared<int>(1);
    // Composes the content again under the same root box, with the ids stored in the nodes left in
    // place.
    auto third = vqm::bc::compose_content(bat::bc::composer::find_root(document), fragment,
                                          second.root_box, false, unit_scale());
    EXPECT_TRUE(fragment.named_refs.empty());
    // The stored ids hold although the counter was reset, so number 4 stays. Its box now stands
    // before "/page/later" because the page was composed anew with its children in document order.
    const std::vector<std::string> with_hidden{"_$autoid_1",      "/page",       "#logo",
                                               "/page_$autoid_4", "/page/later", "/hidden",
                                               "/hidden/inner"};
    EXPECT_EQ(composed_ids(third.root_box), with_hidden);

    // No root, no record.
    EXPECT_FALSE(
        vqm::bc::compose_layout(bcf("<content><box/></content>"), "", false, unit_scale()).valid);
}

TEST(LayoutWalker, FindByAttributeLooksAtChildrenFirst) {
    auto document = bcf("<a id=\"x\"><deep key=\"v\" n=\"1\"/></a><b key=\"v\" n=\"2\"/>"
                        "<c key=\"v\" n=\"3\"/>");
    auto hit = bat::bc::find_by_attribute(document, "key", "v");
    // The element with n="1" comes earlier in the document but lies one level deeper, so the
    // direct child with n="2" is found first.
    ASSERT_TRUE(hit);
    EXPECT_EQ(bat::bc::get_attribute(hit, "n")->value, "2");
    // The node itself is never tested, and values match exactly.
    auto a = document->children.front().second;
    // Searching from the first element reaches only what lies below it, hence the deeper match.
    EXPECT_EQ(bat::bc::get_attribute(bat::bc::find_by_attribute(a, "key", "v"), "n")->value, "1");
    EXPECT_FALSE(bat::bc::find_by_attribute(a, "id", "x"));
    EXPECT_FALSE(bat::bc::find_by_attribute(document, "key", "V"));
    EXPECT_FALSE(bat::bc::find_by_attribute(nullptr, "key", "v"));
}

} // namespace
