#include "core/itemtree/item_merge.h"

#include "core/itemtree/item_file.h"

#include <algorithm>
#include <sstream>

namespace hicl {

namespace {

bool contains_(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void erase_(std::vector<std::string>& ids, const std::string& id) {
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
}

const char* const changed_type = "changed";
const char* const removed_type = "removed";

} // namespace

void changes::change(const std::string& id) {
    erase_(removed, id);
    if (!contains_(changed, id))
        changed.push_back(id);
}

void changes::remove(const std::string& id) {
    erase_(changed, id);
    if (!contains_(removed, id))
        removed.push_back(id);
}

void changes::add(const changes& later) {
    for (const auto& id : later.removed)
        remove(id);
    for (const auto& id : later.changed)
        change(id);
}

collection merged_by_id(const collection& stored, const collection& held, const changes& made) {
    collection out;
    for (const auto& item : stored) {
        if (contains_(made.removed, item->id))
            continue;
        if (contains_(made.changed, item->id))
            if (auto mine = find_item(held, item->id)) {
                out.push_back(mine);
                continue;
            }
        out.push_back(item);
    }
    for (const auto& item : held)
        if (contains_(made.changed, item->id) && !find_item(out, item->id))
            out.push_back(item);
    return out;
}

std::string to_text(const changes& made) {
    collection entries;
    for (const auto& id : made.changed)
        entries.push_back(std::make_shared<item>(changed_type, id));
    for (const auto& id : made.removed)
        entries.push_back(std::make_shared<item>(removed_type, id));
    std::ostringstream text;
    write(entries, text);
    return text.str();
}

bool from_text(const std::string& text, changes& out) {
    collection entries;
    std::istringstream in(text);
    if (!read(entries, in))
        return false;
    changes read_in;
    for (const auto& entry : entries) {
        if (entry->type == changed_type)
            read_in.change(entry->id);
        else if (entry->type == removed_type)
            read_in.remove(entry->id);
    }
    out = std::move(read_in);
    return true;
}

} // namespace hicl
