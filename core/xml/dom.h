// In-memory XML tree.
//
// `jj::xml::dom_t<Tag>` is one node: an element (the `start_element` event it
// was read from) or a run of text (a `char_data` event, listed by its parent
// under the name "<cdata>"), a plain back pointer to its parent, a payload of
// type Tag and its children as (name, node) pairs in document order. Nodes are
// held through shared pointers; a parent owns its children.
//
// No operation here recurses over the depth of a tree: searching and freeing
// walk with a stack of their own, so a document nested a hundred thousand
// levels deep costs memory, never the thread's stack.
//
// Plain documents use the `jj::xml::empty` payload and are not changed after
// they are built. Layout documents carry a `bat::node_state` per node and are
// copied and changed while the program runs, hence the copy and replace
// operations below.
#pragma once

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/xml/event.h"

namespace jj::xml {

// The payload of plain documents.
struct empty {};

// Name under which text children are listed.
inline const std::string& cdata_name() {
    static const std::string name = "<cdata>";
    return name;
}

inline const std::string& shared_empty_string() {
    static const std::string none;
    return none;
}

template <class Tag> struct dom_t {
    using pointer = std::shared_ptr<dom_t>;
    using child = std::pair<std::string, pointer>;
    using child_list = std::vector<child>;

    event node;
    dom_t* parent = nullptr;
    Tag tag{};
    child_list children;

    // An element with an empty name and no attributes.
    dom_t() : node(event::start_element{}) {}

    dom_t(event value, dom_t* parent_node) : node(std::move(value)), parent(parent_node) {}

    // A deep copy of `source` and its whole subtree; the copy has no parent.
    dom_t(const dom_t& source) : node(event::start_element{}) {
        children.reserve(source.children.size());
        assign(source);
    }

    dom_t& operator=(const dom_t& source) { return assign(source); }

    // Frees the subtree this node alone owns level by level: a chain of
    // nested nodes would otherwise free itself through one destructor call
    // per level. A child that someone else still holds keeps its subtree.
    ~dom_t() {
        std::vector<pointer> pending;
        take_children_(pending);
        while (!pending.empty()) {
            pointer n = std::move(pending.back());
            pending.pop_back();
            if (n.use_count() == 1)
                n->take_children_(pending);
        }
    }

    // Takes the node value, payload and a deep copy of the children of
    // `source`; this node keeps its own parent. The caller keeps `source`
    // alive for the call, also when it is a descendant of this node.
    dom_t& assign(const dom_t& source) {
        if (&source == this)
            return *this;
        node = source.node;
        tag = source.tag;
        // Copy first: `source` may sit below this node and die with its children.
        child_list copies;
        copies.reserve(source.children.size());
        for (const auto& [name, child_node] : source.children) {
            auto copy = std::make_shared<dom_t>(*child_node);
            copy->parent = this;
            copies.emplace_back(name, std::move(copy));
        }
        for (auto& c : children)
            if (c.second && c.second->parent == this)
                c.second->parent = nullptr;
        children = std::move(copies);
        return *this;
    }

    bool is_element() const { return std::holds_alternative<event::start_element>(node); }
    bool is_text() const { return std::holds_alternative<event::char_data>(node); }

    // The element's name; empty for a text node.
    const std::string& name() const {
        if (auto e = std::get_if<event::start_element>(&node))
            return e->name;
        return shared_empty_string();
    }

    // The element's attributes; none for a text node.
    const std::vector<attribute>* attributes() const {
        if (auto e = std::get_if<event::start_element>(&node))
            return &e->attributes;
        return nullptr;
    }

    // A text node's own text; the text of its first text child for an element.
    const std::string& text() const {
        if (auto t = std::get_if<event::char_data>(&node))
            return t->text;
        for (const auto& [name, child_node] : children)
            if (name == cdata_name())
                if (auto t = std::get_if<event::char_data>(&child_node->node))
                    return t->text;
        return shared_empty_string();
    }

    pointer find_child(const std::string& name) const {
        for (const auto& c : children)
            if (c.first == name)
                return c.second;
        return nullptr;
    }

    void select_children(const std::string& name, std::vector<pointer>& out) const {
        for (const auto& c : children)
            if (c.first == name)
                out.push_back(c.second);
    }

    std::vector<pointer> select_children(const std::string& name) const {
        std::vector<pointer> out;
        select_children(name, out);
        return out;
    }

    // Every node below this one listed under `name`, depth first, pre-order.
    std::vector<pointer> select_descendants(const std::string& name) const {
        std::vector<pointer> out;
        select_descendants_(name, out);
        return out;
    }

    // Appends a new element child built from `value`; returns it.
    pointer add_element(event::start_element value) {
        auto name = value.name;
        auto n = std::make_shared<dom_t>(event(std::move(value)), this);
        children.emplace_back(std::move(name), n);
        return n;
    }

    // Appends a text child holding `text` as it stands, unless the text is
    // white space only; returns the new node or null.
    pointer add_text(const std::string& text) {
        const bool blank = std::all_of(text.begin(), text.end(), [](char ch) {
            return std::isspace(static_cast<unsigned char>(ch)) != 0;
        });
        if (blank)
            return nullptr;
        auto n = std::make_shared<dom_t>(event(event::char_data{text}), this);
        children.emplace_back(cdata_name(), n);
        return n;
    }

    // Puts `replacement` in the place of `old_child`, under the old pair's
    // name. Nothing happens when `old_child` is not listed here.
    void replace_child(const pointer& old_child, const pointer& replacement) {
        auto it = find_pair_(old_child);
        if (it == children.end() || !replacement)
            return;
        replacement->parent = this;
        old_child->parent = nullptr;
        it->second = replacement;
    }

    // Puts the nodes of `list` (themselves, not copies) in the place of
    // `old_child`, in order and under the names given; an empty list removes
    // `old_child`. Nothing happens when `old_child` is not listed here.
    void replace_child_with_list(const pointer& old_child, const child_list& list) {
        auto it = find_pair_(old_child);
        if (it == children.end())
            return;
        const auto at = static_cast<std::size_t>(it - children.begin());
        child_list inserted;
        inserted.reserve(list.size());
        for (const auto& c : list) {
            if (!c.second)
                continue;
            c.second->parent = this;
            inserted.push_back(c);
        }
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(at));
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(),
                        inserted.end());
        if (old_child->parent == this && !find_pair_exists_(old_child))
            old_child->parent = nullptr;
    }

private:
    // Depth first, pre-order, with the path from this node held in a vector
    // of (node, next child) pairs rather than on the call stack.
    void select_descendants_(const std::string& name, std::vector<pointer>& out) const {
        std::vector<std::pair<const dom_t*, std::size_t>> path{{this, 0}};
        while (!path.empty()) {
            auto& [at, next] = path.back();
            if (next == at->children.size()) {
                path.pop_back();
                continue;
            }
            const child& c = at->children[next++];
            if (c.first == name)
                out.push_back(c.second);
            if (c.second)
                path.emplace_back(c.second.get(), 0);
        }
    }

    // Moves this node's children into `out`, leaving it without any.
    void take_children_(std::vector<pointer>& out) {
        for (auto& c : children)
            if (c.second)
                out.push_back(std::move(c.second));
        children.clear();
    }

    bool find_pair_exists_(const pointer& node_ptr) {
        return find_pair_(node_ptr) != children.end();
    }

    typename child_list::iterator find_pair_(const pointer& node_ptr) {
        if (!node_ptr)
            return children.end();
        return std::find_if(children.begin(), children.end(),
                            [&](const child& c) { return c.second == node_ptr; });
    }
};

using dom = dom_t<empty>;

} // namespace jj::xml
