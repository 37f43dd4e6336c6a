// SAX events of the XML reader.
//
// Every construct that the reader meets becomes one `jj::xml::event`, a
// variant whose alternative index is fixed: the DOM builders switch on it.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace jj::xml {

// One attribute as read, or as built for writing. `quote` is the delimiter
// that the writer puts around the value; the reader always sets '"'.
struct attribute {
    std::string name;
    std::string value;
    std::string quote;
};

inline bool operator==(const attribute& a, const attribute& b) {
    return a.name == b.name && a.value == b.value && a.quote == b.quote;
}

// The alternatives, kept in a base so that they read as `event::start_element`.
struct event_kinds {
    struct start_element {
        std::string name;
        std::vector<attribute> attributes;
    };
    struct end_element {
        std::string name;
    };
    struct char_data {
        std::string text;
    };
    struct processing_instruction {
        std::string target;
        std::string data;
    };
    struct comment {
        std::string text;
    };
    struct start_cdata {};
    struct end_cdata {};
    struct start_namespace_decl {
        std::string prefix; // empty for the default namespace
        std::string uri;    // empty when the declaration undeclares
    };
    struct end_namespace_decl {
        std::string prefix;
    };
    struct xml_decl {
        std::string version;
        std::string encoding; // empty when none is named
        int standalone = -1;  // -1 not given, 0 "no", 1 "yes"
    };
    struct start_doctype_decl {
        std::string name;
        std::string system_id;
        std::string public_id;
        int has_internal_subset = 0;
    };
    struct end_doctype_decl {};
    struct error {
        std::string message;
    };
};

using event_variant =
    std::variant<event_kinds::start_element, event_kinds::end_element, event_kinds::char_data,
                 event_kinds::processing_instruction, event_kinds::comment,
                 event_kinds::start_cdata, event_kinds::end_cdata,
                 event_kinds::start_namespace_decl, event_kinds::end_namespace_decl,
                 event_kinds::xml_decl, event_kinds::start_doctype_decl,
                 event_kinds::end_doctype_decl, event_kinds::error>;

struct event : event_kinds, event_variant {
    using event_variant::event_variant;
    event() = default;

    const event_variant& as_variant() const { return *this; }
    event_variant& as_variant() { return *this; }
};

// The name under which a namespaced document delivers the local name
// `local` of the namespace `uri`: "uri:local", or `local` alone for no URI.
std::string qualified_name(const std::string& uri, const std::string& local);

} // namespace jj::xml
