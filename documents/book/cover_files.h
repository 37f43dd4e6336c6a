// The files of cover designs: the picture a cover setter sends, the snapshot
// a changed design drops, and the design in use of a side.
#pragma once

#include "core/itemtree/item.h"
#include "data/broker/connection.h"
#include "windowing/boxes/image.h"

#include <string>

namespace vqm {
struct user_store;
}

namespace vqm::doc {

struct host;

// Cover pictures wider than this are sent reduced to this width.
constexpr unsigned max_cover_width = 1200;
// The box a chosen cover picture is decoded in: the width it is sent at,
// and a height no cover of that width reaches.
constexpr pui::picture_size cover_decode_box{int(max_cover_width), int(10 * max_cover_width)};

// Fills the file item of the cover picture `source`: "path" is the source
// itself when it is at most `max_cover_width` pixels wide; a wider one is
// decoded at about that width (within `cover_decode_box`) and scaled to it
// (the height in proportion to its own, truncated) into a new temporary
// file of the controller's data manager, which "delete_local" marks for
// deletion once sent. False, with an ERROR line and `file`
// unchanged, when the picture cannot be loaded or the reduced copy cannot
// be made.
[[nodiscard]] bool resize_cover_image(const std::string& source, host& controller,
                                      hicl::item& file);

// A copy of `picture` scaled to `width` x `height` in a new temporary file
// of `store` named after `model` (its extension gives the format): the
// copy's path; empty, with an ERROR line naming `function`, when no whole
// copy can be made (nothing is left behind).
std::string save_scaled_copy(const pui::image& picture, unsigned width, unsigned height,
                             user_store* store, const std::string& model, const char* function);

// Drops the "snapshot" value of the design `key` of `items`; unless the
// design is public, its snapshot file is removed from the server through
// `connection` (when there is one).
void delete_snapshot(hicl::collection& items, const std::string& key,
                     bat::data_manager::connection* connection);

// Asks the data manager on `connection` to remove the server file `path`,
// answer unheard; nothing without a connection.
void remove_server_file(bat::data_manager::connection* connection, const std::string& path);

// The design in use of a side: the first item of `type` that has a value
// "using"; null when none has.
hicl::item_pointer used_design(const hicl::collection& items, const std::string& type);

} // namespace vqm::doc
