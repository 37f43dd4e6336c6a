/*
 * Hangs each document's queue under its creator's; members clean up themselves.
 */
#include "documents/book/document_base.h"

namespace vqm::doc {

base::base(tb::aqueue& parent) : queue("doc_base", parent) {}

base::~base() = default;

} // namespace vqm::doc
