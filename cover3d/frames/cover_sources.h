// What the book cover frame uses to put covers on the model and keep their
// snapshots: the edition's designs in use, the hidden web box that shows a
// cover page, and the size of a snapshot.
#pragma once

#include "core/itemtree/item.h"
#include "core/xml/layout_dom.h"
#include "documents/package/package.h"
#include "windowing/boxes/image.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace vqm::frame {

// The widest snapshot kept in an edition: small enough for the library grid.
inline constexpr unsigned snapshot_width = 216;
// The box a cover picture is decoded in for its snapshot: the snapshot's
// width, and a height no cover reaches at that width.
inline constexpr pui::picture_size snapshot_box{int(snapshot_width), int(8 * snapshot_width)};

// The first edition item of `type` in use (it has a value "using"); `last`
// when there is none.
template <class It> It find_used_item(It first, It last, const std::string& type) {
    return std::find_if(first, last, [&type](const hicl::item_pointer& item) {
        return item && item->type == type && item->values.count("using") != 0;
    });
}

// A copy of the value `name` of the item of `type` in use; an empty value
// when there is no such item or value.
hicl::item::value find_used_item_value(const hicl::collection& items, const std::string& type,
                                       const std::string& name);

// True for a value with no content, no MIME type and no times.
bool is_empty_value(const hicl::item::value& value);

// The size of the snapshot of a width x height picture: unchanged up to the
// snapshot width, else that width and the height in proportion, truncated.
std::pair<unsigned, unsigned> snapshot_size(unsigned width, unsigned height);

// The picture at its snapshot size (the picture itself when it fits). The
// size is that of the picture's `own` size when it is given (a picture
// decoded smaller than itself), else of the picture's.
std::shared_ptr<pui::image> snapshot_image(const std::shared_ptr<pui::image>& picture,
                                           const pui::picture_size& own = {});

// A hidden 500 x 835 pixel web box `id` at its parent's origin showing the
// cover page `item`: its file (`file_path`, a local path) when the item is
// a file, else the item's XHTML. Ready to compose.
jj::xml::layout_pointer make_cover_page_box(const std::string& id, const doc::package::item& item,
                                            const std::string& file_path);

} // namespace vqm::frame
