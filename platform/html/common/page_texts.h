#pragma once
// Texts the page host writes into pages itself (the note shown in place of
// a page too large to lay out), in the program's language. The page host
// sits below the program's table of interface texts, so the program hands
// it a look-up at start; until then, and for ids the table lacks, the
// English text given with the id is used. Any thread may ask.
#include <functional>
#include <string>

namespace platform::html {

// The look-up: the text of `id` (or `english`), its first "%s" replaced by
// `first` and its second by `second`.
using page_text_source =
    std::function<std::string(const std::string& id, const std::string& english,
                              const std::string& first, const std::string& second)>;

// Sends every later look-up to `source` (empty: the English texts).
void set_page_text_source(page_text_source source);

// The text of `id` with its two values filled in.
std::string page_text(const std::string& id, const std::string& english, const std::string& first,
                      const std::string& second);

} // namespace platform::html
