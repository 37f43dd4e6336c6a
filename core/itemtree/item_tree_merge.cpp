/*
 * Merges two copies of an item tree by item id, finds what changed between two trees, and keeps
 * the log of removals in an item of the tree itself. For a merge, both sides are flattened into
 * pre-order indexes, one decision is made per id (the stored item, the held one or neither), and
 * the result is rebuilt from the top down out of new items. The decisions weigh the noted changes
 * and removals against the times of the items and of the log records. `tree_merge::run` fixes the
 * order of the steps, since the later ones read tables that the earlier ones fill.
 */
#include "core/itemtree/item_tree_merge.h"

#include "core/text/unique_id.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace hicl {

namespace {

// The largest index, which no vector here can reach; it means both "not found" and "at the top",
// depending on the field.
constexpr std::size_t none = static_cast<std::size_t>(-1);

// The items of a tree in pre-order, each with its place; the first item of
// each id stands for it (a later one of the same id is walked no further).
struct flat {
    struct node {
        item_pointer item;
        std::size_t parent = none; // none at the top
        std::string list;          // the parent's value holding it; empty at the top
        // False for a repeat of an id met earlier. Such a node is still in its parent's list, but
        // its `lists` stay empty and what it holds gets no nodes.
        bool first = false;
        // The item's nested lists, by value name, as node indices.
        std::vector<std::pair<std::string, std::vector<std::size_t>>> lists;
    };
    // Places are kept as indices because the nodes move when the vector grows. The nodes share
    // ownership of their items, which keeps the id views in `by_id` valid as long as no id is
    // altered.
    std::vector<node> nodes;
    std::vector<std::size_t> top;
    std::unordered_map<std::string_view, std::size_t> by_id;

    // Top-level items of type `skipped` are left out.
    explicit flat(const collection& items, const std::string& skipped = std::string());

