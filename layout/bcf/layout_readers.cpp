/*
 * Reads typed values out of layout elements, with a default from the caller. The attribute readers
 * test the pointer from get_attribute, so an empty attribute still counts as present.
 */
#include "layout/bcf/layout_readers.h"

#include "core/text/text_checks.h"
#include "core/xml/dom_search.h"
#include "layout/bcf/number_text.h"

namespace bat::bc {

std::string get_attribute_or(const jj::xml::layout_pointer& node, const std::string& name,
                             const std::string& fallback) {
    const auto* a = get_attribute(node, name);
    return a ? a->value : fallback;
}

bool get_attribute_bool(const jj::xml::layout_pointer& node, const std::string& name,
                        bool fallback) {
    const auto* a = get_attribute(node, name);
    // With `flag=""` the result is true even if `fallback` is false.
    return a ? string_to_bool(a->value) : fallback;
}

bool get_child_bool(const std::string& name, const jj::xml::layout_pointer& node, bool fallback) {
    return jj::xml::read_child_bool(node, name, fallback);
}

std::string get_child_text(const std::string& name, const jj::xml::layout_pointer& node,
                           const std::string& fallback) {
    return jj::xml::get_child_string(node, name, fallback);
}

float get_child_float(const std::string& name, const jj::xml::layout_pointer& node,
                      float fallback) {
    const std::string* text = jj::xml::child_text_(node, name);
    // The default stands in only for missing or empty text: "Hi" is text without a number and
    // gives 0, not `fallback`.
    return text ? vqm::frame::string_to_float(*text) : fallback;
}

} // namespace bat::bc
