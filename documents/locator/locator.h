// Maps reading positions to page numbers and back, moves them page by page
// and keeps the page counts the pagination jobs measured.
//
// A book is paginated separately for every page style and page volume it was
// shown in; the locator holds all these paginations at once (one table per
// style and volume), answers exactly from the matching table when there is
// one and estimates from the nearest other one when there is not. Only
// linear spine entries have pages. Pages inside an item count from 0; book
// and chapter page numbers from 1; page `position::last_page_marker` stands
// for an item's last page.
//
// Counts move between volumes by one rule: a count (or 1-based page) n of
// volume v is max(trunc((n - 1) * v / w + 0.5), 1) in volume w, unchanged
// when v equals w or w is 0.
//
// The tables mirror the user's pagination cache: the locator loads the
// book's rows when it is made and writes every change through at once.
// A partial count of an item (the pages cut so far while it was shown, and
// the one known to follow) is kept in its table marked as such, and never
// written to the cache: pages are turned by it, but it makes no count of
// the book, and a page number that rests on it is an estimate.
// Used on the book's thread only; the cache calls are synchronous. Nothing
// throws out of it: cache failures and a spine without linear entries are
// logged, and the operation reports failure.
#pragma once

#include "data/manager/user_store.h"
#include "documents/package/package.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vqm::doc {

struct book;

struct locator {
    // A reading position (documents/locator/position.h).
    struct position;

    // The page counts of one page style and volume, by item id.
    struct pagination_table {
        std::int32_t style = 0; // a page style number
        std::int32_t volume = 0;
        std::map<std::string, user_store::page_info> items;
        // The items of `items` whose count is partial.
        std::set<std::string> partial;

        // Items whose count is whole.
        std::size_t whole_items() const { return items.size() - partial.size(); }
    };

    // Loads the cached paginations of `served`'s document.
    explicit locator(book& served);
    locator(const locator&) = delete;
    locator& operator=(const locator&) = delete;
    virtual ~locator();

    // ---- Tables ----

    // The first table, in four passes, with the item: same style and
    // volume, same volume, same style, any.
    const pagination_table* find_table(std::int32_t style, std::int32_t volume,
                                       const std::string& item_id) const;
    // The same passes, for a table with at least `n` items counted whole.
    const pagination_table* find_count_table(std::int32_t style, std::int32_t volume,
                                             std::size_t n) const;

    // ---- Counts and numbers; -1 when a count is missing ----

    // The item's page count in `volume`; `used_volume` gets the volume of
    // the table it came from, `partial` whether that count is partial.
    std::int32_t get_item_page_count(std::int32_t style, std::int32_t volume,
                                     const std::string& item_id,
                                     std::int32_t* used_volume = nullptr,
                                     bool* partial = nullptr) const;
    // The 1-based page `n` of the item, clamped to its last page.
    std::int32_t get_item_page_clamped(std::int32_t style, std::int32_t volume,
                                       const std::string& item_id, std::int32_t n,
                                       std::int32_t* used_volume = nullptr) const;
    // The 1-based book page of `p`; `estimated` tells whether a count came
    // from a table of another volume or was partial.
    std::int32_t get_page_number(const position& p, bool* estimated = nullptr) const;
    // The pages of the whole book, from one table holding every linear item
    // counted whole.
    std::int32_t get_page_count(std::int32_t style, std::int32_t volume,
                                std::int32_t* used_volume = nullptr) const;
    // The 1-based page of `p` in its chapter, and the chapter's pages.
    std::int32_t get_chapter_page(const position& p) const;
    std::int32_t get_chapter_page_count(const position& p) const;

    // ---- Moves; false leaves the position as it was ----

    // To 1-based book page `n` (n >= 1); true and unchanged past the end.
    bool set_page_number(std::int32_t n, position& p) const;
    bool next_page(position& p) const;
    bool prev_page(position& p) const;
    bool go_first_page(position& p) const;
    // To 1-based page `n` of the position's chapter.
    bool set_chapter_page(position& p, std::int32_t n) const;
    // Brings the position's linear index, item and chapter title in line with
    // the spine and manifest. False (and an ERROR line) when the item is not
    // in the spine and the spine has no linear entry to fall back on.
    [[nodiscard]] bool normalize(position& p) const;

    // ---- Storing counts; each change is written to the cache ----

    // Records the item's whole count in the table of exactly this style and
    // volume; it takes a partial count's place, and a count not above a
    // whole one stored changes nothing.
    void set_item_pages(std::int32_t style, std::int32_t volume, const std::string& item_id,
                        const user_store::page_info& pages);
    // Records a partial count of the item, in memory only: it never takes a
    // whole count's place, nor a partial count's that is not below it, and
    // one of no page says nothing.
    void set_partial_item_pages(std::int32_t style, std::int32_t volume, const std::string& item_id,
                                const user_store::page_info& pages);
    // Replaces the table of exactly this style and volume with `items`.
    void replace_pagination(std::int32_t style, std::int32_t volume,
                            const std::map<std::string, user_store::page_info>& items);
    // Forgets the item in every table.
    void remove_item(const std::string& item_id);

    // Appends a table made from one group of cached rows.
    void add_loaded_table(const user_store::pagination_table& rows);
    // Writes one row to the cache.
    void store_item_row(std::int32_t style, std::int32_t volume, const std::string& item_id,
                        const user_store::page_info& pages);

    // The book served; it owns the locator and outlives it.
    book& doc;
    // In the order they were loaded or added.
    std::vector<pagination_table> tables;

private:
    // The manifest ids of a chapter: the first run of consecutive linear
    // spine entries whose manifest items carry `title` (entries without a
    // manifest item are skipped and do not end it).
    struct chapter_run {
        std::vector<std::string> items;
        bool cut = false; // an entry of another title ended it
    };
    chapter_run chapter_run_(const std::string& title) const;
    // The first table, in four passes (same style and volume, same volume,
    // same style, any), for which `fits` holds.
    const pagination_table*
    find_in_passes_(std::int32_t style, std::int32_t volume,
                    const std::function<bool(const pagination_table&)>& fits) const;
    // A linear spine entry that names a manifest item: the entries whose
    // pages are counted, numbered and turned over. The pager skips an entry
    // without an item (the navigation document of some EPUB 3 books), so
    // it counts for nothing here either.
    bool is_paged_(const doc::package::itemref& entry) const;
    // The same test for every entry of a walk over the spine, against the
    // set of the manifest's ids, made once per walk.
    std::function<bool(const doc::package::itemref&)> paged_test_() const;
    // The ids of the paged entries (`is_paged_`), in spine order.
    std::vector<std::string> linear_items_() const;
    // The title of the manifest item `id`; none without such an item.
    std::optional<std::string> item_title_(const std::string& id) const;
    // The user's data manager when its pagination cache can be used.
    user_store* cache_() const;
    // Runs a cache call; a failure is logged under `where`, not thrown.
    void cache_call_(const char* where, const std::function<void()>& call) const;
};

// A count or 1-based page `n` of volume `from` in volume `to`.
std::int32_t rescale_count(std::int32_t n, std::int32_t from, std::int32_t to);

} // namespace vqm::doc