    const std::vector<std::size_t>& children(std::size_t parent, const std::string& list) const {
        static const std::vector<std::size_t> empty;
        // A parent of `none` means the top level, whose list name is empty. A failed `find` must
        // not be passed on here with an empty name: it would get the top-level items.
        if (parent == none)
            return list.empty() ? top : empty;
        for (const auto& [name, members] : nodes[parent].lists)
            if (name == list)
                return members;
        return empty;
    }
    std::size_t find(std::string_view id) const {
        const auto at = by_id.find(id);
        return at == by_id.end() ? none : at->second;
    }
};

bool is_list(const item::value& v) {
    return std::holds_alternative<std::shared_ptr<collection>>(v.content);
}

flat::flat(const collection& items, const std::string& skipped) {
    struct frame {
        const collection* list;
        std::size_t parent;
        std::size_t next;
        std::size_t slot; // the parent's entry in `lists`
    };
    // An explicit stack: a deep tree read from a file costs no call depth.
    std::vector<frame> stack{{&items, none, 0, 0}};
    while (!stack.empty()) {
        // A copy, because `stack` grows further down and may move its frames.
        const frame f = stack.back();
        if (f.next == f.list->size()) {
            stack.pop_back();
            continue;
        }
        // Moved on before the item's own lists are pushed, so that the walk resumes at the next
        // sibling once they are done.
        ++stack.back().next;
        const item_pointer& it = (*f.list)[f.next];
        // The skipped type is left out at the top only; deeper down an item of that type is
        // indexed like the rest.
        if (!it || (f.parent == none && !skipped.empty() && it->type == skipped))
            continue;
        const std::size_t self = nodes.size();
        node n;
        n.item = it;
        n.parent = f.parent;
        if (f.parent != none)
            n.list = nodes[f.parent].lists[f.slot].first;
        n.first = by_id.emplace(it->id, self).second;
        nodes.push_back(std::move(n));
        (f.parent == none ? top : nodes[f.parent].lists[f.slot].second).push_back(self);
        if (!nodes[self].first)
            continue;
        std::vector<frame> subs;
        for (const auto& [name, v] : it->values)
            if (const auto nested = v.nested()) {
                // The frame names its target by node index and slot, since both `nodes` and
                // `lists` may move their elements as they grow. The collection it points at is
                // owned by the item.
                nodes[self].lists.push_back({name, {}});
                subs.push_back({nested.get(), self, 0, nodes[self].lists.size() - 1});
            }
        // The first list is walked first.
        stack.insert(stack.end(), subs.rbegin(), subs.rend());
    }
}

// The times of a value are not compared, so writing the same text again is no change. Two lists
// with the same mime count as equal here, but `same_own` skips lists before it calls this.
bool same_value(const item::value& a, const item::value& b) {
    if (a.mime != b.mime || a.content.index() != b.content.index())
        return false;
    if (const auto* text = std::get_if<std::string>(&a.content))
        return *text == std::get<std::string>(b.content);
    if (const auto* path = std::get_if<item::value::path>(&a.content))
        return path->path == std::get<item::value::path>(b.content).path;
    return true;
}

// Equal type, own time and values other than lists.
bool same_own(const item& a, const item& b) {
    if (a.type != b.type || a.created != b.created)
        return false;
    // Both walks skip lists and then compare name with name, so the two maps must give their names
    // in the same order. An item with values a, b and a list equals one with just a and b: a
    // change inside a list belongs to the inner item, not to this one.
    auto x = a.values.begin();
    auto y = b.values.begin();
    for (;;) {
        while (x != a.values.end() && is_list(x->second))
            ++x;
        while (y != b.values.end() && is_list(y->second))
            ++y;
        if (x == a.values.end() || y == b.values.end())
            return x == a.values.end() && y == b.values.end();
        if (x->first != y->first || !same_value(x->second, y->second))
            return false;
        ++x;
        ++y;
    }
}

const std::string* parent_id(const flat& f, const flat::node& n) {
    return n.parent == none ? nullptr : &f.nodes[n.parent].item->id;
}

// Compares the parent's id and the list name, not the position among siblings. Reordering a list
// is therefore no change of its items, while moving an item to another parent or list is one.
bool same_place(const flat& fa, const flat::node& a, const flat& fb, const flat::node& b) {
    const std::string* pa = parent_id(fa, a);
    const std::string* pb = parent_id(fb, b);
    if (!pa || !pb)
        return !pa && !pb;
    return *pa == *pb && a.list == b.list;
}

time change_time(const item& i) {
    return item::latest_time(i.values, i.created);
}

// A new item with `source`'s type, time and values, its lists new and
// empty, under the id `id`.
item_pointer shell_of(const item& source, const std::string& id) {
    auto out = std::make_shared<item>(source.type, id);
    out->created = source.created;
    for (const auto& [name, v] : source.values) {
        if (!is_list(v)) {
            out->values.emplace(name, v);
            continue;
        }
        // The value keeps its mime and times but gets a list of its own. Sharing the source's list
        // would write the merged members into the input tree when `fill` stores them.
        auto& target = out->values[name];
        target.mime = v.mime;
        target.created = v.created;
        target.modified = v.modified;
        target.content = std::make_shared<collection>();
    }
    return out;
}

// Gives the list the value itself holds, so that filling it fills the item. When the value has no
// list, a new one becomes its content.
std::shared_ptr<collection> list_of(item& i, const std::string& name) {
    auto& v = i.values[name];
    if (auto nested = v.nested())
        return nested;
    auto made = std::make_shared<collection>();
    v.content = made;
    return made;
}

// The log of removals: a value per record, named by its kind and what it
// names, its modification time the time of the removal.
const std::string removed_prefix = "removed:";
const std::string deleted_prefix = "deleted:";

// Position 0 is in range for a text shorter than the prefix as well; it just compares unequal.
bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A later time for `at` (an unset record takes any).
void note_later(std::unordered_map<std::string, time>& records, const std::string& key,
                const time& when) {
    // With 10:00 on record, 09:00 or an unset time changes nothing and 11:00 replaces it. The
    // order in which two logs are joined therefore does not matter for the times.
    auto [at, added] = records.emplace(key, when);
    if (!added && !when.is_not_a_date_time() &&
        (at->second.is_not_a_date_time() || when > at->second))
        at->second = when;
}

void read_log(const item& log, removal_records& out) {
    for (const auto& [name, v] : log.values) {
        // A record without a modification time counts by its creation time. The value "removed:n1"
        // gives the key "n1" among the items; names with neither prefix are passed over.
        const time when = v.modified.is_not_a_date_time() ? v.created : v.modified;
        if (starts_with(name, removed_prefix))
            note_later(out.items, name.substr(removed_prefix.size()), when);
        else if (starts_with(name, deleted_prefix))
            note_later(out.groups, name.substr(deleted_prefix.size()), when);
    }
}

// The newest `kept` records of `records` (by time, then by key), dropping
// those before `oldest` when it is set.
std::vector<std::pair<std::string, time>>
newest(const std::unordered_map<std::string, time>& records, const time& oldest, std::size_t kept) {
    // A record without a time is not dropped for its age, but it sorts last and so is the first to
    // go when there are more than `kept`.
    std::vector<std::pair<std::string, time>> out;
    for (const auto& record : records)
        if (oldest.is_not_a_date_time() || record.second.is_not_a_date_time() ||
            record.second >= oldest)
            out.push_back(record);
    // Set times come first, newest to oldest, then the unset ones; the key breaks ties so that the
    // order of the hash table does not show. Of 10:00, unset and 12:00 with `kept` 2, the records
    // of 12:00 and 10:00 stay.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) {
            if (a.second.is_not_a_date_time() || b.second.is_not_a_date_time())
                return b.second.is_not_a_date_time();
            return a.second > b.second;
        }
        return a.first < b.first;
    });
    if (out.size() > kept)
        out.resize(kept);
    return out;
}

