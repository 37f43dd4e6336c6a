/*
 * Walks the string once, wrapping each text run in place and then stepping over the tag behind it.
 */
#include "core/text/html_runs.h"

void wrap_text_runs(std::string& html, std::size_t start, std::size_t end, const std::string& open,
                    const std::string& close) {
    std::size_t p = start;
    if (p >= html.size())
        return;
    while (p < end) {
        std::size_t q = p;
        while (q < end && q < html.size() && html[q] != '<')
            ++q;
        if (q > p) {
            html.insert(p, open);
            html.insert(q + open.size(), close);
            // Both positions move by what was inserted: wrapping "ab" at 0 in "[" and "]" takes q
            // from 2 to 4, again the first character after the run.
            end += open.size() + close.size();
            q += open.size() + close.size();
        }
        if (q >= html.size() || q >= end || html[q] != '<')
            return;
        // Skip the tag.
        while (q < end && q < html.size() && html[q] != '>')
            ++q;
        if (q + 1 >= html.size() || q >= end)
            return;
        p = q + 1;
    }
}
