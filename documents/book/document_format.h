// The document formats the reader opens.
#pragma once

#include <string>

namespace vqm::doc {

// The format of the document at `path`: "epub" for every path, whatever its
// extension. Callers open a path as a book only when this says "epub".
std::string get_document_format(const std::string& path);

// `format` when it is exactly "epub" or "txt", else an empty text.
std::string check_document_format(const std::string& format);

} // namespace vqm::doc