void write_log(item& log, const removal_records& records, const time& oldest,
               const tree_rules& rules) {
    // Everything in the log is replaced, so `records` must already include what it held. The limit
    // applies to each kind by itself: with `records_kept` at 100 the log can hold 200 values.
    log.values.clear();
    const auto put = [&](const std::unordered_map<std::string, time>& of,
                         const std::string& prefix) {
        for (const auto& [key, when] : newest(of, oldest, rules.records_kept)) {
            item::value v{std::string()};
            v.modified = when;
            log.values.emplace(prefix + key, std::move(v));
        }
    };
    put(records.items, removed_prefix);
    put(records.groups, deleted_prefix);
}

// The tree's log item, made (and appended) when missing and `make` is set.
item_pointer log_of(collection& tree, const tree_rules& rules, bool make) {
    // The first log item is the one that gets written. The result is null only when there is none
    // and `make` is not set.
    for (const auto& i : tree)
        if (i->type == rules.removal_log)
            return i;
    if (!make)
        return nullptr;
    auto made = std::make_shared<item>(rules.removal_log, new_unique_id());
    tree.push_back(made);
    return made;
}

// `a` later than `b`, both set.
bool later_than(const time& a, const time& b) {
    return !a.is_not_a_date_time() && !b.is_not_a_date_time() && a > b;
}

// An unset time stands for "no record", so a record whose own time is unset reads the same as a
// missing one.
time record_of(const std::unordered_map<std::string, time>& records, std::string_view key) {
    const auto at = records.find(std::string(key));
    return at == records.end() ? time() : at->second;
}

struct tree_merge {
    const changes& made;
    const tree_rules& rules;
    const removal_records s_log;
    const removal_records h_log;
    // The log items are left out of both indexes: they are not merged by id but joined record by
    // record in `add_log`. The id views in the tables below point into the items held here or into
    // `made`, which must outlive the merge.
    const flat s;
    const flat h;

    // Held ids of the top-level items of a single type under the stored
    // item's id.
    std::unordered_map<std::string_view, const std::string*> alias;
    std::unordered_set<std::string_view> changed, removed;
    // Held nodes by the id they stand under.
    std::unordered_map<std::string_view, std::size_t> held_of;
    // Groups deleted on one side that the other side has not seen deleted.
    std::unordered_set<std::string> unseen_by_held, unseen_by_stored;

