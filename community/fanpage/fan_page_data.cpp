/*
 * Builds, orders and rewrites the item lists behind a fan page, holding no state between calls.
 * Read data is merged into the caller's lists, sorted there, and later filtered again into the
 * private and public lists to be written. A collection holds shared pointers, so a function that
 * changes an item changes it in each other list holding the same item; where that must not happen,
 * a new item is made first. Some steps depend on earlier ones: the page order takes the first item
 * of a user as the newest, and resolved values go to the first item with a matching id.
 */
#include "community/fanpage/fan_page_data.h"

#include "community/forum/forum_messages.h"
#include "core/itemtree/item_file.h"
#include "core/log/log.h"
#include "core/net/file_space.h"
#include "core/text/text_checks.h"
#include "core/text/time_text.h"
#include "core/text/unique_id.h"

#include <algorithm>
#include <memory>

namespace vqm::frame::fan_page {

namespace {

using forum_data::has_value;
using forum_data::text_of;

bool is_cover(const hicl::item& item) {
    return item.type == "front_cover" || item.type == "back_cover";
}

// Changes the items in place and descends through nested collections, so ids at every depth are
// replaced. Whatever refers to an old id from outside the list no longer matches afterwards.
void renew_ids(hicl::collection& list) {
    for (const auto& item : list) {
        item->id = new_unique_id();
        for (auto& [name, value] : item->values)
            if (const auto nested = value.nested())
                renew_ids(*nested);
    }
}

} // namespace

hicl::time item_time(const hicl::item& item) {
    return hicl::item::latest_time(item.values, item.created);
}

hicl::item_pointer find_entry(const hicl::collection& list, const std::string& key) {
    for (const auto& entry : list)
        if (has_value(*entry, "key") && text_of(*entry, "key") == key)
            return entry;
    return nullptr;
}

void merge_user_list(hicl::collection& list, const hicl::collection& read) {
    for (const auto& entry : read) {
        if (!has_value(*entry, "key"))
            continue;
        const std::string& key = text_of(*entry, "key");
        // A key names folders and files on the server: one that could leave
        // the book's folder of users is not followed.
        if (!is_safe_path_component(key)) {
            log_error_line("vqm::frame::book_community::on_read_users: unsafe key " + key,
                           product_prefix);
            continue;
        }
        // The search covers entries appended earlier in this loop too, so a key that occurs twice
        // in `read` is still listed once. The known entry keeps its other values, and an "info"
        // that is not nested does not replace the one it has.
        if (const auto known = find_entry(list, key)) {
            const auto info = entry->values.find("info");
            if (info != entry->values.end() && info->second.nested())
                known->values["info"] = info->second;
            continue;
        }
        list.push_back(entry);
    }
}

void order_by_modified(hicl::collection& list, const std::string& me) {
    // Three stable steps, the weakest criterion first. With `me` = "m" and undated keys c, m, a,
    // the key sort gives a, c, m, the partition gives m, a, c, and the time sort leaves that order
    // alone because all three tie.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return text_of(*a, "key") < text_of(*b, "key");
    });
    std::stable_partition(list.begin(), list.end(),
                          [&me](const auto& e) { return text_of(*e, "key") == me; });
    const auto modified = [](const hicl::item& e) {
        return has_value(e, "modified") ? parse_time(text_of(e, "modified")) : hicl::time();
    };
    std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) {
        const hicl::time ta = modified(*a);
        const hicl::time tb = modified(*b);
        // A special time stands for a missing date and goes last. Two special times must compare
        // false both ways, or the comparison would not be the strict ordering std::stable_sort
        // requires.
        if (ta.is_special() || tb.is_special())
            return !ta.is_special() && tb.is_special();
        return tb < ta;
    });
}

void order_page(hicl::collection& list, const users_map& users, const std::string& me) {
    const auto time_of = [&users](const hicl::item& entry) {
        const auto user = users.find(text_of(entry, "key"));
        if (user == users.end() || user->second.items.empty())
            return hicl::time();
        // Only the front item is looked at, so each user's items must already be ordered newest
        // first for this to be the user's latest time.
        return item_time(*user->second.items.front());
    };
    std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) {
        const bool a_me = text_of(*a, "key") == me;
        const bool b_me = text_of(*b, "key") == me;
        if (a_me || b_me)
            return a_me && !b_me;
        const hicl::time ta = time_of(*a);
        const hicl::time tb = time_of(*b);
        if (ta.is_special() || tb.is_special())
            return !ta.is_special() && tb.is_special();
        return tb < ta;
    });
}

