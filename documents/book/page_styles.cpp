// The page-style table and the page sizes fitted to the screen.
#include "documents/book/book.h"

#include "core/text/string_table.h"
#include "platform/win/window_api.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace vqm::doc {

namespace {

struct style_row {
    book::page_style style;
    const char* name;
    float aspect; // page width divided by page height
};

// In this order: the page sizes are computed row by row.
constexpr style_row style_table[] = {
    {book::page_style::book, "book", 0.618f},
    {book::page_style::magazine, "magazine", 0.75f},
    {book::page_style::album, "album", 0.92f},
    {book::page_style::book_landscape, "book_landscape", 0.77f},
    {book::page_style::album_landscape, "album_landscape", 1.3f},
};

const style_row* find_row_(book::page_style style) {
    for (const auto& row : style_table)
        if (row.style == style)
            return &row;
    return nullptr;
}

// The order of page sizes: a style's place in this list, 4 when absent.
int priority_(book::page_style style) {
    constexpr book::page_style order[] = {book::page_style::book, book::page_style::magazine,
                                          book::page_style::album,
                                          book::page_style::album_landscape};
    const auto it = std::find(std::begin(order), std::end(order), style);
    return static_cast<int>(it - std::begin(order));
}

} // namespace

std::string book::page_style_to_string(page_style style) {
    const style_row* row = find_row_(style);
    return row ? row->name : "";
}

book::page_style book::page_style_from_string(const std::string& name) {
    for (const auto& row : style_table)
        if (name == row.name)
            return row.style;
    return page_style::book;
}

std::string book::get_page_style_label(page_style style) {
    return vqm::string_table::lookup("name:page_style:" + page_style_to_string(style), "unknown");
}

std::vector<book::page_format_size>
book::get_page_format_sizes(bool double_page, int zoom, float width_share, float height_share) {
    namespace win = platform::win;
    const int cx = win::get_system_metrics(win::sm_cxfullscreen);
    const int cy = win::get_system_metrics(win::sm_cyfullscreen);
    const int margin = (cx < 40 || cy < 40) ? 0 : 40;
    // The area is kept in single precision; the fit of each style is
    // computed in double, so that 1.3 x 1040 stays just below 1352.
    float w = static_cast<float>(cx - margin) * width_share;
    const float h = static_cast<float>(cy - margin) * height_share;
    if (double_page)
        w *= 0.5f; // two pages side by side share the width
    std::vector<page_format_size> sizes;
    if (std::fabs(w) <= FLT_EPSILON || std::fabs(h) <= FLT_EPSILON)
        return sizes;
    const float r = w / h;
    for (const auto& row : style_table) {
        const double a = row.aspect;
        std::int64_t width = 0;
        std::int64_t height = 0;
        if (r < row.aspect) { // the area is narrower than the page
            width = static_cast<std::int64_t>(w);
            height = static_cast<std::int64_t>(static_cast<double>(width) / a);
        } else {
            height = static_cast<std::int64_t>(h);
            width = static_cast<std::int64_t>(a * static_cast<double>(height));
        }
        if (zoom != 100) {
            width = width * zoom / 100;
            height = height * zoom / 100;
        }
        sizes.push_back(
            {row.style, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)});
    }
    std::stable_sort(sizes.begin(), sizes.end(),
                     [](const page_format_size& x, const page_format_size& y) {
                         return priority_(x.style) < priority_(y.style);
                     });
    return sizes;
}

} // namespace vqm::doc
