/*
 * Checks the tree built from the reader's events, from parsing through searches and typed lookups
 * to the freeing of nodes. A helper runs the builder over a string and returns the root together
 * with the namespace record filled in on the way. Structure is mostly compared through the names
 * in a child list, where a run of text appears as "<cdata>". Two tests use very deep chains, to
 * show that searching and freeing do not recurse and that the reader's depth bound holds for built
 * trees.
 */
#include "core/xml/dom_parser.h"
#include "core/xml/dom_search.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using jj::xml::dom;
using node_ptr = std::shared_ptr<dom>;

struct parsed {
    node_ptr root;
    std::multimap<std::string, std::string> namespaces;
};

parsed parse(const std::string& text, bool namespaces = false) {
    std::istringstream in(text);
    jj::xml::dom_parser<std::istringstream, dom> builder(in, true, namespaces);
    parsed out;
    out.root = builder.parse();
    out.namespaces = builder.namespaces;
    return out;
}

std::vector<std::string> child_names(const node_ptr& n) {
    std::vector<std::string> out;
    for (const auto& c : n->children)
        out.push_back(c.first);
    return out;
}

// Checks each link below `n`, but not the parent of `n` itself. It recurses once per level, so it
// suits only shallow trees.
void expect_parents_consistent(const dom& n) {
    for (const auto& c : n.children) {
        EXPECT_EQ(c.second->parent, &n);
        expect_parents_consistent(*c.second);
    }
}

TEST(XmlDom, WhitespaceOnlyTextMakesNoNode) {
    // The reader does deliver these white space runs as text events; it is the builder that drops
    // them, so `b` is the only child.
    auto r = parse("<a>\n  <b>x</b>\n\t</a>").root;
    ASSERT_TRUE(r);
    EXPECT_EQ(child_names(r), (std::vector<std::string>{"b"}));
    EXPECT_EQ(r->find_child("b")->text(), "x");
    expect_parents_consistent(*r);
}

TEST(XmlDom, TextWithOtherCharactersIsKeptWhole) {
    // A run with at least one other character keeps its surrounding white space; nothing is
    // trimmed.
    auto r = parse("<a> x </a>").root;
    EXPECT_EQ(r->text(), " x ");
    auto m = parse("<a>\n line\n</a>").root;
    EXPECT_EQ(m->text(), "\n line\n");
}

TEST(XmlDom, MixedContentKeepsOrderAndTextIsFirstRun) {
    auto r = parse("<a>x<b/>y</a>").root;
    EXPECT_EQ(child_names(r), (std::vector<std::string>{"<cdata>", "b", "<cdata>"}));
    EXPECT_EQ(r->text(), "x");
    EXPECT_TRUE(r->children[0].second->is_text());
}

TEST(XmlDom, BrokenOrEmptyInputKeepsWhatWasBuilt) {
    EXPECT_FALSE(parse("").root);
    EXPECT_FALSE(parse("not xml").root);
    // Input that merely stops leaves the elements opened so far in the tree, so a root that is not
    // null does not prove that the document was complete.
    auto cut = parse("<a><b>").root;
    ASSERT_TRUE(cut);
    EXPECT_EQ(child_names(cut), (std::vector<std::string>{"b"}));
    auto bad = parse("<a></b>").root;
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->name(), "a");
    EXPECT_TRUE(bad->children.empty());
}

TEST(XmlDom, SelectDescendantsIsPreOrder) {
    auto r = parse("<r><y id=\"outer\"><y id=\"inner\"/></y><z><y id=\"last\"/></z></r>").root;
    // A match does not end the descent: "inner" lies within "outer" and is reported right after
    // it.
    auto found = r->select_descendants("y");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(bat::bc::get_attribute(found[0], "id")->value, "outer");
    EXPECT_EQ(bat::bc::get_attribute(found[1], "id")->value, "inner");
    EXPECT_EQ(bat::bc::get_attribute(found[2], "id")->value, "last");
}

// A chain this deep overflowed the stack both when searched and when freed.
TEST(XmlDom, DeepTreesAreSearchedAndFreedWithoutRecursion) {
    const std::size_t depth = 200000;
    auto root = std::make_shared<dom>();
    auto at = root;
    for (std::size_t i = 0; i < depth; ++i)
        at = at->add_element(jj::xml::event::start_element{"n", {}});
    auto deepest = at;
    at.reset();
    auto found = root->select_descendants("n");
    ASSERT_EQ(found.size(), depth);
    EXPECT_EQ(found.back(), deepest);
    EXPECT_EQ(found.front()->parent, root.get());
    // A node held elsewhere outlives the tree with its own subtree.
    const auto kept = found[depth / 2];
    // Each outside reference but `kept` goes before the root does, so that the reset frees the
    // whole upper half of the chain in one go.
    deepest.reset();
    found.clear();
    root.reset();
    EXPECT_EQ(kept.use_count(), 1);
    // found[i] sits i + 1 levels below the root. With index 100000 of 200000, 99999 nodes remain
    // below `kept`, and the search does not count the node it starts from.
    EXPECT_EQ(kept->select_descendants("n").size(), depth - depth / 2 - 1);
}

