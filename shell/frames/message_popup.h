// The message and confirmation box of the frame framework.
//
// It shows one text in the page the skin's definition "message" has for
// the kind of message ("confirmation", "message" or "static", chosen by
// the flags), and answers with the command of the link the user follows
// ("#event?act_=ok" answers "ok"), or with an empty text when the user
// presses outside it or when its fade-out ends. It sits at a point next to
// its owner's element, or where the skin puts it in the client area, and
// takes the height of its text once the page has been measured.
#pragma once

#include "layout/controls/html.h"
#include "shell/frames/popup_frame.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace vqm::frame {

struct message : popup {
    using result_callback = std::function<void(const std::string&)>;

    // What the creator asks for: where the answer goes (may be empty), the
    // text, and the flags. Bits 0 and 1 choose the kind; bit 2 asks the
    // owner to keep the box after an answer.
    struct params {
        result_callback on_result;
        std::string text;
        std::int32_t flags = 0;
        // The text is markup (a line break in it) whose inserted parts the
        // creator escaped; otherwise it is shown as text.
        bool markup = false;
    };

    // The kinds that bits 0 and 1 choose (see kind_name); bit 2 is the
    // owner's.
    static constexpr std::int32_t static_kind = 0;
    static constexpr std::int32_t message_kind = 1;
    static constexpr std::int32_t confirmation_kind = 3;
    static constexpr std::int32_t keep_open_flag = 4;

    // In the client area, where the skin places it; shown at its first size
    // report.
    message(main_window* central, tb::aqueue& parent, bat::update_callback updater,
            jj::xml::layout_pointer model, jj::xml::layout_pointer owner, const params& record);
    // At `point` of the owner's element (layout units from its origin).
    message(main_window* central, tb::aqueue& parent, bat::update_callback updater,
            jj::xml::layout_pointer model, jj::xml::layout_pointer owner, const params& record,
            pui::world_point point);
    ~message() override;

    // "confirmation" for flags with bits 0 and 1, "message" for bit 0 alone,
    // else "static".
    static std::string kind_name(std::int32_t flags);

    // Shows the text in the page of the kind, escaped unless it is markup.
    void build_body();
    // Fades the box out over 36 seconds and then answers "".
    void show_text();
    void on_navigate(const std::string& url, const std::map<std::string, std::string>& fields);
    void on_extent(const pui::extent_info& extent);

    result_callback on_result;
    std::string text;
    std::int32_t flags = 0;
    bool markup = false;
    std::unique_ptr<pui::world_point> position; // the anchored form's point
    bool waiting_for_size = true;
    std::unique_ptr<bat::bc::html> page;

private:
    void init_(const params& record);
    void answer_(const std::string& command);
};

} // namespace vqm::frame
