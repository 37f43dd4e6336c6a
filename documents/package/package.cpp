/*
 * Looks up manifest items by id with a linear scan and picks the title to show; both find_item
 * overloads rest on find_item_index.
 */
#include "documents/package/package.h"

namespace vqm::doc {

std::size_t package::find_item_index(const std::string& id) const {
    for (std::size_t i = 0; i < manifest.size(); ++i)
        if (manifest[i].id == id)
            return i;
    return manifest.size();
}

// The pointer leads into the manifest vector, so adding or removing items can invalidate it.
const package::item* package::find_item(const std::string& id) const {
    const std::size_t i = find_item_index(id);
    return i < manifest.size() ? &manifest[i] : nullptr;
}

package::item* package::find_item(const std::string& id) {
    const std::size_t i = find_item_index(id);
    return i < manifest.size() ? &manifest[i] : nullptr;
}

// List order decides, so a "primary" title listed before a "main" one wins.
std::string package::get_main_title(const package& p) {
    for (const auto& t : p.titles)
        if (t.title_type == "main" || t.title_type == "primary")
            return t.text;
    return p.titles.empty() ? std::string() : p.titles.front().text;
}

} // namespace vqm::doc
