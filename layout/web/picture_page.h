// Spine items that are pictures: a book may list JPEG, PNG, GIF, WebP or SVG
// files in its reading order, each meant as one whole page. Such an item is
// shown as a page of its own holding the picture, scaled to fit the page
// (the page host keeps every picture within the page, keeping its
// proportions), so that it counts one page.
#pragma once

#include <string>

namespace pui {

// True for the media types of pictures shown as pages: image/jpeg,
// image/png, image/gif, image/webp and image/svg+xml (case and parameters
// aside).
bool is_picture_type(const std::string& media_type);

// The page text that shows the picture at `picture_url` (an absolute URL,
// or a reference relative to the page's base) alone, as wide as the page
// and no taller than it, centred, without page margins.
std::string picture_page(const std::string& picture_url);

} // namespace pui
