// A frame that owns one element of the skin's layout.
//
// The element is either a fresh copy of a definition the skin keeps (a `box`
// whose id is "_" and the definition's name), placed under the `content` of
// an owner node and named after the frame, or an element of the layout
// found by id and shown while the frame lives. The frame changes its element
// (texts, visibility, alpha, corners) and asks its owner to redraw through
// the owner update callback, which ends in the skin frame's update. It binds
// the element's close button, its title and a fader.
//
// Popups, dialogs, document frames and the parts of screens derive from it.
// Every active frame needs an update callback: the close button and the
// removal of a child call it unconditionally.
#pragma once

#include "layout/controls/button.h"
#include "layout/controls/html.h"
#include "shell/frames/frame_base.h"
#include "windowing/boxes/box_events.h"

#include <functional>
#include <memory>
#include <string>

namespace vqm::frame {

struct fader;

// Tags of the two constructors that bind a frame to an element that is
// already in the layout.
struct active_for_box_t {};
struct active_for_node_t {};
inline constexpr active_for_box_t active_for_box{};
inline constexpr active_for_node_t active_for_node{};

struct active : base {
    using close_callback = std::function<void()>;

    // From the definition `definition` of `model`: a deep copy named `name`
    // appended under the `content` of `owner` (made when missing). Throws
    // std::runtime_error "frame defintion not found" when the model has no
    // such definition, and "frame id not found" for a null owner.
    active(close_callback close, const std::string& definition, tb::aqueue& parent,
           bat::update_callback updater, const std::string& name, jj::xml::layout_pointer model,
           jj::xml::layout_pointer owner);
    // Bound to the `box` of `model` whose id is `name`, which is shown and
    // taken into composition. Throws std::runtime_error "frame id not found"
    // when there is none.
    active(active_for_box_t, close_callback close, tb::aqueue& parent, bat::update_callback updater,
           const std::string& name, jj::xml::layout_pointer model);
    // Bound to `node`, named by its "id" attribute. Throws std::runtime_error
    // "frame id not found" for a null node or one without "id".
    active(active_for_node_t, close_callback close, tb::aqueue& parent,
           bat::update_callback updater, jj::xml::layout_pointer model,
           jj::xml::layout_pointer node);
    // Unlinks a definition copy from its owner; a bound element is hidden and
    // left out of composition. Redraws nothing: that is the remover's job.
    ~active() override;

    // Redraws the owner node of a removed active child (where it was), or
    // this frame's own element for any other kind.
    void remove_child(const std::string& name) override;
    // Leaves the element out of composition (or takes it back); a pressed
    // close button returns to its up look. The caller redraws.
    virtual void exclude(bool value);
    // Asks the owner to redraw the element, or with `whole` everything.
    // Nothing without an update callback.
    virtual void refresh(bool whole);

    jj::xml::layout_pointer get_box() const { return element; }

    // Shows `text` in the element's "frame_title" box, through the page of
    // its "html" box whose `source` holds the marker [bc:title]. The text is
    // shown as text, its markup escaped; a caller that builds markup of its
    // own (a link in the title) passes `markup` and escapes what it inserts.
    // A text selected in the title opens the selection menu. Nothing without
    // those boxes.
    void set_title(const std::string& text, pui::navigate_callback navigate, bool markup = false);
    // A text selected in the web box `html_box` of this frame: opens the
    // selection menu (the skin's menu "popup_copy") next to the selection,
    // in place of one still open. Nothing while there is no main window.
    void on_selection(const jj::xml::layout_pointer& html_box, const pui::selection& selection);
    // The selection menu's answer: "copy" puts the selection's plain text on
    // the clipboard; any answer (also "" for a press outside the menu)
    // clears the page's selection and closes the menu.
    void on_selection_command(const std::string& menu_name, const jj::xml::layout_pointer& html_box,
                              const pui::selection& selection, const std::string& command);
    // Binds the element's "close_button" box, if any, to the close callback.
    void bind_close_button();
    // Fades the element's `alpha` from `from` towards its own alpha value
    // (`default_end` when it has none) in steps of `step_ms` over
    // `duration_ms`; `done` may be empty. Replaces a running fade.
    void fade(int duration_ms, int step_ms, float from, std::function<void()> done,
              float default_end);

    jj::xml::layout_pointer model;   // the skin's layout
    bat::update_callback on_update;  // the owner's redraw request
    close_callback on_close;         // the close button's click
    std::string definition;          // empty for a bound frame
    jj::xml::layout_pointer owner;   // whose `content` holds the copy; null when bound
    jj::xml::layout_pointer element; // the frame's own element
    bool owns_copy = false;          // the element is a definition copy placed by this frame
    std::unique_ptr<bat::bc::button> close_button;
    std::unique_ptr<frame::fader> fader;
    std::unique_ptr<bat::bc::html> title;

private:
    void bind_element_();
};

} // namespace vqm::frame
