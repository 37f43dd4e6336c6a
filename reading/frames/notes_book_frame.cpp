/*
 * Builds a book from the notes of many documents and delays its regular start until a page count
 * for the current size is in. The constructor hands the document two callbacks: the package one
 * leads into the count, the update one does nothing until `restart` is set. `on_package` picks a
 * position, looks up the page-view size for its zoom and opens the pager; when the size is
 * missing, it opens the measuring tool and `on_pvs_extent` calls it again. The finished count sets
 * `restart` and runs `start_`. Link clicks are resolved against the document's entries and loaded
 * notes, then passed to `open_note`.
 */
#include "reading/frames/notes_book_frame.h"

#include "core/log/log.h"
#include "core/net/url_text.h"
#include "core/text/string_table.h"
#include "documents/book/notes_book.h"
#include "documents/locator/locator.h"
#include "shell/controller/central.h"

#include <algorithm>
#include <utility>

namespace vqm::frame {

namespace {

// The static empty string gives the returned reference something that outlives the call when the
// entry is null or has no title.
const std::string& title_of_(const hicl::item_pointer& entry) {
    static const std::string none;
    if (!entry)
        return none;
    const auto it = entry->values.find("title");
    return it == entry->values.end() ? none : hicl::item::value::text(it->second);
}

} // namespace

notes_book::notes_book(bat::update_callback updater, close_callback close, vqm::central* ctl,
                       const std::string& frame_name, const std::string& definition_id,
                       jj::xml::layout_pointer layout, jj::xml::layout_pointer owner_node,
                       const params& p)
    : book(std::move(updater), std::move(close), ctl, frame_name, definition_id, std::move(layout),
           std::move(owner_node), book::params{false, nullptr}),
      open_note(p.open_note) {
    // Shown only while the first count is still running.
    queue.post_delayed(tb::aqueue::delayed_call{
        loading_status_delay_ms,
        [this] {
            show_file_status("status_loading_book",
                             string_table::lookup("content:notes_title", "Notes"));
        },
        delayed.add()});

    struct doc::book::callbacks opener;
    opener.on_updated = [this] { on_document_updated(); };
    opener.on_package = [this] { on_package(); };

    struct doc::notes_book::init_info init;
    init.cover_image = p.cover_image;
    init.user_name = p.author;
    init.documents = p.documents;
    // Entries with equal titles keep the order they were given in; null and untitled ones compare
    // as empty and so come first.
    std::stable_sort(init.documents.begin(), init.documents.end(), &notes_book::title_less);
    document = std::make_shared<doc::notes_book>(controller, opener, init);
}

notes_book::~notes_book() {
    log_debug_line("vqm::frame::notes_book::~notes_book: ", product_prefix);
    open_note = nullptr;
}

void notes_book::register_factory() {
    notes_book_registry::set([](const notes_book_params& p) -> std::shared_ptr<frame::document> {
        const frame_place& at = p.place;
        return std::make_shared<notes_book>(at.updater, at.close, at.controller, at.name,
                                            at.definition, at.model, at.owner, p);
    });
}

// Bytes are compared, so "Zoo" (Z is 0x5A) sorts before "apple" (a is 0x61).
bool notes_book::title_less(const hicl::item_pointer& a, const hicl::item_pointer& b) {
    return title_of_(a) < title_of_(b);
}

// Can run more than once for one start: after a measurement it begins again from the top, so
// nothing done before the size lookup may depend on being done once.
void notes_book::on_package() {
    if (!document || !document->locator)
        return;
    set_title(document->get_title(), nullptr);

    position_type p;
    p.zoom = 100;
    const auto last =
        std::find_if(document->history.begin(), document->history.end(),
                     [](const hicl::item_pointer& i) { return i && i->type == "last_position"; });
    // Loaded into a separate object, so a failed load leaves `p` at its defaults with zoom 100 for
    // the first-page branch.
    position_type stored;
    if (last != document->history.end() && position_type::load(**last, stored)) {
        p = stored;
    } else {
        p.zoom = 100;
        if (!document->locator->go_first_page(p)) {
            restart = true;
            return;
        }
    }

    // A size of 0 tells nothing: the zoom is measured again.
    std::int32_t pvs = 0;
    if (!controller->find_page_view_size(pvs, p.zoom) || pvs <= 0) {
        // `p` is local to this call, so the callback carries its own copy of the zoom that the
        // measured extent belongs to.
        const std::int32_t zoom = p.zoom;
        open_pvs_tool(p, [this, zoom](const pui::extent_info& e) { on_pvs_extent(zoom, e); });
        return;
    }

    const auto formats = page_formats();
    const auto format = std::find_if(formats.begin(), formats.end(), [&p](const auto& f) {
        return static_cast<std::int32_t>(f.style) == p.style;
    });
    if (format == formats.end()) {
        restart = true;
        return;
    }
    const std::int32_t volume = page_volume(*format, pvs);
    if (p.volume == 0)
        p.volume = volume;
    else
        position_type::rescale(p, p.style, volume);
    open_pagination_frame(*format, volume, p.zoom, false, false);
}

void notes_book::on_pvs_extent(std::int32_t zoom, const pui::extent_info& extent) {
    if (process_tool_extent(extent, zoom))
        on_package();
}

// `restart` is set before `start_`, so document updates from here on run the start again.
// `exclude(false)` brings the pages back unless one of the book's overlays is open.
void notes_book::on_pager_completed(const doc::book::page_format_size& format,
                                    std::int32_t volume) {
    hide_loading_status();
    refresh(false);
    book::on_pager_completed(format, volume);
    remove_child(pager_child_name);
    restart = true;
    exclude(false);
    start_();
}

// Updates that arrive while the first count is still pending are dropped here.
void notes_book::on_document_updated() {
    if (restart)
        start_();
}

void notes_book::start_() {
    process_package();
    // The qualified call goes straight to this base's version, past any override in `book`.
    frame::document::on_document_ready();
}

void notes_book::on_page_navigate(const std::string& url,
                                  const std::map<std::string, std::string>&) {
    static const char* const function = "vqm::frame::notes_book::on_page_navigate";
    const query_map query = parse_url_query(url);
    const auto act = query.find("act_");
    const auto id = query.find("id_");
    const auto docid = query.find("docid_");
    // All three parameters are required; a link lacking one is ignored without a log entry.
    if (act == query.end() || id == query.end() || docid == query.end())
        return;
    auto* notes = dynamic_cast<doc::notes_book*>(document.get());
    if (!notes)
        return;
    const auto& entries = notes->init_info.documents;
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
        if (!e)
            return false;
        const auto value = e->values.find("docid");
        return value != e->values.end() && hicl::item::value::text(value->second) == docid->second;
    });
    if (entry == entries.end()) {
        log_error_line(function, product_prefix);
        return;
    }
    const auto loaded = notes->notes_by_document.find(docid->second);
    const hicl::item_pointer note = loaded == notes->notes_by_document.end()
                                        ? nullptr
                                        : hicl::find_item(loaded->second, id->second);
    if (!note) {
        log_error_line(std::string(function) + ": id=" + docid->second, product_prefix);
        return;
    }
    // The posted call holds copies and not `this`, so it doesn't rely on the frame still existing
    // when it runs.
    if (act->second == "goto" && open_note)
        queue.post(
            [open = open_note, document_entry = *entry, note] { open(document_entry, note); });
}

} // namespace vqm::frame
