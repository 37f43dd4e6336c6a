// The base of the content frames of the main window's document area: the
// library screens, the reading views, the account and forum frames, the
// cover frame and the document loader.
//
// A document frame is an active frame built from a definition, below the
// controller's queue. It adds what these screens share: an optional menu
// button, an error line ("text_error") and a status line ("text_status")
// whose heights follow their text, one message box at a time with its
// answer, and the notice that a document is ready, passed down to the child
// document frames.
#pragma once

#include "layout/controls/button.h"
#include "layout/controls/status.h"
#include "shell/frames/active_frame.h"
#include "shell/frames/main_window.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace vqm::frame {

struct document : active {
    // Builds the page of a text box from a string-table key and argument.
    using body_builder = std::function<std::string(const std::string&, const std::string&)>;

    static constexpr const char* message_box_name = "message_box";

    // From the definition `definition`, placed under the `content` of
    // `owner`, with the controller's queue as parent. `central` must not be
    // null.
    document(close_callback close, bat::update_callback updater, main_window* central,
             const std::string& name, const std::string& definition, jj::xml::layout_pointer model,
             jj::xml::layout_pointer owner);
    ~document() override;

    // Passes the notice on to every child document frame, in name order.
    virtual void on_document_ready();
    // The menu button's click; nothing here.
    virtual void on_menu();

    // The page of the status line and of the error line for a key and an
    // argument: the string table's text, or the key itself, with the
    // argument (escaped) in its place. The error line's body also has the
    // class `look` when one is given.
    static std::string status_body(const std::string& key, const std::string& argument);
    static std::string error_body(const std::string& key, const std::string& argument,
                                  const std::string& look = std::string());
    // The class the body of this frame's error line also has, for a frame
    // whose error line stands on a ground of its own, which the skin gives
    // the line's colour and size for: none for most frames.
    std::string error_look;

    // Shows the error line until it is hidden or shows another text.
    void show_error(const std::string& key, const std::string& argument);
    // Shows the error line and fades it out over five seconds.
    void show_error_fading(const std::string& key, const std::string& argument);
    void hide_error();
    // Shows the status line, with its progress bar running when asked.
    void show_status(const std::string& key, const std::string& argument, bool progress);
    // While status reports are enabled: the status line, in a fresh control,
    // with the file name of `path` and the progress bar.
    void show_file_status(const std::string& key, const std::string& path);

    // Shows the page `builder` makes in the "html" box of the box `box_id`,
    // fading the box out when asked. Showing a text stops a fade of the box
    // that is still running.
    void show_text_box(const std::string& box_id, const std::string& key,
                       const std::string& argument, bool fade, const body_builder& builder);
    // One step of the fade `token` of a box.
    void fade_text_box(const std::string& box_id, int steps, int duration_ms,
                       tb::owner_token token);
    void on_text_box_extent(const std::string& box_id, const pui::extent_info& extent);
    // Sets the box's top-right y to `height` + 10 when it is not that yet.
    void fit_text_box(const jj::xml::layout_pointer& box, int height);

    // Replaces the frame's message box with one showing `text`: in the main
    // window's client area when `position.x` is -1, else at `position`
    // given as fractions of the client area. With `fade_out` it answers ""
    // by itself after its fade. `result` (may be empty) gets true for "ok",
    // false for any other answer, in a later turn of this frame's queue.
    void message_box(const std::string& text, std::int32_t flags, bool fade_out,
                     pui::world_point position, std::function<void(bool)> result);
    void message_box_simple(const std::string& text, pui::world_point position);
    void on_message_result(const std::string& child_name, const std::function<void(bool)>& result,
                           const std::string& command);
    // A point of an element as fractions of the client area, for a later
    // message_box; the point unchanged while the client area has no size.
    pui::world_point relative_position(const bat::node_state& element_state,
                                       pui::world_point point);

    main_window* central;
    // Where a message box of the client-area form is placed: the main
    // window's root when null. A dialog that its own window shows above the
    // main window's picture places its message boxes in its own element, so
    // that they show, and take their clicks, above it.
    jj::xml::layout_pointer message_owner;
    std::unique_ptr<bat::bc::status> status;
    std::unique_ptr<bat::bc::button> menu_button;
    bool status_enabled = true;
    // Set by a frame whose document could not be opened and that shows
    // only the error: the main window replaces it with the next one opened.
    bool open_failed = false;

private:
    void stop_fade_(const std::string& box_id, const jj::xml::layout_pointer& box);

    // The running (or finished) fade of each text box, by box id.
    std::map<std::string, tb::owner_token> fades_;
};

} // namespace vqm::frame
