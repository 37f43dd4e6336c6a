#pragma once
// How many threads work for the pages ahead of the one shown: they prepare
// pages (document/page_preparer.h) and decode the pictures of pages about to
// be shown (pictures/picture_decoder.h). Until set, QUARLO_PAGE_THREADS
// gives the count, or else one less than the machine's cores, five at most
// (each holds fonts and an arena of its own, and more gain the count
// little for their memory). 0: nothing is done ahead. Any thread may ask.

namespace platform::html {

int page_threads();
// Sets the count (below 0 counts as 0); stopping the threads that are
// running is the preparer's and the decoder's own business.
void set_page_threads(int threads);

} // namespace platform::html
