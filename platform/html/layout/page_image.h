#pragma once
// A page's <img>: the engine's picture element, which shows the place of a
// picture that could not be drawn as a browser does rather than as white.
// A picture whose place is laid out (its size read from its header, or
// given by its style) and that is not drawn shows a thin grey frame, a
// broken-picture mark and its alt text; one whose size is not known (no
// file, bytes that are no picture) is laid out as its alt text, or as the
// mark alone when it has none. An empty alt (alt="") says the picture
// means nothing: its place stays empty. Internal to platform/html.
#include <litehtml.h>
// After litehtml.h, which declares what it uses.
#include <el_image.h>

#include <memory>

namespace platform::html {

class page_container;

class page_image : public litehtml::el_image {
public:
    page_image(const std::shared_ptr<litehtml::document>& doc, page_container* container);

    void get_content_size(litehtml::size& sz, int max_width) override;
    int render(int x, int y, int max_width, bool second_pass = false) override;
    void draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) override;

private:
    // The size the picture's place takes in its stead: false when the
    // picture is not known to be unshown, or has nothing to show (alt="").
    bool stand_in_size_(int max_width, litehtml::size& size);

    page_container* container_;
    // Laid out as its alt text (or the mark), not at a size of its own.
    bool stands_in_ = false;
};

// A page_image for an <img> element, with the element's attributes; null
// for any other tag.
std::shared_ptr<litehtml::element> make_page_image(const char* tag,
                                                   const litehtml::string_map& attributes,
                                                   const std::shared_ptr<litehtml::document>& doc,
                                                   page_container* container);

} // namespace platform::html
