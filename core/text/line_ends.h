// Line ends of texts read from files.
#pragma once

#include <string>

// The text with the CR of every CR LF pair dropped, as a file read in text
// mode gives it. A lone CR or LF stays.
std::string fold_line_ends(const std::string& text);
