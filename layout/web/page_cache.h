// The page cache: complete page lists of paged web boxes, kept for the
// process, so that a page shown again at the same size and zoom needs no
// second pagination. At most 64 lists; storing one more drops the list used
// longest ago, unless every list was used within the current second, in
// which case the new one is not kept.
//
// Two keys match when their contents have the same source
// (web_box::content::same_source), the same shown part (`from_id`,
// `to_id`), the same view size and zooms within the float epsilon. Time
// stamps are whole seconds of UTC calendar time, read from a clock that
// tests can replace. UI thread only.
#pragma once

#include "layout/web/web_page.h"

#include <cstddef>
#include <ctime>
#include <functional>

namespace pui {

struct page_cache_entry {
    web_box::content content;
    std::int32_t width = 0;
    std::int32_t height = 0;
    float zoom = 1.0f;
    web_page::pages pages;
    std::time_t stamp = 0;
};

constexpr std::size_t page_cache_capacity = 64;

// The entry for the key; null when there is none. The pointer is good until
// the next store, removal or clearing.
page_cache_entry* page_cache_find(const web_box::content& content, std::int32_t width,
                                  std::int32_t height, float zoom);
// Keeps a copy of the list under the key (see above for a full cache).
void page_cache_store(const web_page::pages& pages, const web_box::content& content,
                      std::int32_t width, std::int32_t height, float zoom);
void page_cache_remove(const web_box::content& content, std::int32_t width, std::int32_t height,
                       float zoom);
// Frees every entry (the program does it at exit, first of its globals).
void page_cache_clear();
std::size_t page_cache_size();

// The cache's current time in whole seconds: std::time unless a test set
// another clock (an empty function puts it back).
std::time_t page_cache_now();
void set_page_cache_clock(std::function<std::time_t()> clock);

} // namespace pui
