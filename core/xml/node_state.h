// The UI state of one layout element: the payload of every node of a layout
// document (`jj::xml::dom_t<bat::node_state>`).
//
// Core only declares the record; the layout language, the window system and
// the 3D cover fill it in. The records they own here are held through
// `bat::owned_part`, the event records their callbacks take are only
// declared, so core includes nothing from the higher layers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "core/xml/owned_part.h"

namespace pui {
struct mouse_event;
struct state_change;
struct selection;
struct extent_info;
struct pagination_count;
} // namespace pui

namespace bat {

class image_proxy;

namespace bc {

// One parsed coordinate of an `x`, `y` or `coord` element.
struct coord_def {
    int axis = 0;   // 0 x, 1 y
    int frame = 0;  // 0 parent, 1 world, 2 self, 3 element named by ref_id
    int origin = 3; // 0 right, 1 top, 2 center, 3 none, 4 bottom, 5 left
    std::string ref_id;
    int units = 2; // 0 px, 1 abs, 2 frac
    std::string value;
    bool fixed = true;
};

} // namespace bc

struct node_state {
    // Loaded states of `state`.
    static constexpr int not_resolved = 0;
    static constexpr int preparing = 1;
    static constexpr int ready = 2;

    // The element's nine event callbacks, in slot order; an empty slot is
    // never called. A box copies the whole block from its node when the node
    // is composed, so the block has exactly the box's slot types.
    using callback_slots = std::tuple<
        std::function<void(const pui::mouse_event&)>,  // 0 mouse
        std::function<void(const pui::state_change&)>, // 1 state change
        std::function<void(const pui::selection&)>,    // 2 text selection
        std::function<void()>,                         // 3 page loaded
        std::function<void(const std::string& url,
                           const std::map<std::string, std::string>& posted)>, // 4 navigate
        std::function<void(const pui::extent_info&)>,                          // 5 extent
        std::function<void(const pui::pagination_count&)>,                     // 6 page count
        std::function<void(const std::string& box_id)>,                        // 7 rendered
        std::function<void(const std::string& text)>>;                         // 8 error text
    enum slot : std::size_t {
        mouse_slot,
        state_slot,
        selection_slot,
        loaded_slot,
        navigate_slot,
        extent_slot,
        pagination_slot,
        rendered_slot,
        error_text_slot,
    };

    std::string id; // id given by the element's last composition
    int state = not_resolved;
    bool suppressed = false;            // the layout walker skips the element while set
    std::string path;                   // local file the resolver found for the element
    std::shared_ptr<image_proxy> image; // shared with every copy
    std::string selector;
    owned_part content; // pui::web_box::content of a web box
    std::string style;  // extra style sheet text of the element's page
    int mouse_mode = 3;
    std::optional<std::string> html; // HTML text of a web box
    owned_part pagination;           // pui::pagination_info::pagination
    owned_part page_cut;             // pui::page_cut_info::page_cut
    float zoom = 1.0f;
    bool clear_selection = false;
    owned_part scene; // grap::scene of a `scene` element
    callback_slots callbacks;
    // The number of the control whose callbacks the slots hold: each
    // control takes a new one, so that a page's view tells a box made for
    // new callbacks, which have heard nothing yet, from one made again.
    std::uint64_t listener = 0;
    bool coord_valid = false;
    bc::coord_def coord;
};

} // namespace bat
