// Pages expected next: a job that is about to show a known series of pages
// in one web box (the package pager counting a book) says so, and whenever
// that box loads one of them, the documents of the following ones are
// prepared ahead on worker threads (platform/html/page_preparer.h), with
// exactly the text, host style sheet, size and zoom the box will load them
// with. What the box then shows and reports is what it would have made
// itself; only the time it takes changes.
#pragma once

#include "windowing/boxes/box.h"

#include <vector>

namespace pui {

struct web_page;

// The pages expected next, in order, replacing any earlier list; an empty
// list expects nothing and drops what was prepared. Any thread.
void expect_pages(std::vector<web_box::content> upcoming);

// UI thread: `page` is writing `shown` into its document; prepares the
// documents of the expected pages after it.
void prepare_expected_after(web_page& page, const web_box::content& shown);

} // namespace pui
