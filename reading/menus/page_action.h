// The action menu of a page gadget.
//
// `vqm::frame::page_action` is the popup that a page gadget's action button
// opens over the page: a page of information lines and menu items for the
// position it is given (the page number and count, the page style, the
// table of contents, counting pages, going to a page, the page settings), a
// font-size bar, and a small 3D view of the book's cover. A chosen item goes
// to the menu callback as the text after "#" of its link ("go_to_toc",
// "count_pages", "go_to_page", "pick_size_style"). A step of the font-size
// bar sends its font scale to the font scale command at once, and the menu
// is rebuilt for the new zoom; the popup stays open.
//
// Boxes below the popup's box, by id: "html" (the menu's web box), "body"
// (shown once the menu page has its size), "menu_block" (its top-right y
// takes the menu page's height), "fontsize" (the bar's web box, whose
// `source` holds one marker "[bc:fill_barN]" per step and links
// "#event?act_=bar&ind_=N", optionally with "&factor_=P"; its child `app`
// may give the integer attributes `min`, `max` and `step`), "book_cover"
// (the 3D cover's box). A missing box leaves its part out.
//
// Runs on the controller's thread.
#pragma once

#include "documents/book/book.h"
#include "documents/locator/position.h"
#include "layout/controls/html.h"
#include "shell/frames/popup_frame.h"
#include "windowing/boxes/box_events.h"

#include <functional>
#include <memory>
#include <string>

namespace vqm {
struct central;
}

namespace vqm::frame {

struct page_action : popup {
    using position_type = doc::locator::position;
    using menu_callback = std::function<void(const std::string&)>;
    using scale_callback = std::function<void(int)>;

    // From `definition` under the `content` of `anchor`; `controller` must
    // not be null. `close` runs for a press outside the popup.
    page_action(vqm::central* controller, bat::update_callback updater, const std::string& name,
                const std::string& definition, std::shared_ptr<doc::book> document,
                const position_type& position, jj::xml::layout_pointer model,
                jj::xml::layout_pointer anchor, menu_callback menu, scale_callback font_scale,
                close_callback close);
    ~page_action() override;

    // Rebuilds the menu for `p`.
    void set_position(const position_type& p);
    // A link followed in the menu page.
    void on_navigation(const std::string& url);
    // The menu page's size: shows the menu at that height and makes the
    // cover once.
    void on_extent(const pui::extent_info& extent);
    // A step of the font-size bar.
    void on_font_scale(int percentage);

    // The menu page of `p` for `document`.
    static std::string menu_page(const doc::book& document, const position_type& p);
    // The page count that sizes the 3D cover's model for the book's pages
    // at `p`'s style and volume (150 pages when they are not counted).
    static int cover_pages(const doc::book& document, const position_type& p);

    vqm::central* controller;
    std::shared_ptr<doc::book> document;
    position_type position;
    menu_callback on_menu;
    scale_callback font_scale;
    std::unique_ptr<bat::bc::html> menu;
    bool cover_asked = false; // the cover is made (or asked for) once
};

} // namespace vqm::frame
