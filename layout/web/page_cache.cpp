/*
 * Keeps finished page lists in one process-wide vector, searched from front to back by content,
 * view size and zoom. Storing first removes an entry with the same key, then makes room by time
 * stamp, then appends, so a new list replaces the old one. Finding hands out a pointer into that
 * vector, which is why a change to the vector ends the pointer's life.
 */
#include "layout/web/page_cache.h"

#include "core/text/text_checks.h"

#include <memory>
#include <vector>

namespace pui {

namespace {

struct cache_state {
    std::vector<page_cache_entry> entries; // oldest first
    std::function<std::time_t()> clock;
};

// Made on first use and never destroyed on its own: the program empties it
// at exit before COM and OLE end (see install_web_page_host), and a list it
// still holds then stays reachable.
cache_state& state_() {
    static cache_state* state = new cache_state;
    return *state;
}

bool same_key_(const page_cache_entry& e, const web_box::content& content, std::int32_t width,
               std::int32_t height, float zoom) {
    return web_box::content::same_source(e.content, content) &&
           e.content.from_id == content.from_id && e.content.to_id == content.to_id &&
           e.width == width && e.height == height && float_equal(e.zoom, zoom);
}

std::vector<page_cache_entry>::iterator find_(const web_box::content& content, std::int32_t width,
                                              std::int32_t height, float zoom) {
    auto& entries = state_().entries;
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (same_key_(*it, content, width, height, zoom))
            return it;
    return entries.end();
}

} // namespace

page_cache_entry* page_cache_find(const web_box::content& content, std::int32_t width,
                                  std::int32_t height, float zoom) {
    // Finding leaves the stamp as it is; an entry counts as used again only when the caller writes
    // a new stamp through the pointer or stores the list anew.
    auto it = find_(content, width, height, zoom);
    return it == state_().entries.end() ? nullptr : &*it;
}

void page_cache_store(const web_page::pages& pages, const web_box::content& content,
                      std::int32_t width, std::int32_t height, float zoom) {
    // Replacing in a full cache drops no other list, since this takes 64 down to 63. It also means
    // the arguments must not refer into the entry being replaced.
    page_cache_remove(content, width, height, zoom);
    auto& entries = state_().entries;
    const std::time_t now = page_cache_now();
    if (entries.size() >= page_cache_capacity) {
        auto oldest = entries.end();
        // Stamps decide, not position. With now at 12, stamps 12, 10, 11 give up the 10; if all
        // are 12, nothing qualifies. On a tie the entry nearer the front goes.
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->stamp < now && (oldest == entries.end() || it->stamp < oldest->stamp))
                oldest = it;
        if (oldest == entries.end())
            return; // every list was used this second: none gives way
        entries.erase(oldest);
    }
    entries.push_back(page_cache_entry{content, width, height, zoom, pages, now});
}

void page_cache_remove(const web_box::content& content, std::int32_t width, std::int32_t height,
                       float zoom) {
    auto it = find_(content, width, height, zoom);
    if (it != state_().entries.end())
        state_().entries.erase(it);
}

void page_cache_clear() {
    state_().entries.clear();
    // clear() alone would keep the vector's storage.
    state_().entries.shrink_to_fit();
}

std::size_t page_cache_size() {
    return state_().entries.size();
}

std::time_t page_cache_now() {
    const auto& clock = state_().clock;
    return clock ? clock() : std::time(nullptr);
}

void set_page_cache_clock(std::function<std::time_t()> clock) {
    state_().clock = std::move(clock);
}

} // namespace pui
