#pragma once
// The namespace declarations in scope while an XML page is read start tag by
// start tag: each element's declarations (xmlns, xmlns:p) hold until its end
// tag. A prefix is looked up in the declarations of its name alone, so the
// cost of a look-up does not grow with how deep the elements nest (a page of
// two hundred thousand nested elements, each with an epub:type, looked the
// prefix up through every open element). Internal to platform/html.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::html {

class namespace_scope {
public:
    // (declaration name, URI) pairs: "xmlns" or "xmlns:p" and what it names.
    using declarations = std::vector<std::pair<std::string, std::string>>;

    // An element opens with its own declarations, in the order it writes
    // them, and ends.
    void open(declarations declared);
    void close();

    // The URI the declaration `name` ("xmlns:p") stands for where the
    // innermost open element is; null when no open element declares it.
    const std::string* find(const std::string& name) const;

    // Every declaration in scope, each name once: its innermost one, those
    // of the innermost declaring element first, each element's in its
    // order.
    declarations in_scope() const;

private:
    struct declared_ {
        std::size_t level = 0; // the element's depth
        std::size_t order = 0; // its place among the element's declarations
        std::string uri;
    };
    std::map<std::string, std::vector<declared_>> by_name_;
    std::vector<std::vector<std::string>> names_; // per open element, the names it declares
};

} // namespace platform::html
