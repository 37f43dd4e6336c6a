// Pages expected next: a job that is about to show a known series of pages
// in one web box (the package pager counting a book) says so, and whenever
// that box loads one of them, the documents of the following ones are
// prepared ahead on worker threads (platform/html/document/page_preparer.h), with
// exactly the text, host style sheet, size and zoom the box will load them
// with. What the box then shows and reports is what it would have made
// itself; only the time it takes changes.
#pragma once

#include "windowing/boxes/box.h"

#include <vector>

namespace pui {

struct web_page;
struct notus_layout;

// A page a snapshot web box of a layout is about to load: its content, the
// box's size in screen pixels, the zoom (percent) its document has when the
// page is written into it (a box that never showed a page: 100), and
// whether note markers are kept (a box whose mouse mode reports
// selections); `copies`: how many boxes load it.
struct page_to_come {
    web_box::content content;
    int width = 0;
    int height = 0;
    int zoom = 100;
    bool markers = true;
    int copies = 1;
};

// The pages expected next, in order, replacing any earlier list; an empty
// list expects nothing and drops what was prepared. Any thread.
void expect_pages(std::vector<web_box::content> upcoming);

// UI thread: `page` is writing `shown` into its document; prepares the
// documents of the expected pages after it.
void prepare_expected_after(web_page& page, const web_box::content& shown);

// UI thread: has the document of `page` prepared on a worker thread, as a
// snapshot web box of `layout` writes it (the same text, base, host style
// sheet, size and zoom), so that the box takes it when it loads the page.
// Nothing happens for content from the network, without a base, or
// without worker threads.
void prepare_page(const notus_layout* layout, const page_to_come& page);

} // namespace pui