void add_public_items(hicl::collection& items, const hicl::collection& read,
                      const std::string& key) {
    // The items of `read` are themselves changed and then shared with `items`. An "owner" already
    // present is kept, so an item made by someone else does not pass to `key`.
    for (const auto& item : read) {
        item->values.erase("using");
        if (!item->values.count("owner"))
            item->values["owner"] = hicl::item::value(key);
        items.push_back(item);
    }
}

// An erase shifts the indices, so the search starts over after each one; it ends because each
// further pass follows the loss of an item. For A, B, A with "using" only on the last, index 0 is
// erased and B, A remain: the survivor keeps its own place, not that of the removed one.
void remove_duplicates(hicl::collection& items) {
    for (bool again = true; again;) {
        again = false;
        for (std::size_t i = 0; i < items.size() && !again; ++i)
            for (std::size_t j = i + 1; j < items.size(); ++j) {
                if (items[j]->id != items[i]->id)
                    continue;
                const bool only_later_used =
                    items[j]->values.count("using") && !items[i]->values.count("using");
                items.erase(items.begin() + static_cast<std::ptrdiff_t>(only_later_used ? i : j));
                again = true;
                break;
            }
    }
}

hicl::collection snapshot_list(const hicl::collection& items) {
    hicl::collection out;
    for (const auto& item : items) {
        const auto snapshot = item->values.find("snapshot");
        if (!is_cover(*item) || snapshot == item->values.end())
            continue;
        // A separate item, so work on the snapshot list leaves the page's item alone. The id is
        // carried over because merge_resolved finds the way back by it.
        auto copy = std::make_shared<hicl::item>(item->type, item->id);
        copy->values["snapshot"] = snapshot->second;
        out.push_back(copy);
    }
    return out;
}

// Values the resolved item lacks stay as they were, and a resolved item without a counterpart is
// ignored. Only the first item with the id is filled.
void merge_resolved(hicl::collection& items, const hicl::collection& resolved) {
    for (const auto& r : resolved)
        for (const auto& item : items)
            if (item->id == r->id) {
                for (const auto& [name, value] : r->values)
                    item->values[name] = value;
                break;
            }
}

void order_newest_first(hicl::collection& items) {
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        const hicl::time ta = item_time(*a);
        const hicl::time tb = item_time(*b);
        if (ta.is_special() || tb.is_special())
            return !ta.is_special() && tb.is_special();
        return tb < ta;
    });
}

std::optional<found_item> find_owner_of(const users_map& users, const std::string& id) {
    for (const auto& [key, user] : users)
        for (const auto& item : user.items)
            if (item->id == id)
                return found_item{key, item};
    return std::nullopt;
}

std::vector<std::string> likers_of(const users_map& users, const hicl::item& item) {
    std::vector<std::string> out;
    const std::string& owner = text_of(item, "owner");
    for (const auto& [key, user] : users)
        for (const auto& like : user.likes)
            if (text_of(*like, "id") == item.id && text_of(*like, "owner") == owner) {
                out.push_back(key);
                // One match is enough: a user with several records for the same item is listed
                // once.
                break;
            }
    return out;
}

bool liked_by_me(const users_map& users, const std::string& me, const hicl::item& item) {
    const auto mine = users.find(me);
    if (mine == users.end())
        return false;
    for (const auto& like : mine->second.likes)
        if (has_value(*like, "id") && text_of(*like, "id") == item.id)
            return true;
    return false;
}

hicl::item_pointer my_like_for(const users_map& users, const std::string& me,
                               const std::string& id) {
    const auto mine = users.find(me);
    if (mine == users.end())
        return nullptr;
    // A record without "owner" is passed over, so this can return null for an id that liked_by_me,
    // which looks at the id alone, reports as liked.
    for (const auto& like : mine->second.likes)
        if (has_value(*like, "owner") && has_value(*like, "id") && text_of(*like, "id") == id)
            return like;
    return nullptr;
}

