/*
 * Tests the edits made to a parsed layout tree, the conversion between numbers and text, and the
 * clearing of callbacks. The tree tests parse a small document, edit it and then check both the
 * child list and the `parent` pointers, since an edit has to keep the two in agreement.
 */
#include "core/xml/namespaces.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/node_edit.h"
#include "layout/bcf/number_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using bat::bc::bcf_name;
using jj::xml::layout_pointer;

// Returns the document element itself, with no wrapper, and adds no namespace; a test that needs
// one writes the xmlns into `xml`.
layout_pointer element(const std::string& xml) {
    std::istringstream in("<?xml version=\"1.0\"?>" + xml);
    return jj::xml::parse_layout(in);
}

// Tells an empty text child from no text child, which text() cannot: emptying "old" leaves 1
// child, setting "" on a bare element leaves 0, and text() is "" in both cases.
std::size_t text_children(const layout_pointer& n) {
    return n->select_children(jj::xml::cdata_name()).size();
}

TEST(NodeEdit, SetNodeText) {
    struct row {
        const char* name;
        const char* xml;
        const char* text;
        const char* result;
        std::size_t texts;
    };
    // Blanks survive when an existing text is replaced but are trimmed when a text is added. In
    // the last row the element has a child but no text, so "7" is added beside `y`.
    const row rows[] = {
        {"replaces an existing text as given", "<x>old</x>", " a b ", " a b ", 1},
        {"empties an existing text", "<x>old</x>", "", "", 1},
        {"adds a trimmed text", "<x/>", " \t a b\n", "a b", 1},
        {"adds nothing for an empty text", "<x/>", "", "", 0},
        {"adds nothing for blanks", "<x/>", "  \n", "", 0},
        {"keeps the element children", "<x><y/></x>", "7", "7", 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto n = element(r.xml);
        vqm::frame::set_node_text(n, r.text);
        EXPECT_EQ(n->text(), r.result);
        EXPECT_EQ(text_children(n), r.texts);
        // Covers a newly added text node too, which must point back to its element.
        for (const auto& c : n->children)
            EXPECT_EQ(c.second->parent, n.get());
    }
}

TEST(NodeEdit, AppendAndRemoveChildNodes) {
    auto parent = element("<p xmlns=\"" + bcf_namespace + "\"><a/><b/></p>");
    auto moved = element("<c xmlns=\"" + bcf_namespace + "\"/>");
    vqm::frame::append_child_node(moved, parent);
    ASSERT_EQ(parent->children.size(), 3u);
    EXPECT_EQ(parent->children.back().first, bcf_name("c"));
    EXPECT_EQ(moved->parent, parent.get());

    // Removing a node that is not a child changes nothing.
    auto stranger = element("<d/>");
    auto stranger_parent = element("<e/>");
    // Set by hand, so that the check below can show that a removal without a match leaves the
    // node's own parent alone.
    stranger->parent = stranger_parent.get();
    vqm::frame::remove_child_node(stranger, parent);
    EXPECT_EQ(parent->children.size(), 3u);
    EXPECT_EQ(stranger->parent, stranger_parent.get());

    // This copy of the pointer keeps the node alive once the list entry is gone, so its cleared
    // parent can still be read.
    auto a = parent->children.front().second;
    vqm::frame::remove_child_node(a, parent);
    ASSERT_EQ(parent->children.size(), 2u);
    EXPECT_EQ(parent->children.front().first, bcf_name("b"));
    EXPECT_EQ(parent->children.back().first, bcf_name("c"));
    EXPECT_EQ(a->parent, nullptr);
}

TEST(NodeEdit, NumbersAsText) {
    EXPECT_FLOAT_EQ(vqm::frame::string_to_float("abc"), 0.f);
    EXPECT_FLOAT_EQ(vqm::frame::string_to_float(" 0.25px"), 0.25f);
    EXPECT_FLOAT_EQ(vqm::frame::string_to_float("-1e2"), -100.f);
    EXPECT_FLOAT_EQ(vqm::frame::string_to_float(""), 0.f);
    EXPECT_EQ(vqm::frame::float_to_string(1.f), "1");
    EXPECT_EQ(vqm::frame::float_to_string(0.5f), "0.5");
    // 1 - 1/150 is 0.99333..., cut to six significant digits. The next value has seven digits
    // before the point, so it is rounded and switches to exponent form.
    EXPECT_EQ(vqm::frame::float_to_string(1.f - 1.f / 150.f), "0.993333");
    EXPECT_EQ(vqm::frame::float_to_string(1234567.f), "1.23457e+06");
}

TEST(NodeEdit, ClearNodeCallbacksKeepsTheLoadedSlot) {
    bat::node_state state;
    auto& slots = state.callbacks;
    // Every slot is filled first, because an empty one would pass the checks below without having
    // been cleared. The slots are addressed by number, so reordering the tuple breaks this test.
    std::get<0>(slots) = [](const pui::mouse_event&) {};
    std::get<1>(slots) = [](const pui::state_change&) {};
    std::get<2>(slots) = [](const pui::selection&) {};
    std::get<3>(slots) = [] {};
    std::get<4>(slots) = [](const std::string&, const std::map<std::string, std::string>&) {};
    std::get<5>(slots) = [](const pui::extent_info&) {};
    std::get<6>(slots) = [](const pui::pagination_count&) {};
    std::get<7>(slots) = [](const std::string&) {};
    std::get<8>(slots) = [](const std::string&) {};
    vqm::frame::clear_node_callbacks(state);
    EXPECT_FALSE(std::get<0>(slots));
    EXPECT_FALSE(std::get<1>(slots));
    EXPECT_FALSE(std::get<2>(slots));
    // Slot 3 is the one that must keep its callback.
    EXPECT_TRUE(std::get<3>(slots));
    EXPECT_FALSE(std::get<4>(slots));
    EXPECT_FALSE(std::get<5>(slots));
    EXPECT_FALSE(std::get<6>(slots));
    EXPECT_FALSE(std::get<7>(slots));
    EXPECT_FALSE(std::get<8>(slots));
}

} // namespace
