/*
 * Fills a popup over a page with an HTML menu, a font-size bar and a cover view, and passes the
 * reader's choices on to callbacks. The constructor places the popup, adds the bar and calls
 * set_position, which writes the menu from the book's locator and hands it to the HTML control.
 * That control reports its size to on_extent, which reveals the menu and asks for the cover.
 * Choices are posted to a queue with a copy of the callback instead of being run inside the
 * click's handler. A bar step also leads back to set_position with the new zoom.
 */
#include "reading/menus/page_action.h"

#include "core/log/log.h"
#include "core/net/url_text.h"
#include "core/text/string_table.h"
#include "core/xml/dom_search.h"
#include "core/xml/writer.h"
#include "documents/locator/locator.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/visibility.h"
#include "reading/frames/book_cover.h"
#include "reading/menus/popup_place.h"
#include "shell/controller/central.h"
#include "shell/frames/box_corner.h"

#include <boost/format.hpp>

#include <cstdlib>
#include <optional>
#include <utility>

namespace vqm::frame {

namespace {

// The decimal integer at the start of the text, 0 when there is none.
int leading_number_(const std::string& text) {
    // Reading stops at the first character that is no digit, so "90%" gives 90. Callers cannot
    // tell a missing number from a real 0.
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// A template of the string table formatted with the arguments, escaped for
// the page; nothing when the table lacks it or it takes another number of
// arguments (logged: the line is left out).
template <class... Args>
std::optional<std::string> formatted_(const char* id, const Args&... args) {
    const std::optional<std::string> text = string_table::find(id);
    if (!text)
        return std::nullopt;
    // Boost.Format throws for a malformed template as well as for a wrong number of arguments, the
    // latter partly as late as str(), so all three steps stay inside the try.
    try {
        boost::format f(*text);
        (f % ... % args);
        std::string escaped;
        // Escaping comes after formatting, so it covers the arguments as well as the template.
        jj::xml::escape_text(f.str(), escaped);
        return escaped;
    } catch (const boost::io::format_error& e) {
        log_error_line(std::string("vqm::frame::page_action::menu_page: ") + id + ": " + e.what(),
                       product_prefix);
        return std::nullopt;
    }
}

// Puts the text in as it is; it has to be escaped already, as the result of formatted_ is.
std::string info_line_(const std::string& text) {
    return "<div class=\"small_info_block\" style=\"width:100%;\">" + text + "</div>";
}

// Neither argument is escaped, so both should be plain literals. The label goes in as a marker
// with the label's key, not as words.
std::string menu_item_(const char* href, const char* label) {
    return std::string("<a class=\"menu_item\" href=\"") + href + "\">[bc:menu:label:" + label +
           "]</a>";
}

// The font-size bar: a row of steps between a smallest and a largest font
// scale on the popup's box "fontsize". It owns no element of its own; a
// step clicked sends its percentage to the scale callback, posted on the
// bar's own queue.
struct fontsize : base {
    // `bar_box` is used at once and must not be null. An attribute missing from `app` keeps its
    // default, so a bar without any runs from 70 to 130 by 10.
    fontsize(tb::aqueue& parent, bat::update_callback updater, int initial,
             jj::xml::layout_pointer bar_box, std::function<void(int)> scale)
        : base("fontsize", parent), box(std::move(bar_box)), on_update(std::move(updater)),
          on_scale(std::move(scale)) {
        if (const auto app = box->find_child(bat::bc::bcf_name("app"))) {
            const auto read = [&app](const char* name, int& value) {
                if (const auto* attribute = bat::bc::get_attribute(app, name))
                    value = leading_number_(attribute->value);
            };
            read("min", min);
            read("max", max);
            read("step", step);
        } else {
            log_error_line("fontsize::fontsize: params not found", product_prefix);
        }
        // The control has to exist before set_index, which draws through it.
        bar = std::make_unique<bat::bc::html>(
            queue, on_update,
            [this](const std::string& url, const std::map<std::string, std::string>& f) {
                on_navigate(url, f);
            },
            nullptr, nullptr, nullptr, box);
        // Integer division picks the step: with the defaults, zoom 100 gives (100 - 70) / 10 = 3,
        // and 104 gives 3 too. A zoom of 50 gives -2, which leaves every step empty.
        if (step != 0)
            set_index((initial - min) / step);
    }
    ~fontsize() override {
        // The control's callback holds `this`, so the control goes first.
        bar.reset();
        on_scale = nullptr;
    }

    // Draws the bar with steps 0 to k filled.
    void set_index(int k) {
        if (step == 0)
            return;
        // From 70 to 130 by 10 there are seven markers, fill_bar0 to fill_bar6; k = 3 fills the
        // first four.
        std::map<std::string, std::string> fill;
        for (int i = 0; i <= (max - min) / step; ++i)
            fill["fill_bar" + std::to_string(i)] = i <= k ? "fill" : "empty";
        bar->set_html("", "", fill, true);
        if (on_update)
            on_update(bat::update_info{box});
    }

    void on_navigate(const std::string& url, const std::map<std::string, std::string>&) {
        const query_map query = parse_url_query(url);
        const auto act = query.find("act_");
        const auto index = query.find("ind_");
        if (act == query.end() || act->second != "bar" || index == query.end())
            return;
        const int k = leading_number_(index->second);
        const auto factor = query.find("factor_");
        // An explicit factor wins over the step's own value. With the defaults, "ind_=2" alone
        // gives 70 + 10 * 2 = 90, and with "factor_=95" it gives 95 while step 2 is still the one
        // drawn.
        const int percentage =
            factor != query.end() ? leading_number_(factor->second) : min + step * k;
        if (percentage <= 0) {
            // No page can be laid out at such a scale.
            log_error_line("fontsize::on_navigate: no font scale: " + url, product_prefix);
            return;
        }
        set_index(k);
        if (on_scale)
            queue.post([call = on_scale, percentage] { call(percentage); });
    }

    jj::xml::layout_pointer box;
    bat::update_callback on_update;
    std::function<void(int)> on_scale;
    int min = 70;
    int max = 130;
    int step = 10;
    std::unique_ptr<bat::bc::html> bar;
};

} // namespace

page_action::page_action(vqm::central* ctl, bat::update_callback updater,
                         const std::string& frame_name, const std::string& definition_id,
                         std::shared_ptr<doc::book> doc, const position_type& p,
                         jj::xml::layout_pointer layout, jj::xml::layout_pointer anchor,
                         menu_callback menu_cb, scale_callback scale, close_callback close)
    : popup(ctl, ctl->central_queue(), frame_name, definition_id, std::move(layout),
            popup_owner(ctl, anchor), std::move(updater), close, close),
      controller(ctl), document(std::move(doc)), position(p), on_menu(std::move(menu_cb)),
      font_scale(std::move(scale)) {
    show_at_anchor(*this, anchor);
    // The bar's steps come back to this popup's on_font_scale, not straight to the caller's
    // callback, because the menu has to follow the new zoom.
    if (const auto bar_box = bat::bc::find_box(element, "fontsize"))
        children["fontsize"] = std::make_shared<fontsize>(queue, on_update, p.zoom, bar_box,
                                                          [this](int z) { on_font_scale(z); });
    set_position(p);
}

page_action::~page_action() {
    // The menu's callbacks hold `this`, so the control is destroyed before the members they read
    // are cleared.
    menu.reset();
    on_menu = nullptr;
    font_scale = nullptr;
}

// A page number or count of -1 means unknown. Without a number the first line is left out, and
// without a total the line names the number alone.
std::string page_action::menu_page(const doc::book& document, const position_type& p) {
    std::string entries;
    std::int32_t n = -1;
    std::int32_t total = -1;
    bool counts_missing = true;
    if (document.locator) {
        n = document.locator->get_page_number(p);
        if (n != -1) {
            std::int32_t used = 0;
            total = document.locator->get_page_count(p.style, p.volume, &used);
            // `used` receives the volume the count belongs to. A count for another volume is still
            // shown in the line, but the menu then offers counting as if there were none.
            counts_missing = total == -1 || used != p.volume;
        }
    }
    if (n != -1) {
        const auto line = total != -1 ? formatted_("msg:page_num_total", n, total)
                                      : formatted_("msg:page_num", n);
        if (line)
            entries += info_line_(*line);
    }
    if (!document.package.nav.document.empty())
        entries += menu_item_("#go_to_toc", "go_to_toc");
    if (counts_missing)
        entries += menu_item_("#count_pages", "count_pages");
    entries += menu_item_("#go_to_page", "go_to_page");
    // The same link as above under another label: counting comes before "go_to_page" while counts
    // are missing, and moves behind it as a recount once they fit the volume.
    if (!counts_missing)
        entries += menu_item_("#count_pages", "recount_pages");
    if (const auto line = formatted_(
            "msg:page_format",
            doc::book::get_page_style_label(static_cast<doc::book::page_style>(p.style))))
        entries += info_line_(*line);
    entries += menu_item_("#pick_size_style", "pick_page_size_style");
    return "<body class=\"page_action_menu_body\"><div class=\"menu_block\">" + entries +
           "</div></body>";
}

int page_action::cover_pages(const doc::book& document, const position_type& p) {
    std::int32_t count =
        document.locator ? document.locator->get_page_count(p.style, p.volume) : -1;
    if (count == -1)
        count = 150;
    // Adding 0.5 before the cast rounds to the nearest whole number: volume 1500 with 150 pages
    // gives 112.5, so 113. Multiplying as double keeps large counts from overflowing.
    return static_cast<int>(static_cast<double>(p.volume) * count / 2000.0 + 0.5);
}

void page_action::set_position(const position_type& p) {
    // Stored before the early return, so on_extent and on_font_scale see the current position even
    // when there is no menu box.
    position = p;
    const auto html = bat::bc::find_box(element, "html");
    if (!html || !document)
        return;
    const std::string page = menu_page(*document, p);
    html->tag.mouse_mode = 0;
    // The control is made once; later calls just give it a new page.
    if (!menu)
        menu = std::make_unique<bat::bc::html>(
            queue, on_update,
            [this](const std::string& url, const std::map<std::string, std::string>&) {
                on_navigation(url);
            },
            [this](const pui::extent_info& e) { on_extent(e); }, nullptr, nullptr, html);
    menu->set_html(page, "", {}, true);
    refresh(false);
}

void page_action::on_navigation(const std::string& url) {
    log_info_line("vqm::frame::page_action::on_navigation: url=" + url, product_prefix);
    const auto hash = url.find('#');
    if (!on_menu || hash == std::string::npos)
        return;
    // The callback and the item are captured by value, so the posted call does not touch this
    // popup. "#go_to_page" arrives as "go_to_page".
    queue.post([call = on_menu, item = url.substr(hash + 1)] { call(item); });
}

void page_action::on_extent(const pui::extent_info& extent) {
    if (const auto body = bat::bc::find_box(element, "body"))
        bat::bc::set_visible(true, body);
    if (const auto block = bat::bc::find_box(element, "menu_block")) {
        const bc::root_layer_record root = controller->root_layer();
        if (root.valid)
            set_box_corner(extent.content_height, "top-right", root, block);
    }
    refresh(false);
    if (cover_asked || find_child("book_cover"))
        return;
    const auto cover_box = bat::bc::find_box(element, "book_cover");
    if (!cover_box || !document)
        return;
    // Set before the maker is asked, so a missing maker is logged once and not at each size
    // report. When the cover's box or the document is missing, the flag stays false and the next
    // report looks again.
    cover_asked = true;
    book_cover_params params;
    params.place.name = "book_cover";
    params.place.definition = "book_cover_view";
    params.place.controller = controller;
    params.place.updater = on_update;
    params.place.model = model;
    params.place.owner = cover_box;
    params.document = document;
    // Taken from the position at this moment; a later set_position does not resize a cover already
    // made.
    params.pages = cover_pages(*document, position);
    params.mode = 4;
    if (auto cover = book_cover_registry::make(params))
        children["book_cover"] = std::move(cover);
    else
        log_info_line("vqm::frame::page_action::on_extent: no 3D cover is registered",
                      product_prefix);
}

void page_action::on_font_scale(int percentage) {
    if (font_scale)
        queue.post([call = font_scale, percentage] { call(percentage); });
    // Changes the zoom alone and keeps the rest of the position. set_position stores the result,
    // so the next step starts from it.
    position_type p = position;
    p.zoom = percentage;
    set_position(p);
}

} // namespace vqm::frame
