// The primitive of a group box. A physical group composes the bitmaps of the
// boxes inside it into a bitmap of its own, children in order (a later child
// covers an earlier one); a virtual group has none, and its children are
// blended into the nearest physical group above it, or, with none above it,
// get windows of their own as boxes outside any group do.
#pragma once

#include "windowing/boxes/bmp_cache.h"
#include "windowing/boxes/primitive.h"

#include <memory>

namespace pui {

// Transparent pixels shared by every group to clear its bitmap with one copy.
// Empty at first; replaced by a larger one (100 pixels of margin each way)
// whenever a group bitmap outgrows it, never shrunk.
extern std::shared_ptr<bmp_cache> blank_bitmap;

struct group_primitive : primitive_base {
    group_primitive(notus_layout* layout, const std::string& id);

    // Pass 1: updates, then recomposes when the group itself changed, when
    // `recompose` is set, or when a child without a window of its own
    // changed its look, offset or clip size. Throws std::bad_variant_access
    // for a box that is not a group.
    void prepare();
    // Rebuilds `composed` from the children's bitmaps.
    void compose();
    // The group box is virtual; false for a box of another kind.
    bool is_virtual() const;

    bool recompose = false; // set when a box below the group went away
    // The bitmap drawn before `composed`, kept while a layered window may
    // still show it: once the window lets it go, the group draws into it
    // again instead of making a new one, so that a group composed again and
    // again (pages turned) draws into two bitmaps in turn. Let go with the
    // group's own picture.
    std::shared_ptr<bmp_cache> spare;
};

} // namespace pui