// The record has a unique id of its own; the liked item's id is in the value "id". Comparing
// `like->id` with an item's id would find nothing.
hicl::item_pointer new_like(const std::string& owner, const std::string& id, hicl::time now) {
    auto like = std::make_shared<hicl::item>("like", new_unique_id());
    like->created = now;
    like->values["owner"] = hicl::item::value(owner);
    like->values["id"] = hicl::item::value(id);
    return like;
}

void set_using(const std::string& id, hicl::collection& list) {
    const auto item = hicl::find_item(list, id);
    if (!item)
        return;
    // The loop also clears the chosen item, so its mark has to be set afterwards. Items that are
    // not covers do not displace one another.
    if (is_cover(*item))
        for (const auto& other : list)
            if (other->type == item->type)
                other->values.erase("using");
    // The mark is the presence of the value, tested with count(); its content is not read here.
    item->values["using"] = hicl::item::value();
}

const char* const copy_of_value = "copy_of";

// A copy is recognised by type, source id and owner together, so it must keep the source's
// "owner". A source without one has no recognisable copy.
hicl::item_pointer copy_of(const hicl::collection& mine, const hicl::item& source) {
    if (!has_value(source, "owner"))
        return nullptr;
    const std::string& owner = text_of(source, "owner");
    for (const auto& item : mine)
        if (item->type == source.type && has_value(*item, copy_of_value) &&
            text_of(*item, copy_of_value) == source.id && has_value(*item, "owner") &&
            text_of(*item, "owner") == owner)
            return item;
    return nullptr;
}

void new_paths_in(hicl::collection& list, const std::string& folder) {
    for (const auto& item : list)
        for (auto& [name, value] : item->values) {
            auto* p = std::get_if<hicl::item::value::path>(&value.content);
            if (!p)
                continue;
            const std::size_t slash = p->path.rfind('/');
            const std::size_t dot = p->path.rfind('.');
            // A dot counts only after the last slash: "a.b/pic" has no extension, while
            // "a/pic.png" keeps ".png".
            const bool has_extension =
                dot != std::string::npos && (slash == std::string::npos || dot > slash);
            // The name is appended directly, so `folder` must end with its separator. The local
            // path is left as it is, which lets move_proc upload the fetched file under the new
            // name.
            p->path = folder + new_unique_id() + (has_extension ? p->path.substr(dot) : "");
        }
}

void new_identity(hicl::collection& list) {
    renew_ids(list);
}

void new_nested_identity(hicl::collection& list) {
    for (const auto& item : list)
        for (auto& [name, value] : item->values)
            if (const auto nested = value.nested())
                renew_ids(*nested);
}

void set_access(hicl::collection& list, const std::string& access) {
    for (const auto& item : list)
        item->values["access"] = hicl::item::value(access);
}

// The result shares its items with `items`. A public item in use is in this list as well as in
// public_list, and only here does it carry "using".
hicl::collection private_list(const hicl::collection& items) {
    hicl::collection out;
    for (const auto& item : items)
        if (!has_value(*item, "access") || text_of(*item, "access") == "private" ||
            item->values.count("using"))
            out.push_back(item);
    return out;
}

hicl::collection public_list(const hicl::collection& items) {
    hicl::collection out;
    for (const auto& item : items)
        if (text_of(*item, "access") == "public") {
            // Erasing "using" from the item itself would also unmark it on the page, hence the
            // clone.
            auto copy = item->clone();
            copy->values.erase("using");
            out.push_back(copy);
        }
    return out;
}

bool paths_within(const hicl::collection& list, const std::string& folder) {
    return hicl::all_paths(list, [&folder](const hicl::item::value::path& p) {
        // The path must be longer than the folder, so the folder itself does not pass. The prefix
        // is compared as plain text: without a closing slash, "x/ab" would also admit "x/abc".
        return p.path.size() > folder.size() && p.path.compare(0, folder.size(), folder) == 0 &&
               tb::ft::is_file_path(p.path);
    });
}

bool all_fetched(const hicl::collection& list) {
    return hicl::all_paths(list,
                           [](const hicl::item::value::path& p) { return !p.local_path.empty(); });
}

} // namespace vqm::frame::fan_page
