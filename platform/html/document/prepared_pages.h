#pragma once
// The pages prepared ahead as a document loading a page sees them. The
// preparer (page_preparer.h) offers its pages here once it starts; until then
// no page is prepared and none is freed elsewhere, so a program that never
// prepares pages loads and frees every page itself.
#include "platform/html/document/page_inputs.h"

#include <memory>

namespace platform::html {

class document_impl;

// What a preparer of pages offers documents. Each call may come from any
// thread.
struct prepared_pages {
    // The page prepared ahead from exactly these inputs (waiting for one
    // being prepared); null when there is none.
    std::shared_ptr<document_impl> (*take)(const page_inputs& inputs) = nullptr;
    // Whether any page is queued, being prepared or prepared.
    bool (*any)() = nullptr;
    // Hands a page nobody else holds, its fonts let go, to the workers to be
    // freed there (taking it from `page`); false (and `page` kept) without
    // them.
    bool (*free_elsewhere)(std::shared_ptr<document_impl>& page) = nullptr;
};

// Offers `pages` to every document from now on (null: none); they must stay
// until the offer is taken back. Returns what was offered before.
const prepared_pages* offer_prepared_pages(const prepared_pages* pages);

// What a document calls, through the pages offered; without any, no page is
// taken or freed elsewhere.
std::shared_ptr<document_impl> take_prepared_page(const page_inputs& inputs);
bool has_prepared_pages();
bool free_elsewhere(std::shared_ptr<document_impl>& page);

} // namespace platform::html
