/*
 * Answers format questions with fixed words, without opening a file.
 */
#include "documents/book/document_format.h"

namespace vqm::doc {

std::string get_document_format(const std::string&) {
    return "epub";
}

std::string check_document_format(const std::string& format) {
    // Case counts: "EPUB" gives an empty text.
    return format == "epub" || format == "txt" ? format : std::string();
}

} // namespace vqm::doc