    // The version of an id that stands: `node` is an index into `h` when `held` is set and into
    // `s` otherwise, so neither field means anything without the other.
    struct choice {
        bool held = false;
        std::size_t node = none; // none: gone
    };
    std::unordered_map<std::string_view, choice> chosen;
    // Ids already placed in the result. An id goes in once, and what is chosen but missing here
    // after `fill` is an orphan.
    std::unordered_set<std::string_view> emitted;
    // The id of the stored side's log, else the held side's; empty: none.
    std::string log_id;

    tree_merge(const collection& stored, const collection& held_items, const changes& m,
               const tree_rules& r)
        : made(m), rules(r), s_log(removals_of(stored, r)), h_log(removals_of(held_items, r)),
          s(stored, r.removal_log), h(held_items, r.removal_log) {
        for (const collection* side : {&stored, &held_items})
            for (const auto& i : *side)
                if (log_id.empty() && !r.removal_log.empty() && i->type == r.removal_log)
                    log_id = i->id;
    }

    // The id that a held id stands under in the merge: the stored item's for an aliased one, else
    // the id itself. The view refers to `id` or to the stored item, so a temporary string must not
    // be passed.
    std::string_view canon(const std::string& id) const {
        const auto at = alias.find(id);
        return at == alias.end() ? std::string_view(id) : std::string_view(*at->second);
    }
    // The type counts at the top level only; a nested item of the same type is merged like the
    // others.
    bool single_top(const flat::node& n) const {
        return n.parent == none && std::find(rules.single_types.begin(), rules.single_types.end(),
                                             n.item->type) != rules.single_types.end();
    }
    // The group `i` belongs to; null when none.
    const std::string* group_of(const item& i) const {
        // Needs both the group type and a text as the unique value. A missing value, a path or a
        // list gives null; otherwise the pointer is into the item.
        if (rules.group_type.empty() || i.type != rules.group_type)
            return nullptr;
        const auto v = i.values.find(rules.unique_value);
        if (v == i.values.end() || !std::holds_alternative<std::string>(v->second.content))
            return nullptr;
        return &std::get<std::string>(v->second.content);
    }
    bool of_unseen_group(const item& i, const std::unordered_set<std::string>& unseen) const {
        const std::string* group = group_of(i);
        return group && unseen.count(*group);
    }

    void match_single_types() {
        // If the held tree has its item of the type under id h1 and the stored tree under s1, h1
        // is mapped to s1, and the two merge as versions of one item instead of both being kept.
        // The first top-level item of the type on each side is the one matched.
        for (const auto& type : rules.single_types) {
            const auto first_of = [&type](const flat& f) -> const std::string* {
                for (const std::size_t i : f.top)
                    if (f.nodes[i].item->type == type)
                        return &f.nodes[i].item->id;
                return nullptr;
            };
            const std::string* mine = first_of(h);
            const std::string* theirs = first_of(s);
            if (mine && theirs && *mine != *theirs)
                alias.emplace(*mine, theirs);
        }
    }

    void find_unseen_deletions() {
        const auto unseen = [](const removal_records& by, const removal_records& other,
                               std::unordered_set<std::string>& out) {
            // A deletion at 12:00 is unseen by a side whose log has no record of the group or one
            // from 11:00. If that side also has 12:00 it knows of the deletion, and what it holds
            // of the group is then judged like other items.
            for (const auto& [group, when] : by.groups) {
                const time seen = record_of(other.groups, group);
                if (seen.is_not_a_date_time() || later_than(when, seen))
                    out.insert(group);
            }
        };
        unseen(s_log, h_log, unseen_by_held);
        unseen(h_log, s_log, unseen_by_stored);
    }

