/*
 * Fills "[bc:key]" markers in page and layout text. One left-to-right scan does the replacing; the
 * other functions prepare its map or its text, turning dependency paths into file URLs or escaping
 * words meant for a page. Since unknown markers can be kept, a text may pass through several maps
 * in turn.
 */
#include "core/text/text_markers.h"

#include "core/shell/urls.h"
#include "core/xml/dom_search.h"
#include "core/xml/namespaces.h"
#include "core/xml/writer.h"
#include "platform/html/common/markup_escape.h"

const char* const marker_open = "[bc:";

std::string replace_markers(const std::map<std::string, std::string>& values,
                            const std::string& text, bool drop_missing, bool escape) {
    static const std::string open = marker_open;
    auto at = text.find(open);
    if (at == std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size());
    std::size_t p = 0;
    // `p` is the start of the text not yet copied, `at` the next marker. For "x[bc:k]y", `at` is 1
    // and `close` is 6, so the key is the one character at 5 and `p` becomes 7.
    while (at != std::string::npos) {
        const auto close = text.find(']', at + open.size());
        if (close == std::string::npos)
            break; // unterminated: the rest is kept below
        out.append(text, p, at - p);
        const std::string key = text.substr(at + open.size(), close - at - open.size());
        const auto it = values.find(key);
        if (it != values.end()) {
            if (escape) {
                std::string escaped;
                jj::xml::escape_text(it->second, escaped);
                jj::xml::escape_attribute(escaped, out);
            } else {
                out += it->second;
            }
        } else if (!drop_missing) {
            out.append(text, at, close + 1 - at);
        }
        p = close + 1;
        at = text.find(open, p);
    }
    out.append(text, p, std::string::npos);
    return out;
}

std::string resolve_dependencies(const std::string& text, const jj::xml::layout_pointer& element) {
    if (!element)
        return text;
    const auto dep = element->find_child(jj::xml::qualified_name(bcf_namespace, "dep"));
    if (!dep)
        return text;
    std::map<std::string, std::string> urls;
    for (const auto& path : dep->select_children(jj::xml::qualified_name(bcf_namespace, "path"))) {
        // A path without a `name` is skipped; of two with the same name the later one wins.
        const auto* name = bat::bc::get_attribute(path, "name");
        if (name)
            urls[name->value] = file_url_from_path(path->tag.path);
    }
    return replace_markers(urls, text, false, true);
}

std::string source_text(const jj::xml::layout_pointer& element) {
    if (!element)
        return {};
    const auto source = element->find_child(jj::xml::qualified_name(bcf_namespace, "source"));
    if (!source)
        return {};
    // `dep` is a sibling of `source`, so the whole element is passed on.
    return resolve_dependencies(source->text(), element);
}

std::string marker_safe_text(const std::string& text, bool attribute) {
    std::string out;
    // Escaping comes first; the other way round, the "&" of "&#91;" would itself be escaped.
    for (const char c : platform::html::markup_escaped(text, attribute)) {
        if (c == '[')
            out += "&#91;";
        else
            out += c;
    }
    return out;
}

std::string replace_markers_as_text(const std::map<std::string, std::string>& values,
                                    const std::string& text) {
    std::map<std::string, std::string> safe;
    for (const auto& [key, value] : values)
        safe[key] = marker_safe_text(value, true);
    // The values are already escaped, so `escape` stays off; a second round would make entities
    // show as text.
    return replace_markers(safe, text, false, false);
}
