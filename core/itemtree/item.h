// Generic item records and their collections.
//
// Notes, bookmarks, reading history, the library tree and other per-user and
// per-document records are collections of `hicl::item`: a type, an id, a
// creation time and named values. A value holds nothing, a text, a file path
// or a nested collection, so collections can form trees. Items are shared:
// one item may sit in several collections.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>

namespace hicl {

struct item;
using item_pointer = std::shared_ptr<item>;
// Items in a meaningful order; never holds an empty pointer.
using collection = std::vector<item_pointer>;
using time = boost::posix_time::ptime; // not-a-date-time when not set

struct item {
    struct value {
        struct path {
            std::string path;          // server path or name; the only part stored in files
            std::string local_path;    // local copy; memory only
            bool delete_local = false; // memory only
        };
        // 0 nothing, 1 text, 2 path, 3 nested collection (never empty)
        using content_type =
            std::variant<std::monostate, std::string, path, std::shared_ptr<collection>>;

        value() = default;
        // A value holding `text`, without MIME type or times.
        explicit value(std::string text) : content(std::move(text)) {}

        std::string mime;
        content_type content;
        time created;
        time modified;

        // The text of `v`; a shared empty text when `v` is null or holds no text.
        static const std::string& text(const value* v);
        static const std::string& text(const value& v) { return text(&v); }

        // The nested collection, or null.
        std::shared_ptr<collection> nested() const;
    };
    using values_type = std::map<std::string, value>;

    item() = default;
    item(std::string item_type, std::string item_id)
        : type(std::move(item_type)), id(std::move(item_id)) {}

    std::string type;
    std::string id;
    time created;
    values_type values;

    // A new item with the same type, id, time and values; nested collections
    // are cloned to any depth and share no item with this one.
    item_pointer clone() const;

    // The latest change time of the values in `range`, folded into `acc`.
    template <class Range> static time latest_time(const Range& range, time acc);
};

item_pointer clone_item(const item& source);

// Appends a clone of each item of [first, last) to `out`; returns `out`.
template <class It> collection& copy_items(It first, It last, collection& out) {
    for (; first != last; ++first)
        out.push_back(clone_item(**first));
    return out;
}
template <class Range> collection& copy_items(const Range& range, collection& out) {
    return copy_items(std::begin(range), std::end(range), out);
}

// The first top-level item whose id is `id`; null when none.
item_pointer find_item(const collection& items, const std::string& id);
// The first item whose id is `id`, nested collections included (depth first,
// pre-order); null when none.
item_pointer find_item_recursive(const collection& items, const std::string& id);

// Folds the change time of `v` (modified, else created) into `acc`: an unset
// accumulator takes it; a set one only a later set time.
void latest_time(time& acc, const item::value& v);

template <class Range> time item::latest_time(const Range& range, time acc) {
    for (const auto& entry : range)
        hicl::latest_time(acc, entry.second);
    return acc;
}

// Calls `f` on every path value of the items, at every depth, until it
// returns false; false when it did.
template <class F> bool all_paths(const collection& list, const F& f) {
    for (const auto& it : list)
        for (const auto& [name, value] : it->values) {
            if (const auto* p = std::get_if<item::value::path>(&value.content)) {
                if (!f(*p))
                    return false;
            } else if (const auto nested = value.nested()) {
                if (!all_paths(*nested, f))
                    return false;
            }
        }
    return true;
}

// A copy of `list` without the path values, at every depth, that name a
// server file a path value of `kept` names.
collection without_paths_of(const collection& list, const collection& kept);

} // namespace hicl
