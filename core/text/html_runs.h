// Marking the text of an HTML string without touching its tags.
#pragma once

#include <cstddef>
#include <string>

// Surrounds every non-empty run of text outside tags within [start, end) of
// `html` with `open` and `close`. Tags are never wrapped; a run cut by `end`
// is wrapped up to `end` only.
void wrap_text_runs(std::string& html, std::size_t start, std::size_t end, const std::string& open,
                    const std::string& close);
