// The layout: binds one box tree to the screen. It keeps the current root,
// an index of every element by id and the view map, whose entries own the
// primitives that draw the boxes. Used on the UI thread only.
#pragma once

#include "windowing/boxes/bmp_cache.h"
#include "windowing/boxes/box.h"
#include "windowing/boxes/box_events.h"
#include "windowing/boxes/primitive.h"
#include "windowing/boxes/view_entry.h"
#include "windowing/boxes/world_params.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace pui {

struct layout {
    virtual ~layout();
};

struct notus_layout : layout {
    notus_layout() = default;
    notus_layout(const notus_layout&) = delete;
    notus_layout& operator=(const notus_layout&) = delete;
    ~notus_layout() override;

    // A world length in whole pixels: the scale function's value plus 0.5,
    // truncated toward zero. Throws boost::bad_function_call for an empty
    // scale and boost::math::rounding_error for a value out of range.
    std::int32_t to_pixels(float length) const;

    // The window of an entry's primitive; none for an empty entry or a plain
    // primitive.
    static window_frame_ref entry_window(const view_entry& entry);
    // The composed bitmap of an image, group or web entry; none otherwise.
    static std::shared_ptr<bmp_cache> entry_bitmap(const view_entry& entry);

    box_variant root; // empty until the first tree arrives
    // One entry per box that has a primitive; the root under "$$root".
    std::map<std::string, view_entry> views;
    scale_function scale; // world length -> pixels
    std::string style_sheet;
    std::function<void(const mouse_event&)> mouse_observer;
    // Every element of the current tree by id, the root under "$$root".
    std::unordered_map<std::string, box_variant> index;
    std::vector<primitive_base*> visited;
};

} // namespace pui
