/*
 * Keeps the interface texts in an immutable map behind one shared pointer, which a lock guards.
 * Loading parses into a fresh map and swaps the pointer only once the document proved complete.
 * Readers copy the pointer under the lock and search their copy without it.
 */
#include "core/text/string_table.h"

#include "core/log/log.h"
#include "core/tasks/guarded.h"
#include "core/text/text_markers.h"
#include "core/xml/dom_parser.h"
#include "core/xml/dom_search.h"
#include "core/xml/namespaces.h"

namespace vqm {

namespace {

using table_store = tb::guarded<std::shared_ptr<const string_table::map_type>>;

// Starts with an empty map, so a lookup before the first load finds a table and not a null
// pointer.
table_store& store() {
    static table_store s(std::make_shared<const string_table::map_type>());
    return s;
}

void install(std::shared_ptr<const string_table::map_type> map) {
    store().lock()->swap(map);
    // the old table is freed outside the lock, when `map` goes
}

} // namespace

string_table::map_type string_table::read(std::istream& input, bool* complete) {
    auto builder =
        jj::xml::dom_parser<std::istream, jj::xml::dom>::dom_parser_ns(input, product_prefix);
    auto root = builder.parse();
    // A root alone is not enough: a recorded error or an element left on the parser's stack also
    // makes the document incomplete.
    if (complete)
        *complete = root && builder.error.empty() && builder.stack.empty();
    map_type out;
    collect(root, out);
    return out;
}

void string_table::collect(const std::shared_ptr<jj::xml::dom>& root, map_type& out) {
    map_type found;
    if (root) {
        const auto name = jj::xml::qualified_name(rsd_namespace, "string");
        for (const auto& element : root->select_children(name)) {
            const auto* id = bat::bc::get_attribute(element, "id");
            if (!id)
                continue;
            // emplace does not overwrite, which is what lets the first text of an id win.
            if (!found.emplace(id->value, element->text()).second)
                log_error_line("duplicated string: " + id->value, product_prefix);
        }
    }
    // The swap discards what `out` held before, so strings of two documents do not mix.
    out.swap(found);
}

bool string_table::load(std::istream& input) {
    bool complete = false;
    auto map = read(input, &complete);
    if (!complete) {
        log_error_line("vqm::string_table::load: unreadable string resources, table kept",
                       product_prefix);
        return false;
    }
    install(std::make_shared<const map_type>(std::move(map)));
    return true;
}

std::shared_ptr<const string_table::map_type> string_table::snapshot() {
    return *store().lock();
}

std::optional<std::string> string_table::find(const std::string& id) {
    const auto map = snapshot();
    const auto it = map->find(id);
    if (it == map->end())
        return std::nullopt;
    return it->second;
}

std::string string_table::replace_markers(const std::string& text) {
    // The temporary snapshot lives until the call returns, so a load meanwhile cannot free the map
    // in use.
    return ::replace_markers(*snapshot(), text, true, true);
}

void string_table::clear() {
    install(std::make_shared<const map_type>());
}

} // namespace vqm
