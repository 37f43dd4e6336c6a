#pragma once
// Pages prepared ahead: documents parsed, styled and laid out (with where
// they paint) on worker threads, for pages a host expects to load next.
// When a document then loads exactly that page (the same text, base URL,
// host style sheet, viewport, zoom and layout), it takes the prepared document
// instead of making it; whatever it then shows and measures is what it
// would have made itself. A page asked for while its preparation runs is
// waited for; one still queued is dropped and made as usual.
//
// Every worker thread lays pages out with fonts of its own (pango's font
// maps are not shared between threads); a document taken over moves its
// fonts to the UI thread's.
#include "platform/html/document/page_inputs.h"

namespace platform::html {

// Queues the preparation of a page (any thread), of which `copies` are
// wanted (two boxes that load the same page take one each). Nothing happens
// without worker threads, for a page queued or prepared that many times
// already, or when as many pages as the workers can use wait already.
void prepare_ahead(const page_inputs& inputs, int copies = 1);
// Drops every queued and prepared page (any thread); pages being prepared
// are dropped when they are done.
void drop_prepared_pages();
// The number of worker threads: QUARLO_PAGE_THREADS when set (0 turns
// preparing off), else up to 5, one core being left to the UI thread.
int preparing_threads();
// Sets it: more starts workers as pages are asked for; 0 stops preparing,
// drops every page and returns once the workers have ended (the program
// does so at exit, before the libraries the workers use go).
void set_preparing_threads(int threads);
// Returns once no page waits to be prepared or is being prepared (tests).
void finish_preparing();
// How many loads took a prepared page so far.
int pages_taken_ahead();

} // namespace platform::html
