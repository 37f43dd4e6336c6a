/*
 * Searches, copies and filters item trees by recursion: a value that holds a collection leads one
 * level down. Copying runs in a circle, from `clone` through `copy_items` and `clone_item` back to
 * `clone`, so the copied tree can be changed without touching the source. `without_paths_of`
 * relies on this: it gathers the server paths of one tree, clones the other and erases from the
 * clone.
 */
#include "core/itemtree/item.h"

#include <set>

namespace hicl {

const std::string& item::value::text(const value* v) {
    static const std::string none;
    if (!v)
        return none;
    if (auto s = std::get_if<std::string>(&v->content))
        return *s;
    return none;
}

std::shared_ptr<collection> item::value::nested() const {
    if (auto c = std::get_if<std::shared_ptr<collection>>(&content))
        return *c;
    return nullptr;
}

item_pointer item::clone() const {
    auto copy = std::make_shared<item>(type, id);
    copy->created = created;
    for (const auto& [name, v] : values) {
        // A plain copy of the value would copy just the shared pointer, and both items would then
        // hold the same nested collection.
        if (auto nested = v.nested()) {
            auto& target = copy->values[name];
            target.mime = v.mime;
            auto fresh = std::make_shared<collection>();
            copy_items(*nested, *fresh);
            target.content = std::move(fresh);
        } else {
            copy->values.emplace(name, v);
        }
    }
    return copy;
}

item_pointer clone_item(const item& source) {
    return source.clone();
}

item_pointer find_item(const collection& items, const std::string& id) {
    for (const auto& i : items)
        if (i && i->id == id)
            return i;
    return nullptr;
}

item_pointer find_item_recursive(const collection& items, const std::string& id) {
    for (const auto& i : items) {
        if (!i)
            continue;
        if (i->id == id)
            return i;
        // An item's nested collections are searched before its next sibling, so a deep match in
        // the first item wins over a top-level match in the second.
        for (const auto& entry : i->values)
            if (auto nested = entry.second.nested())
                if (auto hit = find_item_recursive(*nested, id))
                    return hit;
    }
    return nullptr;
}

void latest_time(time& acc, const item::value& v) {
    // With `acc` at 10:00, a value created at 9:00 and modified at 11:00 moves it to 11:00, while
    // a value without times leaves it.
    const time& t = v.modified.is_not_a_date_time() ? v.created : v.modified;
    if (acc.is_not_a_date_time()) {
        acc = t;
        return;
    }
    if (!t.is_not_a_date_time() && t > acc)
        acc = t;
}

namespace {

// Erases every path value, at every depth, whose server path is in `names`.
void erase_paths(const collection& list, const std::set<std::string>& names) {
    for (const auto& it : list)
        for (auto value = it->values.begin(); value != it->values.end();) {
            const auto* p = std::get_if<item::value::path>(&value->second.content);
            if (p && names.count(p->path)) {
                // `erase` returns the iterator after the erased value, so the loop must not step
                // forward again or it would skip one.
                value = it->values.erase(value);
                continue;
            }
            if (const auto nested = value->second.nested())
                erase_paths(*nested, names);
            ++value;
        }
}

} // namespace

collection without_paths_of(const collection& list, const collection& kept) {
    std::set<std::string> names;
    all_paths(kept, [&names](const item::value::path& p) {
        names.insert(p.path);
        return true;
    });
    collection out;
    copy_items(list, out);
    erase_paths(out, names);
    return out;
}

} // namespace hicl
