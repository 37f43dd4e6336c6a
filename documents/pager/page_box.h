// What the two page jobs (the package pager and the page finder) share: the
// page box they put into a frame's layout, the content each spine item
// becomes in it, and the waits between their steps.
//
// The box is a web box of one page's size; the web layer lays an item out
// in pages of that size and reports the page count through the box's
// pagination callback (pui::pagination_count).
#pragma once

#include "core/xml/layout_dom.h"
#include "data/manager/user_store.h"
#include "documents/package/package.h"
#include "windowing/boxes/box.h"
#include "windowing/boxes/box_events.h"

#include <cstdint>
#include <string>

namespace vqm::applet {

// The page size being counted.
struct page_box {
    std::int32_t style = 0; // a page style number
    std::int32_t width = 0; // pixels
    std::int32_t height = 0;
};

// The layout text of the page box: a web box `id` of width x height pixels
// in the bcf namespace, shown or hidden.
std::string page_box_description(const std::string& id, std::int32_t width, std::int32_t height,
                                 bool visible);
// The description parsed into a layout tree; null when it does not parse.
jj::xml::layout_pointer parse_page_box(const std::string& description);

// The local path of a file the package names by `file_part` (an href
// without its anchor, relative to the package's folder), kept inside the
// book's root; empty when it leaves the book.
std::string item_file_path(const doc::package& package, const std::string& file_part);

// What the box shows for a manifest item: a file item from its own anchor to
// `end_anchor` (kind 0, the "file:" URL of its file), a page the book made
// (kind 1, the page text). `file_path` is the item's file from
// item_file_path; unused for a made page.
pui::web_box::content item_content(const doc::package& package, const doc::package::item& item,
                                   const std::string& file_path, const std::string& end_anchor);

// The anchor a file item's content ends at: the anchor of `next` when that
// item is of the same file; empty otherwise or without `next`.
std::string end_anchor_before(const doc::package::item& item, const doc::package::item* next);

// The end anchor of spine entry `k`'s content as the pager lays it out:
// end_anchor_before the next linear entry's item, when both are files.
std::string spine_end_anchor(const doc::package& package, std::size_t k);

// The volume of an item: extent x page height / page-view size, 0 for a
// page-view size of 0, computed in 64 bits and held to the largest value a
// stored row takes.
std::int32_t item_volume(const pui::pagination_count& report, std::int32_t page_view_size);

// The page record of an item from its final report.
user_store::page_info page_info_of(const pui::pagination_count& report,
                                   std::int32_t page_view_size);

// The waits of the page jobs, in milliseconds, scaled by a factor the
// tests and the benchmark lower (1 in the product; 0 makes every wait a
// turn of the job's queue). Any thread.
void set_page_wait_scale(double scale);
std::int64_t scaled_page_wait(std::int64_t ms);

// The pauses the page jobs made since the last reset, in milliseconds as
// the jobs ask for them (before the scale), so that a benchmark run with
// the waits scaled away can report them apart from the work. Any thread.
void add_page_pause(std::int64_t ms);
std::int64_t page_pauses_ms();
void reset_page_pauses();

} // namespace vqm::applet
