// The book menu of a reading frame: a popup of up to five buttons (the
// book's notes, the quick desk, the cover, the fan page, the forum) with an
// optional 3D preview of the book in its box "book_cover".
//
// The menu's buttons are small frames of their own, `book_menu::button`,
// each built from the skin definition named after the button's id followed
// by "_button" and placed on the menu's box "item" followed by the item's
// number. A skin that lacks the item box or the button's definition leaves
// the button out; the 3D cover menus place their buttons the same way.
//
// The reading frame opens and closes the menu (`vqm::frame::book::on_menu`,
// book_menu.cpp holds it with the handlers of the buttons and the overlays
// they open). Everything runs on the reading frame's queue.
#pragma once

#include "layout/controls/button.h"
#include "shell/frames/popup_frame.h"

#include <functional>
#include <memory>
#include <string>

namespace vqm::frame {

struct book_menu : popup {
    using popup::popup;
    ~book_menu() override;

    struct button : active {
        // From the definition `name` + "_button" under the `content` of
        // `owner`, with a labeled button over the whole element whose click
        // (posted by the button) runs `click`. Throws like `active` when the
        // definition is missing.
        button(bat::update_callback updater, tb::aqueue& parent, const std::string& name,
               jj::xml::layout_pointer model, jj::xml::layout_pointer owner,
               std::function<void()> click);
        ~button() override;

        std::shared_ptr<bat::bc::labeled_button> control;
    };

    // The definition of the button `id`.
    static std::string button_definition(const std::string& id) { return id + "_button"; }

    // Places the button `id` on the box "item" + `index` of `menu` (any
    // active frame: the book menu, the 3D cover's menus) and makes it the
    // menu's child `id`, replacing one of that name; nothing (and null) when
    // the menu has no such box or the button cannot be made (no definition).
    static button* add_button(std::function<void()> click, active& menu, int index,
                              const std::string& id);
};

} // namespace vqm::frame