    // Settles which version of an id stands; a second call for the same id does nothing. The order
    // of the tests matters: the deletion of a group comes before changes to its items, so even an
    // item changed here goes when only this side has it and has not seen the deletion.
    void decide(std::string_view id) {
        if (chosen.count(id))
            return;
        const std::size_t sn = s.find(id);
        const auto hit = held_of.find(id);
        const std::size_t hn = hit == held_of.end() ? none : hit->second;
        // A removal noted here does not take away a single-type item, which goes on to the later
        // tests. For other items the removal also stands when the log has no time for it, as
        // `later_than` is false for an unset time.
        const bool single =
            (sn != none && single_top(s.nodes[sn])) || (hn != none && single_top(h.nodes[hn]));
        const item* stored_item = sn != none ? s.nodes[sn].item.get() : nullptr;
        const item* held_item = hn != none ? h.nodes[hn].item.get() : nullptr;
        choice c;
        if (!stored_item && held_item && of_unseen_group(*held_item, unseen_by_held)) {
            // Of a group deleted elsewhere, and only here: it goes with it.
        } else if (!held_item && stored_item && of_unseen_group(*stored_item, unseen_by_stored)) {
            // Of a group deleted here, and only there.
        } else if (removed.count(id) && !single) {
            // Removed here: only a change made there after the removal
            // stands (ties go to the removal).
            if (stored_item && later_than(change_time(*stored_item), record_of(h_log.items, id)))
                c = {false, sn};
        } else if (changed.count(id) && held_item) {
            if (!stored_item) {
                // Not there: removed there, unless before this change.
                const time gone = record_of(s_log.items, id);
                // For a removal there at 10:00, a change here at 10:00 or before is lost with the
                // item, and one at 10:01 brings it back. Without a record of the removal the held
                // item is kept.
                const time mine = change_time(*held_item);
                const bool removed_later =
                    !gone.is_not_a_date_time() && (mine.is_not_a_date_time() || gone >= mine);
                if (!removed_later)
                    c = {true, hn};
            } else {
                // Both sides have the item: the later change stands, and equal times go to the
                // held one. A held item without a time gives way to a stored one that has a time.
                const time theirs = change_time(*stored_item);
                const time mine = change_time(*held_item);
                const bool stored_later =
                    !theirs.is_not_a_date_time() && (mine.is_not_a_date_time() || theirs > mine);
                c = stored_later ? choice{false, sn} : choice{true, hn};
            }
        } else if (stored_item) {
            c = {false, sn};
        } else if (single && held_item) {
            c = {true, hn};
        }
        // When no test chose a node, the choice is still `none` and the id is gone. That is the
        // case of an item held unchanged that the stored side no longer has.
        chosen.emplace(id, c);
    }

    // Fills the list `name` of `out` (the item of id `id`; null: the top)
    // from both sides' lists of that name.
    void gather(std::string_view id, const std::string& name, collection& into,
                std::vector<std::pair<item_pointer, choice>>& next) {
        // A view with null data stands for the top level. An item whose id is empty has a non-null
        // pointer, so the two are told apart by `data()` and not by `empty()`.
        const std::size_t sp = id.data() ? s.find(id) : none;
        const auto hp_at = id.data() ? held_of.find(id) : held_of.end();
        const std::size_t hp = hp_at == held_of.end() ? none : hp_at->second;
        const bool top = !id.data();
        // The stored order is the frame of the new list. It takes the items whose stored version
        // was chosen; one whose held version stands is placed below, where the held list has it.
        std::vector<std::size_t> base;
        std::unordered_set<std::string_view> in_base;
        // Without this test a parent missing on the stored side would pass `none` to `children`,
        // which means the top level there.
        if (top || sp != none)
            for (const std::size_t c : s.children(sp, name)) {
                const auto& n = s.nodes[c];
                const auto at = chosen.find(n.item->id);
                // The node is compared as well as the id, so an item lands only in the list where
                // its chosen version is, even when the two sides hold it in different places.
                if (n.first && at != chosen.end() && !at->second.held && at->second.node == c) {
                    base.push_back(c);
                    in_base.insert(n.item->id);
                }
            }
        // Items placed here follow the item that precedes them here (the
        // last of the stored items seen here is the anchor at the end).
        std::unordered_map<std::string_view, std::vector<std::size_t>> followers;
        // For a frame of A, B, the held list X, A, Y files X under the empty view and Y under A,
        // which gives X, A, Y, B. The held list X alone meets no anchor and gives A, B, X.
        std::string_view anchor;
        if (top || hp != none)
            for (const std::size_t c : h.children(hp, name)) {
                const auto& n = h.nodes[c];
                const std::string_view cid = canon(n.item->id);
                if (in_base.count(cid)) {
                    anchor = cid;
                    continue;
                }
                const auto at = chosen.find(cid);
                if (n.first && at != chosen.end() && at->second.held && at->second.node == c)
                    followers[anchor].push_back(c);
            }
        const auto put = [&](const flat& f, std::size_t c, bool held) {
            const std::string_view cid = held ? canon(f.nodes[c].item->id) : f.nodes[c].item->id;
            // Marks the id as placed before its shell is made. The shell also goes to `next`,
            // because its lists are still empty and `fill` has to visit it.
            if (!emitted.insert(cid).second)
                return;
            auto made_item = shell_of(*f.nodes[c].item, std::string(cid));
            into.push_back(made_item);
            next.push_back({made_item, choice{held, c}});
        };
        const auto put_followers = [&](std::string_view after) {
            const auto at = followers.find(after);
            if (at != followers.end())
                for (const std::size_t c : at->second)
                    put(h, c, true);
        };
        // Before the first stored item when one follows them here; after
        // the last when this side holds none of the stored items.
        const bool ahead = !anchor.empty() || anchor.data();
        if (ahead)
            put_followers(std::string_view());
        for (const std::size_t c : base) {
            put(s, c, false);
            put_followers(s.nodes[c].item->id);
        }
        if (!ahead)
            put_followers(std::string_view());
    }

