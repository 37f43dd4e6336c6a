// The locator's tables, counts and page numbers.
#include "documents/locator/locator.h"

#include "core/log/log.h"
#include "documents/book/book.h"
#include "documents/book/host.h"
#include "documents/locator/position.h"

#include <cmath>
#include <memory>
#include <unordered_set>

namespace vqm::doc {

// Turns reading positions into page numbers and totals by adding up stored item counts in spine
// order. Each lookup settles on one table, and `rescale_count` converts what it holds to the
// volume asked for. Page numbers may draw on a different table for each item, while the book total
// insists on a single one. A missing count ends a sum with -1 instead of a number that is too low.
std::int32_t rescale_count(std::int32_t n, std::int32_t from, std::int32_t to) {
    // Equal volumes must return early, since the formula is not an identity: n = 10 would give 9.5
    // and come out as 9. A `to` of 0 would divide by zero.
    if (from == to || to == 0)
        return n;
    // The 0-based page index is scaled and rounded, so a count comes out as
    // the number of its last page in the new volume: one page short of a
    // plain proportion. Stored bookmarks and the reading view's page
    // numbers rely on this rule, so it stays as it is.
    const long double scaled =
        static_cast<long double>(n - 1) * from / static_cast<long double>(to) + 0.5L;
    const auto result = static_cast<std::int32_t>(std::trunc(scaled));
    return result == 0 ? 1 : result;
}

bool locator::is_paged_(const doc::package::itemref& entry) const {
    return entry.linear && doc.package.find_item(entry.idref) != nullptr;
}

// The set is held by a shared pointer, so copies of the returned function share it and it outlives
// this call. It is a snapshot: ids added to the manifest later are not seen.
std::function<bool(const doc::package::itemref&)> locator::paged_test_() const {
    auto ids = std::make_shared<std::unordered_set<std::string>>();
    for (const auto& item : doc.package.manifest)
        ids->insert(item.id);
    return [ids](const doc::package::itemref& entry) {
        return entry.linear && ids->count(entry.idref) > 0;
    };
}

std::vector<std::string> locator::linear_items_() const {
    const auto paged = paged_test_();
    std::vector<std::string> ids;
    for (const auto& entry : doc.package.spine)
        if (paged(entry))
            ids.push_back(entry.idref);
    return ids;
}

std::optional<std::string> locator::item_title_(const std::string& id) const {
    if (const auto* item = doc.package.find_item(id))
        return item->title;
    return std::nullopt;
}

const locator::pagination_table*
locator::find_in_passes_(std::int32_t style, std::int32_t volume,
                         const std::function<bool(const pagination_table&)>& fits) const {
    // A matching volume outranks a matching style, and its count needs no rescaling. Asked for
    // style 1, volume 1000, with tables (1, 2000) and (2, 1000) both fitting, the second pass
    // picks (2, 1000) even if it was added later.
    const std::function<bool(const pagination_table&)> passes[] = {
        [&](const pagination_table& t) { return t.style == style && t.volume == volume; },
        [&](const pagination_table& t) { return t.volume == volume; },
        [&](const pagination_table& t) { return t.style == style; },
        [](const pagination_table&) { return true; },
    };
    for (const auto& pass : passes)
        for (const auto& t : tables)
            if (pass(t) && fits(t))
                return &t;
    return nullptr;
}

const locator::pagination_table* locator::find_table(std::int32_t style, std::int32_t volume,
                                                     const std::string& item_id) const {
    return find_in_passes_(style, volume, [&item_id](const pagination_table& t) {
        return t.items.count(item_id) > 0;
    });
}

const locator::pagination_table* locator::find_count_table(std::int32_t style, std::int32_t volume,
                                                           std::size_t n) const {
    // This compares a number, not ids: items outside the linear spine count as well, so the caller
    // still has to check that each item it needs is there.
    return find_in_passes_(style, volume,
                           [n](const pagination_table& t) { return t.whole_items() >= n; });
}

std::int32_t locator::get_item_page_count(std::int32_t style, std::int32_t volume,
                                          const std::string& item_id, std::int32_t* used_volume,
                                          bool* partial) const {
    const pagination_table* t = find_table(style, volume, item_id);
    if (!t)
        return -1;
    if (used_volume)
        *used_volume = t->volume;
    if (partial)
        *partial = t->partial.count(item_id) > 0;
    return rescale_count(t->items.at(item_id).pagenum, t->volume, volume);
}

std::int32_t locator::get_item_page_clamped(std::int32_t style, std::int32_t volume,
                                            const std::string& item_id, std::int32_t n,
                                            std::int32_t* used_volume) const {
    std::int32_t table_volume = 0;
    const std::int32_t count = get_item_page_count(style, volume, item_id, &table_volume);
    if (count == -1)
        return -1;
    if (used_volume)
        *used_volume = table_volume;
    // `n` is read as a page of the table's volume and rescaled like the count, so both sides of
    // the comparison are in `volume`.
    return std::min(count, rescale_count(n, table_volume, volume));
}

std::int32_t locator::get_page_number(const position& p, bool* estimated) const {
    if (estimated)
        *estimated = false;
    std::int32_t sum = 0;
    for (const auto& id : linear_items_()) {
        std::int32_t table_volume = 0;
        bool partial = false;
        const bool here = id == p.item_id;
        std::int32_t count = get_item_page_count(p.style, p.volume, id, &table_volume, &partial);
        if (count == -1)
            return -1;
        if (here) // the position's page, no further than the item's last
            count = std::min(count, rescale_count(p.page + 1, table_volume, p.volume));
        // Once set, the flag stays set for the items that follow.
        if ((table_volume != p.volume || partial) && estimated)
            *estimated = true;
        // Exact counts of 10 and 8, with the position on page index 2 of the second item, give 10
        // + min(8, 3) = 13.
        sum += count;
        if (here)
            break;
    }
    return sum;
}

std::int32_t locator::get_page_count(std::int32_t style, std::int32_t volume,
                                     std::int32_t* used_volume) const {
    const std::vector<std::string> ids = linear_items_();
    const pagination_table* t = find_count_table(style, volume, ids.size());
    if (!t)
        return -1;
    std::int32_t sum = 0;
    for (const auto& id : ids) {
        const auto it = t->items.find(id);
        if (it == t->items.end() || t->partial.count(id))
            return -1;
        sum += rescale_count(it->second.pagenum, t->volume, volume);
    }
    if (used_volume)
        *used_volume = t->volume;
    return sum;
}

// With titles A, A, B, A in spine order, asking for A gives the first two items and `cut` set; the
// later A is not joined to them.
locator::chapter_run locator::chapter_run_(const std::string& title) const {
    chapter_run run;
    for (const auto& id : linear_items_()) {
        const auto* item = doc.package.find_item(id);
        if (!item)
            continue; // does not end a run
        if (item->title == title) {
            run.items.push_back(item->id);
        } else if (!run.items.empty()) {
            run.cut = true;
            break;
        }
    }
    return run;
}

std::int32_t locator::get_chapter_page(const position& p) const {
    const chapter_run run = chapter_run_(p.chapter_title);
    std::int32_t sum = 0;
    for (const auto& id : run.items) {
        // Returns before asking for this item's own count, so only the items ahead of it need one.
        // After an item of 4 pages, page index 2 gives 2 + 4 + 1 = 7.
        if (id == p.item_id)
            return p.page + sum + 1;
        const std::int32_t count = get_item_page_count(p.style, p.volume, id);
        if (count == -1)
            return -1;
        sum += count;
    }
    if (run.cut) {
        // The chapter ended before the position's item came.
        log_line line(product_prefix);
        line << "vqm::doc::locator::get_chapter_page";
        line.flush_error();
        return -1;
    }
    // Reached when no entry carries the title, or when the run goes to the end of the spine
    // without the item; the page is then numbered as if it followed the run.
    return p.page + sum + 1;
}

// A title that no entry carries gives 0, so -1 keeps meaning a missing count.
std::int32_t locator::get_chapter_page_count(const position& p) const {
    std::int32_t sum = 0;
    for (const auto& id : chapter_run_(p.chapter_title).items) {
        const std::int32_t count = get_item_page_count(p.style, p.volume, id);
        if (count == -1)
            return -1;
        sum += count;
    }
    return sum;
}

} // namespace vqm::doc
