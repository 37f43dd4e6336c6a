// Page counting as the all-notes book uses it, until the pager frame is
// here: nothing is counted and no count completes.
#include "reading/frames/book_frame.h"

namespace vqm::frame {

void book::open_pagination_frame(const doc::book::page_format_size&, std::int32_t, std::int32_t,
                                 bool, bool) {}

void book::on_pager_completed(const doc::book::page_format_size&, std::int32_t) {}

} // namespace vqm::frame
