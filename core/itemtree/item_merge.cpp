#include "core/itemtree/item_merge.h"

#include "core/itemtree/item_file.h"

#include <algorithm>
#include <sstream>
#include <string_view>
#include <unordered_set>

namespace hicl {

namespace {

const char* const changed_type = "changed";
const char* const removed_type = "removed";

} // namespace

void changes::index_of_lists_() {
    // Each id is in one list once, so an index in step has one entry for
    // each: lists changed by other means than these members show in the
    // count, and the index is built again from them.
    if (index_.size() != changed.size() + removed.size()) {
        index_.clear();
        for (const auto& id : changed)
            index_[id] = kind::changed;
        for (const auto& id : removed)
            index_[id] = kind::removed;
    }
}

bool changes::note_(const std::string& id, kind k) {
    const auto [at, added] = index_.emplace(id, k);
    if (!added && at->second == k)
        return false;
    at->second = k;
    (k == kind::changed ? changed : removed).push_back(id);
    return !added;
}

void changes::drop_moved_() {
    const auto keep = [this](std::vector<std::string>& ids, kind k) {
        ids.erase(std::remove_if(ids.begin(), ids.end(),
                                 [&](const std::string& id) { return index_.at(id) != k; }),
                  ids.end());
    };
    keep(changed, kind::changed);
    keep(removed, kind::removed);
}

void changes::change(const std::string& id) {
    index_of_lists_();
    if (note_(id, kind::changed))
        removed.erase(std::remove(removed.begin(), removed.end(), id), removed.end());
}

void changes::remove(const std::string& id) {
    index_of_lists_();
    if (note_(id, kind::removed))
        changed.erase(std::remove(changed.begin(), changed.end(), id), changed.end());
}

void changes::add(const changes& later) {
    if (&later == this)
        return;
    // The ids that move from one list to the other are taken out of the
    // list they leave in one pass at the end.
    index_of_lists_();
    bool moved = false;
    for (const auto& id : later.removed)
        moved = note_(id, kind::removed) || moved;
    for (const auto& id : later.changed)
        moved = note_(id, kind::changed) || moved;
    if (moved)
        drop_moved_();
}

collection merged_by_id(const collection& stored, const collection& held, const changes& made) {
    // One pass over each list: ids looked up in hash tables (of views of
    // the ids, which outlive the call), the first held item of an id
    // standing for it.
    using id_set = std::unordered_set<std::string_view>;
    const id_set changed(made.changed.begin(), made.changed.end());
    const id_set removed(made.removed.begin(), made.removed.end());
    std::unordered_map<std::string_view, const item_pointer*> mine;
    mine.reserve(changed.size());
    for (const auto& item : held)
        if (changed.count(item->id))
            mine.emplace(item->id, &item);
    collection out;
    out.reserve(stored.size() + mine.size());
    id_set taken;
    taken.reserve(stored.size() + mine.size());
    for (const auto& item : stored) {
        if (removed.count(item->id))
            continue;
        const auto m = mine.find(item->id);
        out.push_back(m != mine.end() ? *m->second : item);
        taken.insert(item->id);
    }
    for (const auto& item : held)
        if (changed.count(item->id) && taken.insert(item->id).second)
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
