// From a reading position to the shown spread: the page-view size of the
// position's zoom, its page volume, the spread, and the moves to positions
// stored in notes, bookmarks and messages.
#include "reading/frames/book_frame.h"

#include "core/log/log.h"
#include "core/xml/writer.h"
#include "documents/book/document_format.h"
#include "documents/locator/locator.h"
#include "documents/pager/page_finder.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/visibility.h"
#include "reading/frames/pvs_tool.h"
#include "reading/pages/book_gadget.h"
#include "shell/controller/central.h"

#include <algorithm>
#include <utility>

namespace vqm::frame {

// How many page-view sizes fit into the page's area, with the fraction cut off: a format of 600 by
// 800 and a size of 3300 give 480000 / 3300 = 145.45, so 145. The result is 0 when the size is not
// known, and first_spread_items takes 0 as "no volume yet".
std::int32_t book::page_volume(const doc::book::page_format_size& format, std::int32_t pvs) {
    if (pvs <= 0)
        return 0;
    const std::int32_t area = format.width * format.height;
    return static_cast<std::int32_t>(static_cast<double>(area) / static_cast<double>(pvs));
}

// Shows the position at once when the page-view size of its zoom is known; otherwise the measuring
// tool is opened and on_pvs_extent shows the position once a usable size is reported. The return
// therefore does not mean that the page has changed.
void book::goto_position(const position_type& p) {
    if (!document || !document->locator)
        return;
    position_type q = p;
    const auto& spine = document->package.spine;
    const bool in_spine =
        std::any_of(spine.begin(), spine.end(),
                    [&q](const doc::package::itemref& r) { return r.idref == q.item_id; });
    // A stored position may name an item the spine does not hold; the book's first page then takes
    // its place. When there is none either, the shown page stays.
    if (!in_spine && !document->locator->go_first_page(q))
        return;
    std::int32_t pvs = 0;
    if (controller->find_page_view_size(pvs, q.zoom) && pvs > 0) {
        // Made while the spread's boxes are built: a box that asks for its
        // page while it is being made waits for it.
        prepare_first_spread_(q, pvs);
        show_location(q);
        return;
    }
    // The measuring tool keeps its own copy of the position, since its report arrives after this
    // call has ended.
    open_pvs_tool(q);
    // Made while the page-view size is measured.
    prepare_first_spread_(q, 0);
}

// A size of 0 stands for "still being measured": the items are then picked from the position as it
// is, without rescaling it.
void book::prepare_first_spread_(const position_type& p, std::int32_t pvs) {
    // Only new page boxes: a spread on screen keeps its documents through
    // a change of the font size.
    if (find_optional_child<book_gadget>("book_page") || !document)
        return;
    const auto formats = page_formats();
    auto format = std::find_if(formats.begin(), formats.end(), [&p](const auto& f) {
        return static_cast<std::int32_t>(f.style) == p.style;
    });
    // A style the book has no format for falls back to the first format. With an empty list that
    // is still the end, which the second test catches before the format is read.
    if (format == formats.end())
        format = formats.begin();
    if (format == formats.end())
        return;
    const std::int32_t volume = pvs > 0 ? page_volume(*format, pvs) : 0;
    // A box that never showed a page writes its first one at 100 %.
    book_gadget::prepare_items(controller, *document, first_spread_items(p, volume), format->width,
                               format->height, 100);
}

// The items whose documents the first spread needs, the left page's first: one for a single page,
// otherwise at most two. Both entries may name the same item when the next page lies in the same
// chapter.
std::vector<std::string> book::first_spread_items(const position_type& p,
                                                  std::int32_t volume) const {
    // Without a volume the page number cannot be converted, but the item is known all the same,
    // and only the item is used here.
    const position_type left = volume > 0 ? spread_position_(p, volume) : p;
    std::vector<std::string> items{left.item_id};
    if (single_page || !document)
        return items;
    position_type right;
    if (book_gadget::known_next(document.get(), left, right)) {
        items.push_back(right.item_id);
        return items;
    }
    // Where the next page is not known, the item after the left one in linear reading order is
    // taken as the candidate for the right page.
    const std::string next = book_gadget::next_linear_item(document->package, left.item_id);
    if (!next.empty())
        items.push_back(next);
    return items;
}

// Converts a position to the given volume and moves it to the start of its spread. Page numbers
// hold only for the volume they were counted at, so the alignment must come after the rescaling,
// on the new number.
book::position_type book::spread_position_(const position_type& p, std::int32_t volume) const {
    position_type placed = p;
    // A volume of 0 means that the page number has no scale to convert from, so the position goes
    // to the start of its item.
    if (placed.volume == 0) {
        placed.page = 0;
        placed.volume = volume;
    } else {
        position_type::rescale(placed, placed.style, volume);
    }
    align_to_spread(placed);
    return placed;
}

void book::open_pvs_tool(const position_type& p) {
    open_pvs_tool(p, [this, p](const pui::extent_info& e) { on_pvs_extent(p, e); });
}

// Registers this frame, under its name, as waiting for the size at the position's zoom. The report
// is posted to the frame's own queue, so the callback does not run on the measuring side. When the
// model has no measuring place, nothing is registered and the callback is not called.
void book::open_pvs_tool(const position_type& p,
                         std::function<void(const pui::extent_info&)> on_extent) {
    const auto content = pvs_tool::measuring_place(model);
    if (!content)
        return;
    pvs_tool::waiter w;
    w.frame = name;
    w.zoom = p.zoom;
    w.on_extent =
        bat::post_callback<void(pui::extent_info)>(queue_reference(), std::move(on_extent));
    w.redraw = [this] { refresh(true); };
    pvs_tool::wait(content, std::move(w), controller->central_queue());
    refresh(true);
}

void book::close_pvs_tool() {
    // The place and the name must be the ones open_pvs_tool registered with, or the wait is not
    // found.
    pvs_tool::leave(pvs_tool::measuring_place(model), name);
}

void book::on_pvs_extent(const position_type& p, const pui::extent_info& extent) {
    // The extent is processed first because that caches the size under this zoom; show_location
    // then asks the controller for the size at the same zoom and gives up without one.
    if (process_tool_extent(extent, p.zoom))
        show_location(p);
}

bool book::process_tool_extent(const pui::extent_info& extent, std::int32_t zoom) {
    const std::int32_t pvs = pvs_tool::page_view_size(extent);
    log_line line(product_prefix);
    line << "vqm::frame::book::process_tool_extent"
         << " w=" << extent.content_width << " h=" << extent.content_height << " pvs=" << pvs
         << " zoom=" << zoom;
    if (pvs <= 0) {
        // No size can be had from it: nothing is cached, the frame waits
        // for a report it can use.
        line << ": no page-view size";
        line.flush_error();
        return false;
    }
    line.flush_info();
    // Kept in the controller by zoom alone, so the entry is not tied to this frame or its page
    // format.
    controller->pvs_cache[zoom] = pvs;
    return true;
}

// Makes the position current and brings the spread, the menu button and the title in line with it.
// Without page formats or a page-view size it returns before the current position is touched.
void book::show_location(const position_type& p) {
    // A link search still running would otherwise report later and move the reader away from the
    // page asked for here.
    page_finder.reset();
    const auto formats = page_formats();
    if (formats.empty())
        return;
    auto format = std::find_if(formats.begin(), formats.end(), [&p](const auto& f) {
        return static_cast<std::int32_t>(f.style) == p.style;
    });
    if (format == formats.end())
        format = formats.begin();
    std::int32_t pvs = 0;
    if (!controller->find_page_view_size(pvs, p.zoom) || pvs <= 0)
        return;
    const std::int32_t volume = page_volume(*format, pvs);
    // A position taken from the anchor is a rescaling of it (a font or
    // settings change), which leaves the anchor; any other is a move.
    const bool rescaling = anchor && anchor->item_id == p.item_id && anchor->page == p.page &&
                           anchor->volume == p.volume;

    // The new position is built before the old one is released, so the argument may refer to the
    // current position; it must not be read after this line.
    position = std::make_unique<position_type>(spread_position_(p, volume));
    if (!rescaling)
        set_anchor();

    const auto body = bat::bc::find_box(element, "body");
    if (!body) {
        log_error_line("vqm::frame::book::show_location: body not found", product_prefix);
        return;
    }
    bat::bc::set_visible(true, body);
    // The frame's own menu button; a skin may keep it beside the frame.
    auto menu = bat::bc::find_box(element, "menu_button");
    if (!menu)
        menu = bat::bc::find_box(owner, "menu_button");
    if (menu)
        bat::bc::set_visible(true, menu);
    open_page();
    update_title();
}

// The handlers hold a plain pointer to the frame, so the spread that gets them must not outlive
// it. The two flags are read once, here: a later change needs new commands.
book::page_commands book::make_page_commands() {
    page_commands c;
    c.notes_allowed = notes_allowed;
    c.count_pages = [this] { on_count_pages(true, false); };
    c.goto_page = [this] { on_goto_page(); };
    c.goto_chapter = [this] { on_goto_chapter(); };
    c.pick_size_style = [this] { on_pick_size_style(); };
    c.prev_page = [this] { on_prev_page(); };
    c.next_page = [this] { on_next_page(); };
    c.page_wheel = [this](int step) { on_page_wheel(step); };
    c.book_search = [this] { on_book_search(); };
    c.chapter_page = [this](const std::string& item, int page) { goto_chapter_page(item, page); };
    c.single_page = single_page;
    c.font_scale = [this](int zoom) { on_font_scale(zoom); };
    c.goto_bookmark = [this](const hicl::item_pointer& item) { on_goto_bookmark(item); };
    c.goto_toc = [this] { on_goto_toc(); };
    c.page_navigate = [this](const std::string& url,
                             const std::map<std::string, std::string>& fields) {
        on_page_navigate(url, fields);
    };
    c.post_comment = [this](const position_type& p, const pui::selection& selection) {
        on_post_comment(p, selection);
    };
    return c;
}

void book::open_page() {
    if (!position)
        return;
    if (auto* spread = find_optional_child<book_gadget>("book_page")) {
        // A spread of the same format and style is only moved, which keeps its page boxes. A
        // change of either needs a new one, which gets its position through the constructor.
        if (spread->format == current_page_format() && spread->position.style == position->style) {
            commit_position();
            return;
        }
        remove_child("book_page");
    }
    const auto body = bat::bc::find_box(element, "body");
    if (!body) {
        log_error_line("vqm::frame::book::open_page: body not found", product_prefix);
        return;
    }
    auto spread = std::make_shared<book_gadget>(
        controller, on_update, "book_page", single_page ? "page_frame_single" : "page_frame_double",
        document, *position, make_page_commands(), current_page_format(), model, body);
    children["book_page"] = spread;
    fit_body();
    refresh(false);
}

void book::commit_position() {
    auto* spread = find_optional_child<book_gadget>("book_page");
    if (!spread || !position)
        return;
    // Corrected before both uses below, so that the spread and the stored last position agree on
    // the page.
    if (position->page < 0)
        position->page = 0;
    spread->set_location(*position);
    hicl::item stored;
    position_type::save(stored, *position);
    document->set_last_position(stored);
}

// False means that the item holds no usable position, which on_goto_bookmark takes as a reason to
// delete the bookmark. True means only that the move was handed to goto_position, which may still
// be waiting for a measurement. The frame is made visible in either case.
bool book::goto_item(const hicl::item_pointer& item) {
    bat::bc::set_visible(true, element);
    refresh(owner != nullptr);
    if (!item || !item->values.count("position")) {
        log_error_line("vqm::frame::book::goto_item", product_prefix);
        return false;
    }
    const auto value = item->values.find("position");
    const auto stored = value->second.nested();
    if (!stored || stored->empty()) {
        log_error_line("vqm::frame::book::goto_item: 1", product_prefix);
        return false;
    }
    position_type p = position_type::select_nearest(*stored, position ? position->volume : 0);
    if (p.item_id.empty()) {
        log_error_line("vqm::frame::book::goto_item: 2", product_prefix);
        return false;
    }
    // The place comes from the item, but the reader's present style, volume and zoom are kept: a
    // note made at zoom 150 opens at 100 when that is the current zoom. With no current position
    // the stored values stand.
    if (position) {
        position_type::rescale(p, position->style, position->volume);
        p.zoom = position->zoom;
    }
    goto_position(p);
    return true;
}

void book::on_goto_bookmark(const hicl::item_pointer& item) {
    log_line line(product_prefix);
    line << "vqm::frame::book::on_goto_bookmark: " << name;
    line.flush_debug();
    if (!goto_item(item) && item && document)
        document->remove_bookmark(item->id);
}

// On false the output is left untouched; a document with an empty id counts as none.
bool book::shown_document(document_facts& out) const {
    if (!document || document->docid.empty())
        return false;
    out.docid = document->docid;
    out.title = document->get_title();
    out.author = document->get_author();
    out.format = doc::get_document_format(file_path);
    return true;
}

std::string book::local_file_path() const {
    return file_path;
}

void book::on_goto_note_pos(const hicl::item_pointer& location) {
    log_line line(product_prefix);
    line << "vqm::frame::book::on_goto_note_pos: " << name;
    line.flush_debug();
    // The pages are put back into the layout before the move. This also runs from
    // on_forum_location, where no notes list need be open. Unlike a bookmark, a note whose
    // position cannot be used is kept.
    active::exclude(false);
    if (find_child("notes"))
        remove_child("notes");
    goto_item(location);
}

void book::forget_document() {
    if (document)
        document->discard();
}

void book::hide_loading_status() {
    status_enabled = false;
    if (status) {
        status->set_visible(false);
        status.reset();
    }
    refresh(false);
}

void book::update_title() {
    // The old control is dropped before its successor is put on the same box, and also when there
    // is no box or no document to show a title for.
    title_control.reset();
    const auto title = bat::bc::find_box(element, "title");
    const auto html = bat::bc::find_box(title, "html");
    if (!html || !document)
        return;
    title_control =
        std::make_unique<bat::bc::html>(queue, on_update, nullptr, nullptr, nullptr, nullptr, html);
    // The title is the book's own text, shown as text: markup in it is
    // escaped, never taken as markup.
    std::string text;
    jj::xml::escape_text(document->get_title(), text);
    title_control->set_html("<body class=\"doc_title_body\">" + text + "</body>", "", {}, false);
}

} // namespace vqm::frame
