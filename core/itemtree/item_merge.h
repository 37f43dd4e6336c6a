// Merging two versions of one list of items by item id.
//
// Notes and bookmarks are lists that one user changes on several computers,
// each working on the copy it read last. A copy changed here is merged into
// the version stored meanwhile by id, not taken whole over it: the stored
// items are kept unless this side removed them or changed them (then its
// own version stands), the items this side added come at the end, and an
// item this side holds unchanged but the stored version no longer has was
// removed elsewhere and stays removed. What "changed here" means is told by
// `changes`: the ids of the items added or changed, and of those removed,
// since the copy was read.
#pragma once

#include "core/itemtree/item.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace hicl {

// An id is in at most one of the two lists, once. Change the lists through
// the members below: they keep an index by id so that noting a change costs
// the same however many are noted.
struct changes {
    std::vector<std::string> changed; // added or changed, in the order made
    std::vector<std::string> removed;
    bool empty() const { return changed.empty() && removed.empty(); }
    // Notes a change of `id`; the later of a change and a removal of one
    // id stands.
    void change(const std::string& id);
    void remove(const std::string& id);
    // Takes in the changes of `later`, made after these.
    void add(const changes& later);

private:
    enum class kind : unsigned char { changed, removed };
    // Notes `id` as `k` in the index and its list without taking it out of
    // the other list; true when it was in the other list, which then still
    // holds it. The index must be in step with the lists before.
    bool note_(const std::string& id, kind k);
    // Takes out of both lists the ids the index says are in the other.
    void drop_moved_();
    // Builds the index of the lists again when it is out of step with them.
    void index_of_lists_();
    std::unordered_map<std::string, kind> index_;
};

// `stored` with the changes of `held` (the copy changed here): changed items
// replace the stored ones of their id, or come at the end in the order
// held; removed ones go; the rest is as stored.
collection merged_by_id(const collection& stored, const collection& held, const changes& made);

// The changes as an item list (an item of type "changed" or "removed" with
// the id of each), and back. `from_text` is false, `out` untouched, for a
// text that is no item list.
std::string to_text(const changes& made);
[[nodiscard]] bool from_text(const std::string& text, changes& out);

} // namespace hicl