    // The names of the lists of the item of `id` on either side.
    std::vector<std::string> list_names(std::string_view id) const {
        // Both sides are asked whichever version was chosen: an item taken from one side may still
        // have to hold members that the other side added. The names of the stored side come first.
        std::vector<std::string> names;
        const auto add = [&names](const flat& f, std::size_t n) {
            if (n == none)
                return;
            for (const auto& [name, members] : f.nodes[n].lists)
                if (std::find(names.begin(), names.end(), name) == names.end())
                    names.push_back(name);
        };
        add(s, s.find(id));
        const auto hit = held_of.find(id);
        add(h, hit == held_of.end() ? none : hit->second);
        return names;
    }

    // Fills the lists of the items in `next`, and of theirs, breadth first.
    void fill(std::vector<std::pair<item_pointer, choice>> next) {
        // The shells `gather` makes in one round are the work of the next. The loop ends because
        // an id gets a shell only once.
        while (!next.empty()) {
            std::vector<std::pair<item_pointer, choice>> after;
            for (const auto& [made_item, c] : next)
                for (const auto& name : list_names(made_item->id)) {
                    collection members;
                    gather(made_item->id, name, members, after);
                    // A list that only the other side has adds no value to the item when nothing
                    // ended up in it.
                    if (!members.empty() || made_item->values.count(name))
                        *list_of(*made_item, name) = std::move(members);
                }
            next = std::move(after);
        }
    }

    collection run(tree_merge_report* report) {
        // The aliases come first, because `canon` makes the keys of the tables below. All ids are
        // decided before `gather` runs, since placing one list already needs the choices for the
        // items of both sides.
        match_single_types();
        find_unseen_deletions();
        for (const auto& id : made.changed)
            changed.insert(canon(id));
        for (const auto& id : made.removed)
            removed.insert(canon(id));
        // Two held ids can come to stand under one id through an alias; `emplace` keeps the first
        // in pre-order.
        for (std::size_t i = 0; i < h.nodes.size(); ++i)
            if (h.nodes[i].first)
                held_of.emplace(canon(h.nodes[i].item->id), i);
        // This settles the ids the stored side has, including those that both have. The loop over
        // the held nodes then adds only the ids found on that side alone.
        for (const auto& n : s.nodes)
            if (n.first)
                decide(n.item->id);
        for (const auto& n : h.nodes)
            if (n.first)
                decide(canon(n.item->id));

        collection out;
        std::vector<std::pair<item_pointer, choice>> next;
        gather(std::string_view(), std::string(), out, next);
        fill(std::move(next));
        // Orphans are known only after everything reachable from the top is placed. Equal unique
        // values are looked for afterwards, so that the lists which took in orphans are checked
        // too.
        place_orphans(out);
        if (!rules.unique_value.empty())
            keep_unique(out);
        if (report)
            report_deletions(out, *report);
        add_log(out);
        return out;
    }

