// The reading frame's construction, its per-book settings and the first
// position it shows.
#include "reading/frames/book_frame.h"

#include "core/log/log.h"
#include "data/broker/connection.h"
#include "documents/locator/locator.h"
#include "documents/pager/page_finder.h"
#include "reading/pages/book_gadget.h"
#include "shell/controller/central.h"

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
    if (document && !document->docid.empty()) {
        try {
            if (user_store* data = controller->store();
                data && !data->write_book_history(document->docid, settings()))
                log_error_line("vqm::frame::book::~book: the settings are not all written",
                               product_prefix);
        } catch (const std::exception& e) {
            log_error_line(std::string("vqm::frame::book::~book: ") + e.what(), product_prefix);
        }
    }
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

std::vector<doc::book::page_format_size> book::page_formats() const {
    return doc::book::get_page_format_sizes(!single_page, page_size, width_share, height_share);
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
