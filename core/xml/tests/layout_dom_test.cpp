/*
 * Checks the layout tree and the per-node state record: what a copy shares, what it duplicates,
 * and how nodes are swapped in place. Trees are parsed from short strings, changed through assign
 * or the replace methods, and then compared by child names, node identity and parent links. A
 * parent link is a plain pointer back up the tree, so each operation that moves or copies nodes
 * has to set it anew, and the tests look at it after such changes.
 */
#include "core/xml/dom_search.h"
#include "core/xml/layout_dom.h"

#include "core/xml/tests/image_proxy_stand_in.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using jj::xml::layout_node;
using jj::xml::layout_pointer;

// Stand-in for a record that a higher layer stores in the state.
struct fake_scene {
    std::string name;
    std::vector<int> textures;
};

layout_pointer parse(const std::string& text) {
    std::istringstream in(text);
    return jj::xml::parse_layout(in);
}

std::vector<std::string> names(const layout_pointer& n) {
    std::vector<std::string> out;
    for (const auto& c : n->children)
        out.push_back(c.first);
    return out;
}

void expect_parents_consistent(const layout_node& n) {
    for (const auto& c : n.children) {
        EXPECT_EQ(c.second->parent, &n);
        expect_parents_consistent(*c.second);
    }
}

TEST(NodeState, CopySharesImageAndDeepCopiesOwnedParts) {
    bat::node_state a;
    a.image = std::make_shared<bat::image_proxy>();
    a.scene.set(fake_scene{"book_cover", {1, 2}});
    a.html = "<p/>";
    int calls = 0;
    // The slot is picked from the tuple by its type, so each slot type may occur only once in it.
    std::get<bat::node_state::rendered_slot>(a.callbacks) = [&](const std::string&) { ++calls; };

    bat::node_state b;
    b = a;
    EXPECT_EQ(b.image, a.image);
    ASSERT_TRUE(b.scene.get<fake_scene>());
    // Different addresses show that the scene was duplicated; adding a third texture to b's copy
    // must leave a's at two.
    EXPECT_NE(b.scene.get<fake_scene>(), a.scene.get<fake_scene>());
    b.scene.get<fake_scene>()->textures.push_back(3);
    EXPECT_EQ(a.scene.get<fake_scene>()->textures.size(), 2u);
    *b.html = "changed";
    EXPECT_EQ(*a.html, "<p/>");
    // The copied callback still refers to the same `calls`, so calling it through `b` raises the
    // one shared counter.
    std::get<bat::node_state::rendered_slot>(b.callbacks)("x");
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(std::get<bat::node_state::mouse_slot>(b.callbacks));

    // Assigning from a state without the parts releases the target's.
    b = bat::node_state{};
    EXPECT_FALSE(b.scene.has_value());
    EXPECT_FALSE(b.html.has_value());
    EXPECT_FALSE(b.image);
    // The plain fields of a default state are not all zero, so clearing a record to zeros would
    // not be the same as assigning a fresh one.
    EXPECT_EQ(b.mouse_mode, 3);
    EXPECT_FLOAT_EQ(b.zoom, 1.0f);
    EXPECT_EQ(b.coord.origin, 3);
    EXPECT_EQ(b.coord.units, 2);
}

TEST(LayoutDom, BuilderUsesQualifiedNamesAndDefaultStates) {
    auto root =
        parse("<?xml version=\"1.0\"?><layout xmlns=\"U\"><box id=\"a\"> t </box></layout>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name(), "U:layout");
    // The default namespace on `layout` also applies to `box`, so lookups need the URI in front of
    // the name.
    auto box = root->find_child("U:box");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->tag.state, 0);
    EXPECT_EQ(box->text(), " t ");
}

