// One page of a book as shown for one page style, one page volume and one
// zoom: the reading view's current page, the last position in the book's
// history, and the pages that notes and bookmarks remember.
//
// A plain value: frames bind positions by value into their callbacks.
#pragma once

#include "core/itemtree/item.h"
#include "documents/locator/locator.h"

#include <cstdint>
#include <string>

namespace vqm::doc {

struct locator::position {
    // The page that stands for an item's last page, whatever its count.
    static constexpr std::int32_t last_page_marker = 100000;

    position() = default;
    position(std::int32_t page_volume, std::int32_t page_zoom)
        : volume(page_volume), zoom(page_zoom) {}

    // All seven fields equal; strings byte for byte.
    bool operator==(const position& other) const;
    bool operator!=(const position& other) const { return !(*this == other); }

    // Writes the position's six stored values into `item` ("page_style",
    // "page_volume", "last_item", "item_name", "pagenum", "page_zoom"),
    // replacing values of those names and leaving the others alone. The
    // linear index is not stored.
    static void save(hicl::item& item, const position& p);
    // A new item with empty type and id, holding `p`.
    static hicl::item_pointer make_item(const position& p);
    // Reads `item` into `out`; false, with `out` unchanged, when a value
    // other than "item_name" is missing or the item id is empty. The linear
    // index comes back as 0.
    [[nodiscard]] static bool load(const hicl::item& item, position& out);
    // The entry of a non-empty list whose volume is `volume`, else the
    // nearest in volume (the earlier of equally near ones); the default
    // position when the chosen entry does not load.
    static position select_nearest(const hicl::collection& list, std::int32_t volume);
    // Converts the page to `new_style` and `new_volume`. Always true.
    static bool rescale(position& p, std::int32_t new_style, std::int32_t new_volume);

    // The spine entry's idref (its manifest item's id).
    std::string item_id;
    // Ordinal among the linear spine entries; kept up to date by the
    // locator's normalize.
    std::int32_t linear_index = 0;
    // The table-of-contents label of the item; may be empty.
    std::string chapter_title;
    // 0-based page inside the item, in pages of this style and volume.
    std::int32_t page = 0;
    // A page style number.
    std::int32_t style = 0;
    // The text capacity of one page; pages of other volumes differ in length.
    std::int32_t volume = 0;
    // Percent.
    std::int32_t zoom = 100;
};

} // namespace vqm::doc