TEST(XmlDom, AnyNestingDepthEndsAtTheReadersBound) {
    const std::size_t bound = jj::xml::parse_limits{}.max_depth;
    for (std::size_t depth : {bound, bound + 1, std::size_t(200000)}) {
        std::string text;
        // Start tags alone are enough, since missing end tags at the end of the input raise no
        // error.
        for (std::size_t i = 0; i < depth; ++i)
            text += "<a>";
        std::istringstream in(text);
        jj::xml::dom_parser<std::istringstream, dom> builder(in, true, false);
        auto root = builder.parse();
        ASSERT_TRUE(root) << depth;
        EXPECT_EQ(builder.over_limit(), depth > bound) << depth;
        EXPECT_EQ(builder.error,
                  depth > bound ? "xml::parser error: elements nested too deeply" : "")
            << depth;
        // The root is not among its own descendants, so 1000 levels give 999. A depth of 1001 also
        // gives 999, because the element past the bound never reaches the tree.
        EXPECT_EQ(root->select_descendants("a").size(), std::min(depth, bound) - 1) << depth;
    }
}

TEST(XmlDom, FindByAttributePrefersDirectChildren) {
    auto r =
        parse("<r><x id=\"1\"><y id=\"2\" n=\"deep\"/></x><y id=\"2\" n=\"direct\"/></r>").root;
    // The deep match comes first in the document, yet the direct child wins. Only when no direct
    // child matches, as in `nested` below, does the first one in document order count.
    auto hit = jj::xml::find_by_attribute(r, "y", "id", "2");
    ASSERT_TRUE(hit);
    EXPECT_EQ(bat::bc::get_attribute(hit, "n")->value, "direct");
    EXPECT_FALSE(jj::xml::find_by_attribute(r, "y", "id", "3"));
    EXPECT_FALSE(jj::xml::find_by_attribute(node_ptr(), "y", "id", "2"));

    auto nested = parse("<r><x><y id=\"2\" n=\"first\"/></x><x><y id=\"2\"/></x></r>").root;
    EXPECT_EQ(
        bat::bc::get_attribute(jj::xml::find_by_attribute(nested, "y", "id", "2"), "n")->value,
        "first");
}

TEST(XmlDom, SelectChildrenByAttribute) {
    auto r = parse("<r><s k=\"a\">1</s><s k=\"b\">2</s><t k=\"a\"/><s k=\"a\">3</s></r>").root;
    auto found = jj::xml::select_children_by_attribute(r, "s", "k", "a");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->text(), "1");
    EXPECT_EQ(found[1]->text(), "3");
    // The child here is the text node "1", which has no attributes, so the lookup gives null.
    EXPECT_EQ(bat::bc::get_attribute(found[0]->children[0].second, "k"), nullptr);
}

TEST(XmlDom, NamespaceRecordCountsEveryDeclaration) {
    auto p = parse("<c xmlns=\"U\"><d xmlns=\"U\"/><e xmlns:q=\"V\"/></c>", true);
    // The record maps each URI to its prefix and keeps repeats: "U" is declared on both `c` and
    // `d`, each time with the empty prefix of a default namespace.
    EXPECT_EQ(p.namespaces.count("U"), 2u);
    for (auto [it, end] = p.namespaces.equal_range("U"); it != end; ++it)
        EXPECT_EQ(it->second, "");
    EXPECT_EQ(p.namespaces.find("V")->second, "q");
    EXPECT_EQ(p.root->name(), "U:c");
    EXPECT_TRUE(p.root->find_child("U:d"));
    EXPECT_TRUE(parse("<c/>", true).namespaces.empty());
}

struct getter_case {
    const char* text; // null: no child at all
    int as_int;
    int as_unsigned;
    bool as_bool;
    const char* as_string;
};

TEST(XmlDom, TypedGetters) {
    // Numbers are read from the leading digits, so "12abc" gives 12, and text without any gives 0
    // rather than the default. The default of 99 is used only when the child is missing or has no
    // text. "yes" is true as a bool although it reads as 0. The bool default is true, so the false
    // rows show that the text was really read.
    const getter_case cases[] = {
        {"12abc", 12, 12, true, "12abc"}, {"abc", 0, 0, false, "abc"},
        {" 7", 7, 7, true, " 7"},         {"-1", -1, -1, true, "-1"},
        {"no", 0, 0, false, "no"},        {"yes", 0, 0, true, "yes"},
        {"0", 0, 0, false, "0"},          {nullptr, 99, 99, true, "dflt"},
        {"", 99, 99, true, "dflt"},
    };
    for (const auto& c : cases) {
        const std::string doc =
            c.text ? std::string("<r><v>") + c.text + "</v></r>" : std::string("<r/>");
        auto r = parse(doc).root;
        SCOPED_TRACE(doc);
        EXPECT_EQ(jj::xml::get_child_int(r, "v", 99), c.as_int);
        EXPECT_EQ(jj::xml::read_child_int(r, "v", 99), c.as_unsigned);
        EXPECT_EQ(jj::xml::read_child_bool(r, "v", true), c.as_bool);
        EXPECT_EQ(jj::xml::get_child_string(r, "v", std::string("dflt")), c.as_string);
    }
    EXPECT_EQ(jj::xml::get_child_int(node_ptr(), "v", 5), 5);
    EXPECT_FALSE(jj::xml::read_child_bool(node_ptr(), "v", false));
}

TEST(XmlDecodeText, ReplacesReferences) {
    EXPECT_EQ(xml_decode_text("&#65;&amp;b"), "A&b");
    // Decoding keeps only the text before the first tag, just as text() on an element gives its
    // first run.
    EXPECT_EQ(xml_decode_text("x<b>y</b>z"), "x");
    EXPECT_EQ(xml_decode_text("  \n "), "");
    EXPECT_EQ(xml_decode_text("plain"), "plain");
}

} // namespace