    // Items kept whose list went with a removed item: those of a type with
    // an orphan list go to that list of the home item, with what they hold
    // (an ancestor rescued takes its descendants along); the others go with
    // their list.
    void place_orphans(collection& out) {
        if (rules.orphan_lists.empty())
            return;
        item_pointer home;
        // The home is looked up in the result, not in either input. Without one, the orphans go
        // with their list.
        for (const auto& i : out)
            if (i->type == rules.orphan_home) {
                home = i;
                break;
            }
        if (!home)
            return;
        const auto list_for = [this](const std::string& type) -> const std::string* {
            for (const auto& [orphan_type, list] : rules.orphan_lists)
                if (orphan_type == type)
                    return &list;
            return nullptr;
        };
        const auto rescue = [&](const flat& f, bool held) {
            // In pre-order an ancestor comes before what it holds, so the items `fill` took along
            // with a rescued one are already marked when the loop gets to them. For example, a
            // note changed here in a folder removed there has a choice but no place, and is put in
            // the home's list for notes.
            for (std::size_t i = 0; i < f.nodes.size(); ++i) {
                const auto& n = f.nodes[i];
                const std::string* list = n.first ? list_for(n.item->type) : nullptr;
                if (!list)
                    continue;
                const std::string_view id = held ? canon(n.item->id) : n.item->id;
                const auto at = chosen.find(id);
                // The insertion is the last test, so that an id is marked as placed only when its
                // item is about to be placed.
                if (at == chosen.end() || at->second.held != held || at->second.node != i ||
                    !emitted.insert(id).second)
                    continue;
                auto made_item = shell_of(*n.item, std::string(id));
                list_of(*home, *list)->push_back(made_item);
                fill({{made_item, at->second}});
            }
        };
        rescue(s, false);
        rescue(h, true);
    }

    // Within each list, the first item of each text of the unique value.
    void keep_unique(collection& top) const {
        // Nested lists are queued after the repeats are erased, from the items that stay, so a
        // dropped item's lists are not visited.
        std::vector<collection*> lists{&top};
        while (!lists.empty()) {
            collection& list = *lists.back();
            lists.pop_back();
            std::unordered_set<std::string> seen;
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [&](const item_pointer& i) {
                                          // Items without the value, or with an empty text, are
                                          // not compared with each other and stay.
                                          const auto v = i->values.find(rules.unique_value);
                                          if (v == i->values.end())
                                              return false;
                                          const std::string& text = item::value::text(v->second);
                                          return !text.empty() && !seen.insert(text).second;
                                      }),
                       list.end());
            for (const auto& i : list)
                for (auto& [name, v] : i->values)
                    if (const auto nested = v.nested())
                        lists.push_back(nested.get());
        }
    }

    // The groups the held side listed, deleted elsewhere unseen, of which
    // the result holds nothing.
    void report_deletions(const collection& out, tree_merge_report& report) const {
        if (unseen_by_held.empty())
            return;
        std::unordered_set<std::string> left;
        // The result is indexed afresh, because `s` and `h` describe the inputs. A group with even
        // one group item left in the result is not reported.
        const flat result(out);
        for (const auto& n : result.nodes)
            if (const std::string* group = group_of(*n.item))
                left.insert(*group);
        std::unordered_set<std::string> told;
        for (const auto& n : h.nodes) {
            // A group held several times is told once, with the first of its items in pre-order.
            const std::string* group = group_of(*n.item);
            if (!group || !unseen_by_held.count(*group) || left.count(*group) ||
                !told.insert(*group).second)
                continue;
            report.deleted_elsewhere.push_back({*group, record_of(s_log.groups, *group), n.item});
        }
    }

    // Both sides' logs in one, at the end of the result: a removal record
    // of an item the result holds (changed after its removal) goes.
    void add_log(collection& out) const {
        if (rules.removal_log.empty())
            return;
        removal_records all = s_log;
        for (const auto& [id, when] : h_log.items)
            note_later(all.items, id, when);
        for (const auto& [group, when] : h_log.groups)
            note_later(all.groups, group, when);
        // An item removed here at 10:00 and changed there at 10:05 is back in the result, so its
        // removal record is dropped. `erase` gives the next iterator, as the erased one can no
        // longer be advanced.
        for (auto it = all.items.begin(); it != all.items.end();)
            it = emitted.count(it->first) ? all.items.erase(it) : std::next(it);
        if (all.items.empty() && all.groups.empty())
            return;
        auto log =
            std::make_shared<item>(rules.removal_log, log_id.empty() ? new_unique_id() : log_id);
        // The unset time means no age limit, so only the number of records is cut.
        write_log(*log, all, time(), rules);
        out.push_back(log);
    }
};

} // namespace

