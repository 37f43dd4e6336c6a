// The book menu, its buttons, and what the reading frame does behind them:
// the overlays that cover the pages (the notes list, the cover, the fan
// page) and putting the book on the quick desk.
#include "reading/frames/book_menu.h"

#include "core/log/log.h"
#include "core/text/string_table.h"
#include "documents/library/library.h"
#include "documents/locator/locator.h"
#include "layout/bcf/layout_lookup.h"
#include "reading/frames/book_community.h"
#include "reading/frames/book_cover.h"
#include "reading/frames/book_frame.h"
#include "reading/notes/notes_list.h"
#include "shell/controller/central.h"
#include "windowing/boxes/box_tree.h"

#include <cmath>
#include <exception>
#include <utility>

namespace vqm::frame {

namespace {

void log_debug_(const char* function, const std::string& name) {
    log_debug_line(std::string(function) + ": " + name, product_prefix);
}

// The number of pages a book not yet counted shows in 3D.
constexpr std::int32_t uncounted_pages = 150;

} // namespace

// ---- The menu and its buttons ----

book_menu::~book_menu() = default;

book_menu::button::button(bat::update_callback updater, tb::aqueue& parent,
                          const std::string& frame_name, jj::xml::layout_pointer layout,
                          jj::xml::layout_pointer owner_box, std::function<void()> click)
    : active(nullptr, button_definition(frame_name), parent, std::move(updater), frame_name,
             std::move(layout), std::move(owner_box)) {
    control = std::make_shared<bat::bc::labeled_button>(queue, on_update, std::move(click),
                                                        std::string(), element);
}

book_menu::button::~button() {
    control.reset();
}

book_menu::button* book_menu::add_button(std::function<void()> click, active& menu, int index,
                                         const std::string& id) {
    const auto item = bat::bc::find_box(menu.element, "item" + std::to_string(index));
    // The definition is looked for first: a frame made without one would
    // log an error for what is only a skin's choice.
    if (!item || !bat::bc::find_box(menu.model, "_" + button_definition(id)))
        return nullptr;
    try {
        auto made = std::make_shared<button>(menu.on_update, menu.queue, id, menu.model, item,
                                             std::move(click));
        button* raw = made.get();
        menu.children[id] = std::move(made);
        return raw;
    } catch (const std::exception&) {
        return nullptr; // a definition that cannot be made leaves the button out
    }
}

// ---- The reading frame's menu ----

namespace {

// Closes the menu when it is open; the buttons' handlers may also run
// without it (the page action menu shows the cover too).
void close_menu_(book& frame) {
    if (frame.find_child("book_menu"))
        frame.on_menu();
}

// Where the menu hangs: the bottom-right corner of the composed menu button,
// in layout units from the origin of the frame's element; the origin while
// either is not composed.
pui::world_point menu_point_(const bc::root_layer_record& composed, const std::string& button_id,
                             const std::string& frame_id) {
    if (!composed.valid)
        return {};
    const pui::element* root = pui::element_of(composed.root_box);
    const pui::element* button = pui::find_element(root, button_id);
    const pui::element* frame = pui::find_element(root, frame_id);
    if (!button || !frame)
        return {};
    const pui::world_params b = pui::get_world_params(composed.root_box, button);
    const pui::world_params f = pui::get_world_params(composed.root_box, frame);
    return {b.x + b.width - f.x, b.y - f.y};
}

// The frame name of an overlay: the reading frame's name and the overlay's.
std::string overlay_name_(const book& frame, const char* overlay) {
    return frame.name + overlay;
}

} // namespace

std::int32_t book::model_page_count(std::int32_t volume, std::int32_t pages) {
    if (pages < 0)
        pages = uncounted_pages;
    const double n = static_cast<double>(volume) * static_cast<double>(pages) / 2000.0 + 0.5;
    return static_cast<std::int32_t>(std::trunc(n));
}

std::int32_t book::model_page_count() const {
    if (!position)
        return model_page_count(0, uncounted_pages);
    std::int32_t pages = -1;
    if (document && document->locator)
        pages = document->locator->get_page_count(position->style, position->volume);
    return model_page_count(position->volume, pages);
}

void book::on_menu() {
    if (!package_ready || !document || !position)
        return;
    if (find_child("book_menu")) {
        remove_child("menu_book_cover");
        remove_child("book_menu");
        refresh(false);
        return;
    }
    // A press outside the menu closes it, unless it closed meanwhile.
    const auto close = [this] {
        queue.post([this] {
            if (find_child("book_menu"))
                on_menu();
        });
    };
    std::shared_ptr<book_menu> menu;
    try {
        menu = std::make_shared<book_menu>(controller, queue, "book_menu", "book_menu", model,
                                           element, on_update, close, close);
    } catch (const std::exception& e) {
        log_error_line(std::string("vqm::frame::book::on_menu: ") + e.what(), product_prefix);
        return;
    }
    // The buttons' clicks arrive posted, on the menu's queue; what they open
    // may close the menu, so they run on the frame's own queue.
    const auto later = [this](void (book::*handler)()) {
        return [this, handler] { queue.post([this, handler] { (this->*handler)(); }); };
    };
    if (document->get_type() != "notes") {
        book_menu::add_button(later(&book::on_notes), *menu, 1, "book_notes_button");
        book_menu::add_button(later(&book::on_put_on_desk), *menu, 2, "put_on_desk_button");
        book_menu::add_button(later(&book::on_show_cover), *menu, 3, "cover_button");
        book_menu::add_button(later(&book::on_community), *menu, 4, "community_button");
        // The forum covers the pages like the other overlays: the menu
        // closes first, whether the forum opens or not.
        book_menu::add_button(
            [this] {
                queue.post([this] {
                    close_menu_(*this);
                    static_cast<void>(open_forum());
                });
            },
            *menu, 5, "book_forum_button");
    } else {
        book_menu::add_button(later(&book::on_show_cover), *menu, 1, "cover_button");
    }
    // The frame's own button: the owner may hold other reading frames (the
    // all-notes book the user went to), whose buttons are not shown.
    if (const auto anchor = bat::bc::find_box(element, "menu_button")) {
        menu->anchor_node = anchor;
        menu->show(element->tag.id,
                   menu_point_(controller->root_layer(), anchor->tag.id, element->tag.id));
    }
    children["book_menu"] = menu;

    if (const auto preview = bat::bc::find_box(menu->element, "book_cover")) {
        remove_child("menu_book_cover");
        book_cover_params p;
        p.place = {
            "menu_book_cover", "book_cover_view", controller, on_update, nullptr, model, preview};
        p.document = document;
        p.pages = model_page_count();
        p.mode = 1;
        try {
            if (auto cover = book_cover_registry::make(p))
                children["menu_book_cover"] = std::move(cover);
            else
                log_info_line("vqm::frame::book::on_menu: no 3D covers here", product_prefix);
        } catch (const std::exception& e) {
            log_error_line(std::string("vqm::frame::book::on_menu: ") + e.what(), product_prefix);
        }
    }
    refresh(false);
}

void book::cover_pages(bool covered) {
    // The frame's own element: an overlay that is open stays as it is.
    active::exclude(covered);
    refresh(owner != nullptr);
}

void book::on_notes() {
    page_finder.reset();
    log_debug_("vqm::frame::book::on_notes", name);
    if (find_child("notes"))
        return;
    notes::params p;
    p.document = document;
    p.goto_note = [this](const hicl::item_pointer& item) { on_goto_note_pos(item); };
    try {
        children["notes"] = std::make_shared<notes>(
            [this] { queue.post([this] { on_close_notes(); }); }, on_update, controller,
            overlay_name_(*this, "book_notes"), "book_notes", model, owner, p);
    } catch (const std::exception& e) {
        log_error_line(std::string("vqm::frame::book::on_notes: ") + e.what(), product_prefix);
        close_menu_(*this);
        return;
    }
    close_on_escape("notes", [this] { on_close_notes(); });
    close_menu_(*this);
    cover_pages(true);
}

void book::on_put_on_desk() {
    log_debug_("vqm::frame::book::on_put_on_desk", name);
    const std::shared_ptr<doc::library> library =
        controller->workspace ? controller->workspace->user_library() : nullptr;
    if (library && document) {
        const std::string title = document->get_title();
        const std::string text =
            library->put_on_desk(document->docid)
                ? string_table::lookup_format("msg:doc_put_to_desk", "%s put on quick desk", title)
                : string_table::lookup_format("msg:doc_exists_on_desk",
                                              "%s is already on quick desk", title);
        message_box_simple(text, {-1.0f, -1.0f});
    } else {
        log_error_line("vqm::frame::book::on_put_on_desk: no library", product_prefix);
    }
    close_menu_(*this);
}

void book::on_show_cover() {
    log_debug_("vqm::frame::book::on_show_cover", name);
    if (!position)
        return;
    if (auto* shown = find_optional_child<active>("book_cover")) {
        shown->exclude(false);
        close_menu_(*this);
        active::exclude(true);
        refresh(true);
        return;
    }
    close_menu_(*this);
    book_cover_params p;
    p.place = {overlay_name_(*this, "book_cover"),
               "book_cover",
               controller,
               on_update,
               [this] { queue.post([this] { on_close_book_cover(); }); },
               model,
               owner};
    p.document = document;
    p.pages = model_page_count();
    p.mode = 5;
    try {
        auto cover = book_cover_registry::make(p);
        if (!cover) {
            log_info_line("vqm::frame::book::on_show_cover: no 3D covers here", product_prefix);
            return;
        }
        children["book_cover"] = std::move(cover);
    } catch (const std::exception& e) {
        log_error_line(std::string("vqm::frame::book::on_show_cover: ") + e.what(), product_prefix);
        return;
    }
    active::exclude(true);
    refresh(true);
}

void book::on_community() {
    log_debug_("vqm::frame::book::on_community", name);
    if (find_child("community"))
        return;
    book_community_params p;
    p.place = {overlay_name_(*this, "book_community"),
               "book_community",
               controller,
               on_update,
               [this] { queue.post([this] { on_close_community(); }); },
               model,
               owner};
    p.document = document;
    std::shared_ptr<active> page;
    try {
        page = book_community_registry::make(p);
    } catch (const std::exception& e) {
        log_error_line(std::string("vqm::frame::book::on_community: ") + e.what(), product_prefix);
    }
    close_menu_(*this);
    if (!page) {
        if (!book_community_registry::registered())
            log_info_line("vqm::frame::book::on_community: no fan pages here", product_prefix);
        return;
    }
    children["community"] = std::move(page);
    cover_pages(true);
}

void book::close_on_escape(const std::string& child_name, std::function<void()> close) {
    bat::uiproxy::mouse_trap_item trap;
    trap.name = escape_trap_name(child_name);
    trap.escape = bat::uiproxy::relay_call(queue_reference(), std::move(close));
    controller->ui().post_register_mouse_trap(trap);
}

std::string book::escape_trap_name(const std::string& child_name) const {
    return name + "/" + child_name;
}

void book::remove_child(const std::string& child_name) {
    if (find_child(child_name))
        controller->ui().post_unregister_mouse_trap(escape_trap_name(child_name));
    frame::document::remove_child(child_name);
}

void book::on_close_notes() {
    log_debug_("vqm::frame::book::on_close_notes", name);
    remove_child("notes");
    active::exclude(false);
    if (position) {
        const position_type p = *position;
        goto_position(p);
    }
    refresh(owner != nullptr);
}

void book::on_close_community() {
    log_debug_("vqm::frame::book::on_close_community", name);
    remove_child("community");
    cover_pages(false);
    // The fan page may have changed the book's covers: their edition is
    // read again.
    if (document && !document->edition.empty()) {
        document->edition_items.clear();
        document->load_edition(document->edition);
    }
}

void book::on_close_book_cover() {
    log_debug_("vqm::frame::book::on_close_book_cover", name);
    active::exclude(false);
    remove_child("book_cover");
    refresh(true);
}

void book::on_close_and_show(const std::string& child) {
    log_debug_("vqm::frame::book::on_close_and_show", name);
    remove_child(child);
    cover_pages(false);
}

} // namespace vqm::frame
