// Attribute searches and typed getters over XML trees.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/text/text_checks.h"
#include "core/xml/dom.h"

namespace bat::bc {

// The attribute `name` (exact match) of an element node, by a linear search
// in document order; null for a text node or an element without it.
template <class Tag>
const jj::xml::attribute* find_attribute(const jj::xml::dom_t<Tag>& node, const std::string& name) {
    const auto* attrs = node.attributes();
    if (!attrs)
        return nullptr;
    for (const auto& a : *attrs)
        if (a.name == name)
            return &a;
    return nullptr;
}

// What the composer reads every attribute through.
template <class Tag>
const jj::xml::attribute* get_attribute(const jj::xml::dom_t<Tag>& node, const std::string& name) {
    return find_attribute(node, name);
}

template <class Tag>
const jj::xml::attribute* get_attribute(const std::shared_ptr<jj::xml::dom_t<Tag>>& node,
                                        const std::string& name) {
    return node ? get_attribute(*node, name) : nullptr;
}

} // namespace bat::bc

namespace jj::xml {

// The direct children listed under `name` whose attribute `attr` is `value`.
template <class Tag>
std::vector<std::shared_ptr<dom_t<Tag>>>
select_children_by_attribute(const std::shared_ptr<dom_t<Tag>>& node, const std::string& name,
                             const std::string& attr, const std::string& value) {
    std::vector<std::shared_ptr<dom_t<Tag>>> out;
    if (!node)
        return out;
    for (const auto& [child_name, child] : node->children) {
        if (child_name != name)
            continue;
        const auto* a = bat::bc::get_attribute(*child, attr);
        if (a && a->value == value)
            out.push_back(child);
    }
    return out;
}

// The first element named `name` whose attribute `attr` is `value`: direct
// children first, then each child's subtree in order by the same rule.
template <class Tag>
std::shared_ptr<dom_t<Tag>> find_by_attribute(const std::shared_ptr<dom_t<Tag>>& node,
                                              const std::string& name, const std::string& attr,
                                              const std::string& value) {
    if (!node)
        return nullptr;
    for (const auto& c : node->children) {
        if (!c.second->is_element() || c.second->name() != name)
            continue;
        const auto* a = bat::bc::get_attribute(*c.second, attr);
        if (a && a->value == value)
            return c.second;
    }
    for (const auto& c : node->children)
        if (auto hit = find_by_attribute(c.second, name, attr, value))
            return hit;
    return nullptr;
}

// The text of the child `name`, or null when the node, the child or its
// text is missing.
template <class Tag>
const std::string* child_text_(const std::shared_ptr<dom_t<Tag>>& node, const std::string& name) {
    if (!node)
        return nullptr;
    auto child = node->find_child(name);
    if (!child || child->text().empty())
        return nullptr;
    return &child->text();
}

// Child texts read with a default. A numeric text is read as a stream
// extraction reads it: leading white space skipped, reading stops at the
// first character that cannot continue the number, no number at all gives 0.
template <class Tag>
const std::string& get_child_string(const std::shared_ptr<dom_t<Tag>>& node,
                                    const std::string& name, const std::string& fallback) {
    const auto* text = child_text_(node, name);
    return text ? *text : fallback;
}

template <class Tag>
int get_child_int(const std::shared_ptr<dom_t<Tag>>& node, const std::string& name, int fallback) {
    const auto* text = child_text_(node, name);
    if (!text)
        return fallback;
    std::istringstream in(*text);
    int value = 0;
    in >> value;
    return value;
}

// As get_child_int, read as an unsigned number: "-1" wraps round to -1.
template <class Tag>
int read_child_int(const std::shared_ptr<dom_t<Tag>>& node, const std::string& name, int fallback) {
    const auto* text = child_text_(node, name);
    if (!text)
        return fallback;
    std::istringstream in(*text);
    unsigned value = 0;
    in >> value;
    return static_cast<int>(value);
}

template <class Tag>
bool read_child_bool(const std::shared_ptr<dom_t<Tag>>& node, const std::string& name,
                     bool fallback) {
    const auto* text = child_text_(node, name);
    return text ? string_to_bool(*text) : fallback;
}

// "UTF-8": the encoding the builders force.
const char* xml_default_encoding();

} // namespace jj::xml

// `text` with its character references and predefined entities replaced.
std::string xml_decode_text(const std::string& text);
