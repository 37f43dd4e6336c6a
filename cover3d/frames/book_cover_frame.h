// The book cover frame: one book as a 3D model that the user zooms, turns
// and moves with the mouse, dressed with the book's own covers.
//
// The frame draws nothing itself. It makes a `view3d` child on its box
// "view3d", writes the scene description (model, base textures, the page
// count's thickness, the covers) into the view's scene, and the UI side
// renders it into the 3D box "scene". The covers come from the book: a
// picture file goes on the model as it is; a cover page (XHTML) is shown in
// a hidden web box of the frame, which then stands for the texture, and a
// small snapshot of it goes into the book's edition for the library grid.
// The menu button opens the cover menu (front or back; a custom picture,
// the default cover, the page's code); with `option_move_rotate_menu` a
// right-button release opens the move/rotate menu.
//
// book_cover_frame.cpp holds the frame and its scene, cover_sources.cpp the
// covers and snapshots, cover_menus.cpp the menus. Everything runs on the
// frame's queue, on the controller's thread.
#pragma once

#include "documents/book/book.h"
#include "shell/frames/dialog_frame.h"
#include "shell/frames/document_frame.h"
#include "windowing/boxes/box_events.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace bat {
class image_proxy;
}

namespace vqm {
struct central;
struct cover_resources;
} // namespace vqm

namespace vqm::frame {

struct view3d;

// The local paths of the model and its base textures, in the order obj,
// tex_front, tex_side, tex_back, tex_binding.
using cover_resource_paths = std::array<std::string, 5>;

// Fills `out` from the registry's entries of `style`, falling back on the
// default style's; false, with an ERROR line naming the first key that
// neither has, when one is missing.
bool get_resources(const std::string& style, const cover_resources& registry,
                   cover_resource_paths& out);

// The scene's "page_num" for a page count: the model's thickness grows with
// the count and slows down, from 100 (up to 100 pages) towards 800.
std::string page_num_text(std::int32_t page_count);

struct book_cover : document {
    enum options_flag : std::int32_t {
        option_wheel_zoom = 1,       // the wheel over "content" zooms
        option_move_rotate_menu = 2, // a right-button release opens the move/rotate menu
        option_fade_in = 4,          // the scene fades in once it is ready
    };
    enum drag_kind : std::int32_t { drag_rotate = 0, drag_move = 1 };
    enum cover_type : std::int32_t { front = 0, back = 1 };

    // Shown with the loading status; the scene comes once the front cover
    // is settled. `cover_ready` (may be empty) is posted once, when the
    // scene box first reports it has been drawn. Throws like the document
    // base, and "frame id not found" when the definition has no box
    // "view3d".
    book_cover(close_callback close, bat::update_callback updater, vqm::central* controller,
               const std::string& name, const std::string& definition,
               std::shared_ptr<doc::book> book, std::int32_t page_count, std::int32_t options,
               jj::xml::layout_pointer model, jj::xml::layout_pointer owner,
               std::function<void()> cover_ready);
    ~book_cover() override;

    // A new state of the book: puts both covers on again once the back
    // cover's page has been handled since they were last put on.
    void on_document_ready() override;
    // The menu button: opens the cover menu, goes back to its main menu or
    // closes it.
    void on_menu() override;

    // ---- The scene (book_cover_frame.cpp) ----
    void create_view();
    void build_scene();
    void on_scene_ready(const std::string& text);
    void fade_in_step();
    void on_mouse(const pui::mouse_event& event);
    // Takes the hidden page box the texture shows out of the layout.
    void remove_cover_box(const std::string& texture);
    void remove_cover_boxes();
    // The view child, or null.
    view3d* view() const;

    // ---- Covers and snapshots (cover_sources.cpp) ----
    // Puts `item` (a picture or a cover page; null: nothing) on `texture`.
    void apply_cover(const std::string& texture, const doc::package::item* item);
    void on_cover_page_ready(const std::string& texture, const std::string& box_id,
                             const std::string& text);
    void on_cover_snapshot(bool front, const std::shared_ptr<bat::image_proxy>& proxy);
    void on_default_cover_image(const std::string& extension,
                                const std::shared_ptr<bat::image_proxy>& proxy);
    void on_verify_default_snapshot(const std::string& source,
                                    const bat::data_manager::reply& reply);
    void on_select_custom(std::int32_t type);
    void on_select_custom_cover(std::int32_t type, const std::string& path);
    void on_use_default(std::int32_t type);
    void on_edit_code(std::int32_t type);
    void on_edit_code_done(std::int32_t type, const std::string& dialog_name,
                           const dialog::fields& fields);
    // A new file from the user's store for `model_name`; empty when there is
    // no store or no file can be made.
    std::string temp_file_(const std::string& model_name);
    void hide_status_();

    // ---- Menus (cover_menus.cpp) ----
    void show_cover_popup();
    void close_cover_popup();
    void show_popup(const pui::mouse_event& event);
    void hide_popup();
    void on_popup(const std::string& command);

    vqm::central* controller;
    std::shared_ptr<doc::book> book;
    std::int32_t page_count;
    std::int32_t options;
    std::function<void()> cover_ready;
    bat::data_manager::connection* connection = nullptr; // "book_cover"; null without a broker
    float target_alpha = 1.f;
    float current_alpha = 0.f;
    bool textures_applied = false;
    bool scene_ready = false;
    bool popup_shown = false;
    bool dragging = false;
    std::int32_t drag_mode = drag_rotate;
    jj::xml::layout_pointer scene_box;
};

} // namespace vqm::frame
