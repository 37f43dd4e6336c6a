// Primitives: the drawing side of the boxes.
//
// Every registered box gets one primitive that mirrors its drawable state in
// screen pixels, records what changed since the last layout pass and, for the
// kinds that draw, produces a 32-bit premultiplied bitmap with per-pixel
// alpha (`composed`, held here once for every kind, so that whatever a kind
// draws is found by the composition). A primitive either owns a window of
// its own (it is then a view, which overrides `window` and `notify_model`)
// or it is blended into the bitmap of the group that encloses it.
//
// Primitives are used on the UI thread only; nothing here is locked.
#pragma once

#include "windowing/boxes/bmp_cache.h"
#include "windowing/boxes/box.h"
#include "windowing/boxes/box_events.h"
#include "windowing/boxes/world_params.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace notus {
struct traits;
namespace displays {
template <class Traits> class window_frame;
} // namespace displays
} // namespace notus

namespace pui {

struct notus_layout;

// The native window frame of a view; plain primitives have none.
using window_frame_ref = std::shared_ptr<notus::displays::window_frame<notus::traits>>;

// "name:value;name:value" cut into a map (see the definition for the rules).
std::map<std::string, std::string> parse_style_params(const std::string& style);

struct primitive_base {
    // Change bits of `changes`; several may be set at once.
    static constexpr std::uint32_t look_changed = 0x01;       // alpha, visibility, style or content
    static constexpr std::uint32_t size_changed = 0x02;       // pixel width or height
    static constexpr std::uint32_t clip_moved = 0x04;         // clip origin, by a pixel or more
    static constexpr std::uint32_t moved = 0x08;              // pixel position
    static constexpr std::uint32_t offset_changed = 0x10;     // offset from the parent
    static constexpr std::uint32_t clip_resized = 0x20;       // clip width or height
    static constexpr std::uint32_t visibility_changed = 0x40; // shown or hidden (with look_changed)
    // The changes after which the world parameters are remembered.
    static constexpr std::uint32_t world_mask = size_changed | clip_moved | offset_changed;

    // Mouse state bits, kept by the layout's mouse routing.
    static constexpr std::uint32_t mouse_pressed = 0x01;
    static constexpr std::uint32_t mouse_inside = 0x02;

    primitive_base(std::string id, notus_layout* layout, bool whole_world);
    primitive_base(const primitive_base&) = delete;
    primitive_base& operator=(const primitive_base&) = delete;
    virtual ~primitive_base();

    // Takes the box's current attributes and geometry and sets `changes`.
    virtual void update(const box_variant& e);
    // The view's window; none for a plain primitive.
    virtual window_frame_ref window();
    // Calls callback slot 0 when set; true when the box takes mouse input
    // (visible and not passing the mouse on).
    virtual bool mouse(const mouse_event& e);
    // Lets a view push its state into its window; nothing for a plain one.
    virtual void notify_model();

    // The box drawn: the layout's root for "$$root", otherwise the box
    // registered under `id` (an empty reference when there is none).
    box_variant element() const;
    // The world parameters of the box, or of the whole layout with
    // `whole_world`.
    pui::world_params world_params() const;

    // Calls callback slot 7 with `id` when it is set.
    void notify_rendered_() const;

    std::string id;
    notus_layout* layout; // not owned
    box_callbacks callbacks;
    std::uint32_t mouse_state = 0;
    std::uint32_t changes = 0;
    std::int32_t x = 0; // top-left of the visible part, screen pixels
    std::int32_t y = 0;
    std::int32_t width = 0; // never negative
    std::int32_t height = 0;
    pui::world_params world;
    float alpha = 1.0f;
    bool visible = true;
    bool pass_mouse = true;
    std::string style;
    std::uint32_t pass = 0; // the layout pass that visited the primitive last
    bool whole_world;
    std::map<std::string, std::string> params;
    // What the primitive drew at its pixel size; none for the kinds that
    // draw nothing (window boxes) and while there is nothing to show.
    std::shared_ptr<bmp_cache> composed;
};

} // namespace pui
