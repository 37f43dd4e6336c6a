// A page drawn into pixels for the page host's tests: B, G, R, A bytes, top
// row first; and the boxes of its lines.
#pragma once

#include "platform/html/document/html_document.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace page_test {

struct pixels {
    int width = 0, height = 0;
    std::vector<std::uint8_t> data;
    platform::html::bitmap_view view() {
        return platform::html::bitmap_view{width, height, width * 4, data.data()};
    }
    const std::uint8_t* at(int x, int y) const {
        return &data[(static_cast<size_t>(y) * width + x) * 4];
    }
};

// The document's viewport drawn (over junk, to see it cleared).
inline pixels draw(platform::html::document& d) {
    pixels p;
    p.width = d.viewport_width();
    p.height = d.viewport_height();
    p.data.assign(static_cast<size_t>(p.width) * p.height * 4, 0x55);
    d.draw(p.view());
    return p;
}

// The boxes of the page's lines as laid out, top to bottom.
inline std::vector<platform::html::rect> line_boxes(platform::html::document& d) {
    std::vector<platform::html::rect> lines;
    for (const platform::html::kept_box& k : d.break_boxes())
        if (k.kind == platform::html::box_kind::line)
            lines.push_back(k.box);
    std::sort(lines.begin(), lines.end(),
              [](const auto& a, const auto& b) { return a.top < b.top; });
    return lines;
}

// The ink of the page: where its glyphs are drawn.
inline std::vector<platform::html::rect> ink_of(platform::html::document& d) {
    std::vector<platform::html::rect> out;
    for (const platform::html::kept_box& b : d.break_boxes())
        if (b.kind == platform::html::box_kind::ink)
            out.push_back(b.box);
    return out;
}

} // namespace page_test