TEST(LayoutDom, AssignToSelfChangesNothing) {
    auto root = parse("<r><a/><b/></r>");
    // Remembered to show that self-assignment does not even rebuild the children: clearing them
    // before copying would lose both.
    auto* first = root->children[0].second.get();
    root->assign(*root);
    EXPECT_EQ(names(root), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(root->children[0].second.get(), first);
}

TEST(LayoutDom, AssignKeepsParentAndCopiesDescendants) {
    auto target_tree = parse("<t><slot><old/></slot></t>");
    auto slot = target_tree->find_child("slot");
    auto source = parse("<s k=\"v\"><x><y/></x></s>");
    source->find_child("x")->tag.path = "/p";

    slot->assign(*source);
    EXPECT_EQ(slot->parent, target_tree.get());
    EXPECT_EQ(slot->name(), "s");
    EXPECT_EQ(names(slot), (std::vector<std::string>{"x"}));
    // The descendants are new nodes, yet they carry the state of their sources, such as the path
    // set above.
    EXPECT_NE(slot->find_child("x"), source->find_child("x"));
    EXPECT_EQ(slot->find_child("x")->tag.path, "/p");
    expect_parents_consistent(*target_tree);

    // Assigning from its own descendant works while the caller holds it.
    auto inner = slot->find_child("x");
    slot->assign(*inner);
    EXPECT_EQ(slot->name(), "x");
    EXPECT_EQ(names(slot), (std::vector<std::string>{"y"}));
    expect_parents_consistent(*target_tree);
}

TEST(LayoutDom, CopyConstructorHasNoParent) {
    auto root = parse("<r><a><b/></a></r>");
    layout_node copy(*root->find_child("a"));
    EXPECT_EQ(copy.parent, nullptr);
    // Children of the copy point to the copy, not to the `a` they were copied from.
    EXPECT_EQ(copy.children[0].second->parent, &copy);
}

TEST(LayoutDom, ReplaceChildKeepsPairName) {
    auto root = parse("<r><a/><c/></r>");
    auto old = root->find_child("a");
    auto fresh = parse("<b/>");
    root->replace_child(old, fresh);
    // The list still says "a" although the node now there is a `b`: the name belongs to the slot,
    // not to the node.
    EXPECT_EQ(names(root), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(root->children[0].second, fresh);
    EXPECT_EQ(fresh->parent, root.get());
    // The removed node loses its parent, and passing it again below must then leave the tree as it
    // is.
    EXPECT_EQ(old->parent, nullptr);

    // A detached node changes nothing.
    root->replace_child(old, parse("<z/>"));
    EXPECT_EQ(root->children[0].second, fresh);
}

TEST(LayoutDom, ReplaceChildWithListCounts) {
    auto root = parse("<r><a/><b/><c/><d/></r>");
    auto b = root->find_child("b");
    layout_node::child_list list = {
        {"x", parse("<x/>")}, {"y", parse("<y/>")}, {"z", parse("<z/>")}};
    root->replace_child_with_list(b, list);
    // Three nodes take the place of one, in list order: 4 - 1 + 3 = 6 children.
    EXPECT_EQ(names(root), (std::vector<std::string>{"a", "x", "y", "z", "c", "d"}));
    EXPECT_EQ(root->children[1].second, list[0].second) << "the listed nodes, not copies";
    EXPECT_EQ(b->parent, nullptr);
    expect_parents_consistent(*root);

    // An empty list simply removes the child, which leaves five.
    root->replace_child_with_list(root->find_child("y"), {});
    EXPECT_EQ(names(root), (std::vector<std::string>{"a", "x", "z", "c", "d"}));

    root->replace_child_with_list(b, list); // no longer listed
    EXPECT_EQ(root->children.size(), 5u);
}

TEST(LayoutDom, GetAttributeFindsExactNamesOnElementsOnly) {
    auto root = parse("<r id=\"1\" Id=\"2\">text</r>");
    ASSERT_TRUE(bat::bc::get_attribute(root, "id"));
    EXPECT_EQ(bat::bc::get_attribute(root, "id")->value, "1");
    // Names are compared with regard to case, so "ID" matches neither "id" nor "Id".
    EXPECT_EQ(bat::bc::get_attribute(root, "ID"), nullptr);
    EXPECT_EQ(bat::bc::get_attribute(root->children[0].second, "id"), nullptr);
}

} // namespace
