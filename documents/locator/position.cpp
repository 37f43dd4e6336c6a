/*
 * Turns a position into the named string values of an item and back, picks one stored entry out of
 * a list by volume, and moves a page number to another volume. save and load share the value
 * names, so a name changed in one must change in the other. load alone decides whether an entry is
 * usable, and select_nearest relies on it both to compare entries and to fill its result.
 */
#include "documents/locator/position.h"

#include "documents/book/book.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace vqm::doc {

namespace {

// A decimal integer as the item files hold it; an empty text reads as 0.
std::int32_t read_int_(const std::string& text) {
    // strtol stops at the first character that is no digit, so "12x" reads as 12 and "x" as 0,
    // with no error reported.
    return static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

} // namespace

bool locator::position::operator==(const position& o) const {
    return item_id == o.item_id && linear_index == o.linear_index &&
           chapter_title == o.chapter_title && page == o.page && style == o.style &&
           volume == o.volume && zoom == o.zoom;
}

void locator::position::save(hicl::item& item, const position& p) {
    auto& v = item.values;
    v["page_style"] = hicl::item::value(book::page_style_to_string(book::page_style(p.style)));
    v["page_volume"] = hicl::item::value(std::to_string(p.volume));
    v["last_item"] = hicl::item::value(p.item_id);
    v["item_name"] = hicl::item::value(p.chapter_title);
    v["pagenum"] = hicl::item::value(std::to_string(p.page));
    v["page_zoom"] = hicl::item::value(std::to_string(p.zoom));
}

hicl::item_pointer locator::position::make_item(const position& p) {
    auto item = std::make_shared<hicl::item>();
    save(*item, p);
    return item;
}

bool locator::position::load(const hicl::item& item, position& out) {
    const auto text = [&item](const char* name) -> const std::string* {
        const auto it = item.values.find(name);
        // Null marks a missing value, which load tells apart from an empty text: an empty
        // "pagenum" still loads, as page 0.
        return it == item.values.end() ? nullptr : &hicl::item::value::text(it->second);
    };
    const std::string* volume = text("page_volume");
    const std::string* zoom = text("page_zoom");
    const std::string* style = text("page_style");
    const std::string* item_id = text("last_item");
    const std::string* page = text("pagenum");
    if (!volume || !zoom || !style || !item_id || !page || item_id->empty())
        return false;
    // Filling a fresh position rather than `out` lets the title fall back to empty, not to what
    // the caller held, when "item_name" is missing.
    position p;
    p.volume = read_int_(*volume);
    p.zoom = read_int_(*zoom);
    p.style = static_cast<std::int32_t>(book::page_style_from_string(*style));
    p.item_id = *item_id;
    p.page = read_int_(*page);
    if (const std::string* title = text("item_name"))
        p.chapter_title = *title;
    out = p;
    return true;
}

locator::position locator::position::select_nearest(const hicl::collection& list,
                                                    std::int32_t volume) {
    position result;
    const hicl::item* chosen = nullptr;
    // An exact match has to load, so for volume 0 a readable entry wins over an earlier unreadable
    // one, which the distance below would rate just as near.
    for (const auto& entry : list) {
        position p;
        if (load(*entry, p) && p.volume == volume) {
            chosen = entry.get();
            break;
        }
    }
    if (!chosen && !list.empty()) {
        // The nearest volume; an entry that does not load counts as volume 0.
        const auto distance = [volume](const hicl::item_pointer& entry) {
            position p;
            const std::int64_t v = load(*entry, p) ? p.volume : 0;
            // The subtraction is done in 64 bits, since two 32-bit volumes far apart could
            // overflow.
            return std::llabs(static_cast<std::int64_t>(volume) - v);
        };
        // min_element returns the first of equal minimums, and the list is not empty here, so the
        // iterator can be dereferenced.
        chosen =
            std::min_element(list.begin(), list.end(), [&distance](const auto& a, const auto& b) {
                return distance(a) < distance(b);
            })->get();
    }
    // When the chosen entry does not load, the default position stays.
    if (chosen && !load(*chosen, result))
        return position();
    return result;
}

bool locator::position::rescale(position& p, std::int32_t new_style, std::int32_t new_volume) {
    // The page is 0-based but the conversion works on counts, hence the + 1 and - 1: page 3 goes
    // in as 4 pages. This must run before p.volume is overwritten below, as it needs the old
    // volume.
    p.page = rescale_count(p.page + 1, p.volume, new_volume) - 1;
    p.style = new_style;
    p.volume = new_volume;
    return true;
}

} // namespace vqm::doc
