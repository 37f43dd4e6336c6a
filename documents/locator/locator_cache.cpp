// The locator's tables against the user's pagination cache: loading them,
// and writing every change through.
#include "documents/locator/locator.h"

#include "core/log/log.h"
#include "documents/book/book.h"
#include "documents/book/host.h"

#include <algorithm>
#include <exception>

namespace vqm::doc {

namespace {

// Keeps the in-memory tables in step with the user's stored page counts. The constructor turns the
// stored rows into tables, and recording a whole count changes the table first and then writes the
// row. The store is asked for afresh on each use through `cache_`; when that gives null, the
// tables work in memory alone. Rows are keyed by the style's string form and the volume, while the
// tables hold the style as a number.
user_store::page_key key_(std::int32_t style, std::int32_t volume) {
    return {book::page_style_to_string(book::page_style(style)), volume};
}

} // namespace

locator::locator(book& served) : doc(served) {
    user_store* manager = cache_();
    if (!manager)
        return;
    // Stays empty when loading fails, so the locator starts without tables and fills them as
    // counts come in.
    std::vector<user_store::pagination_table> groups;
    cache_call_("vqm::doc::locator::locator",
                [&] { groups = manager->load_pagination(doc.docid); });
    for (const auto& rows : groups)
        add_loaded_table(rows);
}

locator::~locator() = default;

void locator::add_loaded_table(const user_store::pagination_table& rows) {
    tables.push_back({static_cast<std::int32_t>(book::page_style_from_string(rows.style)),
                      rows.volume,
                      rows.items,
                      {}});
}

user_store* locator::cache_() const {
    return doc.central ? doc.central->store() : nullptr;
}

void locator::cache_call_(const char* where, const std::function<void()>& call) const {
    // A pagination cache that cannot be read or written costs the stored
    // counts, never the reading session: the error stays here.
    try {
        call();
    } catch (const std::exception& e) {
        log_line line(product_prefix);
        line << where << ": " << e.what();
        line.flush_error();
    }
}

void locator::set_item_pages(std::int32_t style, std::int32_t volume, const std::string& item_id,
                             const user_store::page_info& pages) {
    auto t = std::find_if(tables.begin(), tables.end(), [&](const pagination_table& x) {
        return x.style == style && x.volume == volume;
    });
    if (t == tables.end())
        t = tables.insert(tables.end(), pagination_table{style, volume, {}, {}});
    // Within one table a whole count only grows; it replaces a partial one
    // whatever that says.
    const auto found = t->items.find(item_id);
    // With a whole 12 stored, 10 or 12 changes nothing and 15 is stored. With a partial 12 stored,
    // a whole 10 still takes its place.
    if (found != t->items.end() && t->partial.count(item_id) == 0 &&
        found->second.pagenum >= pages.pagenum)
        return;
    t->items[item_id] = pages;
    // `partial` must hold only ids that are in `items`, and none that is counted whole, or
    // `whole_items` subtracts too much.
    t->partial.erase(item_id);
    store_item_row(style, volume, item_id, pages);
}

void locator::set_partial_item_pages(std::int32_t style, std::int32_t volume,
                                     const std::string& item_id,
                                     const user_store::page_info& pages) {
    // Checked before the lookup, so a count without pages does not leave an empty table behind.
    if (pages.pagenum < 1)
        return;
    auto t = std::find_if(tables.begin(), tables.end(), [&](const pagination_table& x) {
        return x.style == style && x.volume == volume;
    });
    if (t == tables.end())
        t = tables.insert(tables.end(), pagination_table{style, volume, {}, {}});
    const auto found = t->items.find(item_id);
    if (found != t->items.end() &&
        (t->partial.count(item_id) == 0 || found->second.pagenum >= pages.pagenum))
        return;
    // Not written to the cache: a cached row is read back as a whole count.
    t->items[item_id] = pages;
    t->partial.insert(item_id);
}

void locator::replace_pagination(std::int32_t style, std::int32_t volume,
                                 const std::map<std::string, user_store::page_info>& items) {
    const auto same_key = [&](const pagination_table& x) {
        return x.style == style && x.volume == volume;
    };
    // Erasing invalidates the iterator, so the search starts over; it runs until no table of this
    // key is left. `items` must not belong to a table erased here, as it is read afterwards.
    for (auto t = std::find_if(tables.begin(), tables.end(), same_key); t != tables.end();
         t = std::find_if(tables.begin(), tables.end(), same_key)) {
        if (user_store* manager = cache_())
            manager->delete_page_style(doc.docid, key_(style, volume));
        tables.erase(t);
    }
    // The new table goes to the end, behind the others in the lookup order, and all its counts are
    // taken as whole.
    tables.push_back({style, volume, items, {}});
    if (user_store* manager = cache_())
        cache_call_("vqm::doc::locator::replace_pagination",
                    [&] { manager->store_pages(doc.docid, key_(style, volume), items); });
}

void locator::remove_item(const std::string& item_id) {
    if (user_store* manager = cache_())
        manager->delete_page_item(doc.docid, item_id);
    for (auto& t : tables) {
        // Both erasures go together to keep `partial` within `items`; a table left without items
        // stays in the list.
        t.items.erase(item_id);
        t.partial.erase(item_id);
    }
}

void locator::store_item_row(std::int32_t style, std::int32_t volume, const std::string& item_id,
                             const user_store::page_info& pages) {
    user_store* manager = cache_();
    if (!manager)
        return;
    cache_call_("vqm::doc::locator::store_item_row",
                [&] { manager->store_page(item_id, doc.docid, key_(style, volume), pages); });
}

} // namespace vqm::doc
