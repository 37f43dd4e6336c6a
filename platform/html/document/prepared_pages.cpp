// The pages prepared ahead as documents see them: whatever a preparer offers.
#include "platform/html/document/prepared_pages.h"

#include <atomic>

namespace platform::html {

namespace {

// What a preparer offers: set by the thread that starts or ends it, read by
// the threads that load documents.
std::atomic<const prepared_pages*> offered{nullptr};

} // namespace

const prepared_pages* offer_prepared_pages(const prepared_pages* pages) {
    return offered.exchange(pages, std::memory_order_acq_rel);
}

std::shared_ptr<document_impl> take_prepared_page(const page_inputs& inputs) {
    const prepared_pages* pages = offered.load(std::memory_order_acquire);
    return pages ? pages->take(inputs) : nullptr;
}

bool has_prepared_pages() {
    const prepared_pages* pages = offered.load(std::memory_order_acquire);
    return pages && pages->any();
}

bool free_elsewhere(std::shared_ptr<document_impl>& page) {
    const prepared_pages* pages = offered.load(std::memory_order_acquire);
    return pages && pages->free_elsewhere(page);
}

} // namespace platform::html