collection merged_tree_by_id(const collection& stored, const collection& held, const changes& made,
                             const tree_rules& rules, tree_merge_report* report) {
    return tree_merge(stored, held, made, rules).run(report);
}

changes tree_changes(const collection& before, const collection& after, const time& stamp,
                     const tree_rules& rules) {
    const flat b(before, rules.removal_log);
    const flat a(after, rules.removal_log);
    changes out;
    for (const auto& n : a.nodes) {
        if (!n.first)
            continue;
        // The id is looked up in the whole earlier tree, so an item that moved is a change and not
        // a removal and an addition.
        const std::size_t was = b.find(n.item->id);
        if (was != none && same_own(*b.nodes[was].item, *n.item) &&
            same_place(b, b.nodes[was], a, n))
            continue;
        out.change(n.item->id);
        // The stamp goes into each value of the item that is not a list, not only those that
        // differ. It is written through the shared pointers, so the items of `after` themselves
        // get the new times.
        if (!stamp.is_not_a_date_time())
            for (auto& [name, v] : n.item->values)
                if (!is_list(v))
                    v.modified = stamp;
    }
    for (const auto& n : b.nodes)
        if (n.first && a.find(n.item->id) == none)
            out.remove(n.item->id);
    return out;
}

changes all_tree_ids(const collection& items, const tree_rules& rules) {
    // With each id noted as changed, a held item competes by time with the stored one, and an item
    // missing there is kept unless the stored side's log speaks against it.
    const flat f(items, rules.removal_log);
    changes out;
    for (const auto& n : f.nodes)
        if (n.first)
            out.change(n.item->id);
    return out;
}

removal_records removals_of(const collection& tree, const tree_rules& rules) {
    removal_records out;
    if (rules.removal_log.empty())
        return out;
    // Reads each log item at the top level; for a key recorded more than once, the later time is
    // kept.
    for (const auto& i : tree)
        if (i->type == rules.removal_log)
            read_log(*i, out);
    return out;
}

void note_removals(collection& tree, const changes& made, const time& when, const time& oldest,
                   const tree_rules& rules) {
    if (rules.removal_log.empty())
        return;
    removal_records records = removals_of(tree, rules);
    for (const auto& id : made.removed)
        note_later(records.items, id, when);
    // A log is made only when there is something to record. One that exists is written again even
    // without new removals, which drops the records older than `oldest`.
    const item_pointer log = log_of(tree, rules, !records.items.empty() || !records.groups.empty());
    if (log)
        write_log(*log, records, oldest, rules);
}

void note_deletion(collection& tree, const std::string& group, const time& when,
                   const tree_rules& rules) {
    if (rules.removal_log.empty())
        return;
    removal_records records = removals_of(tree, rules);
    note_later(records.groups, group, when);
    // Since `make` is set, `log_of` gives an item here in any case. No age limit applies, as the
    // time passed is unset.
    write_log(*log_of(tree, rules, true), records, time(), rules);
}

} // namespace hicl
