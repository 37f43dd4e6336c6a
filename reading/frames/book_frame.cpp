// The reading frame's construction, its per-book settings and the first
// position it shows.
#include "reading/frames/book_frame.h"

#include "core/log/log.h"
#include "data/broker/connection.h"
#include "documents/locator/locator.h"
#include "documents/pager/page_finder.h"
#include "layout/bcf/layout_lookup.h"
#include "reading/frames/body_scroll.h"
#include "reading/pages/book_gadget.h"
#include "shell/controller/central.h"
#include "windowing/boxes/box_tree.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <utility>

namespace vqm::frame {

namespace {

using history = user_store::book_history;

// A stored number: the decimal integer at the start of the text, 0 when
// there is none.
std::int32_t stored_number_(const std::string& text) {
    return static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

// A setting of the book, else the default.
const std::string* setting_(const history& own, const history& defaults, const char* key) {
    if (const auto it = own.find(key); it != own.end())
        return &it->second;
    if (const auto it = defaults.find(key); it != defaults.end())
        return &it->second;
    return nullptr;
}

} // namespace

book::book(bat::update_callback updater, close_callback close, vqm::central* ctl,
           const std::string& frame_name, const std::string& definition_id,
           jj::xml::layout_pointer layout, jj::xml::layout_pointer owner_node, const params& p)
    : frame::document(std::move(close), std::move(updater), ctl, frame_name, definition_id,
                      std::move(layout), std::move(owner_node)),
      controller(ctl), notes_allowed(p.notes_allowed), open_document(p.open_document) {
    if (bat::data_manager* broker = controller->broker())
        connection = bat::data_manager::connection::create(broker, "book");
    // The menu has nothing to act on before a page shows.
    if (menu_button)
        menu_button->set_visible(false);
}

book::~book() {
    if (document && !document->docid.empty() && !document->discarded) {
        try {
            if (user_store* data = controller->store();
                data && !data->write_book_history(document->docid, settings()))
                log_error_line("vqm::frame::book::~book: the settings are not all written",
                               product_prefix);
        } catch (const std::exception& e) {
            log_error_line(std::string("vqm::frame::book::~book: ") + e.what(), product_prefix);
        }
    }
    // The overlays' Escape traps go with the frame.
    for (const auto& [child_name, held] : children)
        controller->ui().post_unregister_mouse_trap(escape_trap_name(child_name));
    close_pvs_tool();
    title_control.reset();
    if (connection)
        std::exchange(connection, nullptr)->close();
    page_finder.reset();
    position.reset();
}

std::map<std::string, std::string> book::settings() const {
    std::map<std::string, std::string> values;
    values["single_page"] = single_page ? "1" : "0";
    if (position)
        values["page_style"] =
            doc::book::page_style_to_string(static_cast<doc::book::page_style>(position->style));
    values["page_size"] = std::to_string(page_size);
    return values;
}

std::vector<doc::book::page_format_size> book::page_format_sizes(const page_format& format) {
    auto sizes = doc::book::get_page_format_sizes(!format.single_page, format.page_size,
                                                  width_share, height_share);
    if (format.room_width <= 0 || format.room_height <= 0)
        return sizes;
    for (auto& size : sizes) {
        if (size.width <= 0 || size.height <= 0)
            continue;
        const double fit = std::min(static_cast<double>(format.room_width) / size.width,
                                    static_cast<double>(format.room_height) / size.height);
        if (fit >= 1.0)
            continue;
        size.width = std::max<std::int32_t>(1, static_cast<std::int32_t>(size.width * fit));
        size.height = std::max<std::int32_t>(1, static_cast<std::int32_t>(size.height * fit));
    }
    return sizes;
}

void book::page_room(bool single, std::int32_t body_width, std::int32_t body_height,
                     std::int32_t& room_width, std::int32_t& room_height) {
    // A single page frame stands in the middle with the bar beside it; a
    // spread's two frames meet in the middle, the bar beside the right one.
    const std::int32_t width = body_width - 2 * body_gap;
    room_width =
        single ? width - 2 * navbar_room - page_margins : width / 2 - navbar_room - page_margins;
    room_height = body_height - 2 * body_gap - page_margins;
    room_width = std::max<std::int32_t>(room_width, 1);
    room_height = std::max<std::int32_t>(room_height, 1);
}

bool book::body_pixels(body_size& size) const {
    const auto layer = controller->root_layer();
    const auto body = bat::bc::find_box(element, "body");
    if (!layer.valid || !body || body->tag.id.empty())
        return false;
    const pui::element* top = pui::element_of(layer.root_box);
    const pui::element* e = top ? pui::find_element(top, body->tag.id) : nullptr;
    if (!e)
        return false;
    const auto pixels = [&](float length) {
        return static_cast<std::int32_t>(layer.scale ? layer.scale(length) : length);
    };
    const pui::world_params p = pui::get_world_params(layer.root_box, e);
    const pui::world_params window = pui::get_world_params(layer.root_box, top);
    size.width = pixels(p.width);
    size.height = pixels(p.height);
    if (size.width < 1 || size.height < 1)
        return false;
    // Below the smallest window the body keeps the size that window gives
    // it: the pages keep their size and the body scrolls.
    size.needed_width = size.width + std::max(0, smallest_window_width - pixels(window.width));
    size.needed_height = size.height + std::max(0, smallest_window_height - pixels(window.height));
    return true;
}

book::page_format book::current_page_format() const {
    page_format format{single_page, page_size};
    body_size size;
    if (!body_pixels(size))
        return format;
    page_room(single_page, size.needed_width, size.needed_height, format.room_width,
              format.room_height);
    return format;
}

std::vector<doc::book::page_format_size> book::page_formats() const {
    return page_format_sizes(current_page_format());
}

void book::fit_body() {
    auto* spread = find_optional_child<book_gadget>("book_page");
    body_size size;
    if (!spread || !spread->element || !body_pixels(size))
        return;
    if (!scroll)
        scroll = std::make_unique<body_scroll>(queue, on_update, element);
    // A spread wider than the body shows the side its earlier page stands on.
    scroll->from_right = document && document->package.right_to_left;
    scroll->fit(spread->element, size.width, size.height, size.needed_width, size.needed_height);
}

void book::update(const bat::update_info& info) {
    frame::document::update(info);
    fit_body();
    // The spread's pages were made for another body: shown again, they
    // take the room the body gives now.
    auto* spread = find_optional_child<book_gadget>("book_page");
    if (!spread || !position || !document)
        return;
    const page_format now = current_page_format();
    if (now.room_width <= 0 || now == spread->format)
        return;
    // Rebuilt from the reading anchor, as a settings change is: rescaled
    // from the last rebuild's page instead, each rounding took a page off,
    // and a room that changed and came back (a window resized, an overlay
    // beside the pages for a moment) left the book spreads before.
    const position_type p = anchored_position();
    queue.post([this, p] { show_location(p); });
}

void book::process_package() {
    package_ready = true;
    if (!document || !document->locator)
        return;
    history own;
    history defaults;
    if (user_store* data = controller->store()) {
        try {
            own = data->read_book_history(document->docid);
            defaults = data->read_book_history(defaults_id);
        } catch (const std::exception& e) {
            log_error_line(std::string("vqm::frame::book::process_package: ") + e.what(),
                           product_prefix);
        }
    }
    if (const std::string* value = setting_(own, defaults, "single_page"))
        single_page = stored_number_(*value) != 0;

    const auto formats = page_formats();
    if (formats.empty())
        return;
    position_type p;
    p.style = static_cast<std::int32_t>(formats.front().style);
    if (position) {
        // Settings changes start from the reading anchor, not from the
        // current position that the last change rescaled.
        p = anchored_position();
    } else {
        const auto last =
            std::find_if(document->history.begin(), document->history.end(),
                         [](const hicl::item_pointer& i) { return i->type == "last_position"; });
        position_type stored;
        if (last != document->history.end() && position_type::load(**last, stored)) {
            p = stored;
        } else {
            p.zoom = 100;
            if (!document->locator->go_first_page(p)) {
                log_error_line("vqm::frame::book::process_package", product_prefix);
                return;
            }
        }
    }
    if (const std::string* value = setting_(own, defaults, "page_style"))
        p.style = static_cast<std::int32_t>(doc::book::page_style_from_string(*value));
    if (const std::string* value = setting_(own, defaults, "page_size"))
        page_size = stored_number_(*value);
    goto_position(p);
}

} // namespace vqm::frame
