// Builds a `jj::xml::dom_t` tree from the events of the XML reader.
//
// White-space-only text never becomes a node; any other text is kept exactly
// as read. Malformed input does not stop the caller: the tree built up to the
// fault is returned (and the fault is noted in `error`), and input without any
// element gives an empty root.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/xml/dom.h"
#include "core/xml/parser.h"

namespace jj::xml {

template <class Stream, class Node> class dom_parser {
public:
    using pointer = std::shared_ptr<Node>;

    dom_parser(Stream& input, bool force_utf8, bool namespaces, std::string name = {})
        : parser_(input, force_utf8, namespaces), name_(std::move(name)) {}

    // The builder for namespaced documents: UTF-8 forced, namespaces on.
    // `name` names the reading module; the builder keeps it only for the record.
    static dom_parser dom_parser_ns(Stream& input, std::string name) {
        return dom_parser(input, true, true, std::move(name));
    }

    dom_parser(const dom_parser&) = delete;
    dom_parser& operator=(const dom_parser&) = delete;

    // What the document may deliver; set before parse().
    void set_limits(const parse_limits& limits) { parser_.limits = limits; }

    // True when the parse stopped at a bound of the limits (`error` names it).
    bool over_limit() const { return parser_.over_limit(); }

    // Runs the parser once and returns the root (empty when no element came).
    pointer parse() {
        parser_.sink = [this](const event& e) { on_event(e); };
        try {
            parser_.parse_stream();
        } catch (...) {
            parser_.sink = nullptr;
            throw;
        }
        parser_.sink = nullptr;
        return root;
    }

    void on_event(const event& e) {
        switch (e.index()) {
        case 0: {
            const auto& start = std::get<event::start_element>(e);
            if (stack.empty()) {
                auto n = std::make_shared<Node>(event(start), nullptr);
                root = n;
                stack.push_back(std::move(n));
            } else {
                stack.push_back(stack.back()->add_element(start));
            }
            break;
        }
        case 1: {
            const auto& end = std::get<event::end_element>(e);
            if (!stack.empty() && stack.back()->name() == end.name)
                stack.pop_back();
            break;
        }
        case 2:
            if (!stack.empty())
                stack.back()->add_text(std::get<event::char_data>(e).text);
            break;
        case 7: {
            const auto& decl = std::get<event::start_namespace_decl>(e);
            namespaces.emplace(decl.uri, decl.prefix);
            break;
        }
        case 12:
            if (error.empty())
                error = std::get<event::error>(e).message;
            break;
        default:
            break;
        }
    }

    const std::string& name() const { return name_; }

private:
    parser<Stream> parser_;
    std::string name_;

public:
    pointer root;
    std::vector<pointer> stack;
    // Every namespace declaration met: URI -> prefix (empty for a default one).
    std::multimap<std::string, std::string> namespaces;
    // The reader's message when the parse stopped at a fault; empty otherwise.
    // The tree is built the same either way; readers that must not take a
    // damaged document for a whole one test it.
    std::string error;
};

} // namespace jj::xml
