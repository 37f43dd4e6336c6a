#pragma once
// What a page is made from: the record by which a page prepared ahead
// (page_preparer.h) is matched to the page a document then loads.
#include <string>

namespace platform::html {

// What load_html makes a page from.
struct page_inputs {
    std::string html;
    std::string base_url;
    std::string host_css;
    int width = 0; // viewport, screen pixels
    int height = 0;
    int zoom = 100;
    // The page is to be shown: its pictures are decoded ahead as soon as it
    // is laid out, at the sizes it draws them (what a shown document does
    // once it takes the page). Not part of what makes two pages the same.
    bool decode_pictures = false;
    // The page is of fixed layout (document::set_fixed_layout).
    bool fixed_layout = false;

    bool operator==(const page_inputs& o) const {
        return width == o.width && height == o.height && zoom == o.zoom &&
               fixed_layout == o.fixed_layout && base_url == o.base_url && host_css == o.host_css &&
               html == o.html;
    }
};

} // namespace platform::html
