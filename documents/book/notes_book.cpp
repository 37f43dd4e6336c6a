/*
 * Builds a book out of the user's notes, with a chapter for each listed document whose notes could
 * be read. The constructor opens the table of contents and calls request_notes, which asks for one
 * notes file and returns; the reply comes to on_load_notes, which adds a chapter and calls
 * request_notes again. At the end the contents are closed and the package is set, or a single "no
 * notes" page if nothing was gathered. Apart from that, the first update after the edition is
 * loaded renews the front cover when its picture is out of date.
 */
#include "documents/book/notes_book.h"

#include "core/itemtree/item_file.h"
#include "core/log/log.h"
#include "core/net/url_text.h"
#include "core/text/string_table.h"
#include "core/text/text_checks.h"
#include "core/text/text_markers.h"
#include "core/text/time_text.h"
#include "data/manager/user_store.h"
#include "documents/book/cover_files.h"
#include "documents/book/host.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <fstream>
#include <utility>

namespace vqm::doc {

namespace {

const char* const xhtml_namespace = "http://www.w3.org/1999/xhtml";
const char* const ops_namespace = "http://www.idpf.org/2007/ops";
// Stands both as the id attribute of the nav element and as the package's nav.toc_id, so the two
// must stay the same.
const char* const toc_id = "toc-auto";
const char* const missing_title = "****";

jj::xml::attribute attr_(const std::string& name, const std::string& value) {
    return jj::xml::attribute{name, value, "\""};
}

jj::xml::event::start_element tag_(const std::string& name,
                                   std::vector<jj::xml::attribute> attributes = {}) {
    return jj::xml::event::start_element{name, std::move(attributes)};
}

std::string text_of_(const hicl::item& item, const std::string& name) {
    const auto it = item.values.find(name);
    return it == item.values.end() ? std::string() : hicl::item::value::text(it->second);
}

// The stars stand in only when the document has no title value at all; a title that is present but
// empty stays empty.
std::string title_of_(const hicl::item& document) {
    const auto it = document.values.find("title");
    return it == document.values.end() ? std::string(missing_title)
                                       : hicl::item::value::text(it->second);
}

std::string escaped_text_(const std::string& text) {
    std::string out;
    jj::xml::escape_text(text, out);
    return out;
}

// The keys of the markers of `text`, as `replace_markers` reads them.
std::vector<std::string> marker_keys_(const std::string& text) {
    static const std::string open = marker_open;
    std::vector<std::string> keys;
    // With "[bc:" as the opening, "[bc:quote] [bc:note]" gives "quote" and "note". An opening
    // without a "]" after it ends the scan, and a marker used twice is listed twice.
    for (auto at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        const auto close = text.find(']', at + open.size());
        if (close == std::string::npos)
            break;
        keys.push_back(text.substr(at + open.size(), close - at - open.size()));
        at = close;
    }
    return keys;
}

// The last-write time of a file, to the second; not-a-date-time when it
// cannot be read.
boost::posix_time::ptime file_time_(const std::string& path) {
    // The error_code form reports a failure instead of throwing, so a picture that has gone
    // becomes a special time that front_cover_is_stale_ can test for.
    boost::system::error_code ec;
    const std::time_t t = boost::filesystem::last_write_time(path, ec);
    if (ec)
        return boost::posix_time::ptime(boost::posix_time::not_a_date_time);
    return boost::posix_time::from_time_t(t);
}

bool is_file_(const std::string& path) {
    boost::system::error_code ec;
    return !path.empty() && boost::filesystem::is_regular_file(path, ec);
}

} // namespace

const char* const notes_book::identifier = "B59BE4E19C304732752800B8B30C0F23";

// Closes the div, body and html that page_head leaves open; a change to one needs the matching
// change in the other.
const char* const notes_book::page_tail = "</div></body></html>";

// Used when the string table has no template of its own. render_note fills docid, item_id, quote,
// note and item_time from the note; the menu label comes from the string table. The & is written
// as a reference because this text goes into an XHTML page as it stands.
const char* const notes_book::default_note_template =
    "<div class=\"notes_item_box\">\t"
    "<div class=\"notes_item_text\">[bc:note]</div>\t"
    "<div class=\"notes_item_time\">[bc:item_time]</div>\t"
    "<div class=\"notes_item_quote\">[bc:quote]</div>\t"
    "<div class=\"notes_action_box\"><div class=\"notes_action\">"
    "<a href=\"#event?act_=goto&amp;id_=[bc:item_id]&amp;docid_=[bc:docid]\">"
    "[bc:menu:label:notes_goto]</a></div>\t</div></div>";

std::string notes_book::page_head() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
           "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">"
           "<html><head><meta http-equiv=\"Content-Type\" "
           "content=\"application/xhtml+xml; charset=UTF-8\"/></head>"
           "<body class=\"notes_book_body\"><div style=\"width:100%;padding-bottom:1em;\">";
}

notes_book::notes_book(host* controller, const struct callbacks& opener,
                       const struct init_info& info)
    : book(controller, opener), init_info(info) {
    // Updates pass through check_notes_cover first, which then posts the opener's own callback.
    // The wrapper is put in place before a package is set or a notes file is asked for below.
    callbacks.on_updated = [this, opener_updated = opener.on_updated] {
        check_notes_cover(opener_updated);
    };
    // With no documents there is nothing to wait for: the page is set at once and nav_writer stays
    // unused.
    if (init_info.documents.empty()) {
        set_empty_page();
        return;
    }
    // The html, body, nav and ol elements opened here stay open across all the replies.
    // on_load_notes writes the li entries into them, and request_notes closes them in reverse
    // order.
    jj::xml::event::xml_decl declaration;
    declaration.version = "1.0";
    nav_writer.write_declaration(declaration);
    nav_writer.start_tag(tag_("html", {attr_("xmlns", xhtml_namespace)}));
    nav_writer.start_tag(tag_("head"));
    nav_writer.start_tag(tag_("meta", {attr_("http-equiv", "Content-Type"),
                                       attr_("content", "application/xhtml+xml; charset=UTF-8")}));
    nav_writer.end_tag("meta");
    nav_writer.end_tag("head");
    nav_writer.start_tag(tag_("body"));
    nav_writer.start_tag(tag_("nav", {attr_("xmlns:epub", ops_namespace), attr_("epub:type", "toc"),
                                      attr_("id", toc_id)}));
    nav_writer.start_tag(tag_("ol"));
    request_notes();
}

// Sends at most one request per call and leaves the rest to the reply, so chapters and contents
// entries follow the order of init_info.documents. It must be called again after every reply, or
// the book is never finished.
void notes_book::request_notes() {
    user_store* store = central->store();
    while (next_document < init_info.documents.size()) {
        // The index moves on before anything can fail, so a skipped or unreadable document is not
        // tried again.
        const hicl::item_pointer document = init_info.documents[next_document++];
        const std::string docid = text_of_(*document, "docid");
        // The id names a folder of the server paths: one that could lead
        // elsewhere is no document of the library.
        if (!is_safe_path_component(docid)) {
            log_line line(product_prefix);
            line << "vqm::doc::notes_book::request_notes: not a document id: " << docid;
            line.flush_error();
            continue;
        }
        // Without a store or connection the loop ends, and the chapters gathered so far still make
        // the book: if this happens at the second of three documents, the first one's notes are
        // shown.
        if (!store || !connection)
            break;
        using path = bat::data_manager::request_path;
        auto to_book = queue_reference();
        // The file name is joined to the folder as it is, with no separator added. The reply is
        // not handled in the callback but posted through to_book, so that on_load_notes runs as a
        // task of its own.
        connection->send(bat::data_manager::request(
            path{path::server, store->get_doc_paths(docid)["private"] + "notes.hcl"}, docid,
            "read_file", [this, to_book, document](const reply& r) {
                to_book->post([this, document, r] { on_load_notes(document, r); });
            }));
        return;
    }
    // A package exists only if some document had notes; otherwise the empty page below is set.
    if (pending_package) {
        nav_writer.end_tag("ol");
        nav_writer.end_tag("nav");
        nav_writer.end_tag("body");
        nav_writer.end_tag("html");
        pending_package->nav.is_file = false;
        pending_package->nav.document = nav_text.str();
        pending_package->nav.toc_id = toc_id;
        // Taken out of the member first: pending_package is already null while set_package runs,
        // and the package itself lives until that call returns.
        const std::unique_ptr<doc::package> built = std::move(pending_package);
        set_package(*built, true);
        return;
    }
    set_empty_page();
}

// Whatever the outcome, control reaches request_notes at the end. A failed reply, a file that
// won't open, or an empty or damaged one only costs the book that document's chapter.
void notes_book::on_load_notes(const hicl::item_pointer& document, const reply& r) {
    if (r.status != bat::data_manager::reply_status::ok) {
        log_line line(product_prefix);
        line << "vqm::doc::notes_book::on_load_notes: ***** " << get_title();
        line.flush_info();
    } else if (std::ifstream in(r.path, std::ios::binary); !in.is_open()) {
        log_line line(product_prefix);
        line << "vqm::doc::notes_book::on_load_notes: " << r.path;
        line.flush_error();
    } else {
        hicl::collection notes;
        if (!hicl::read(notes, in))
            notes.clear(); // Discarded: a damaged file shows no notes; its book keeps it aside
        if (!notes.empty()) {
            // Made at the first document with notes, so that a null pointer at the end means there
            // was nothing to show.
            if (!pending_package) {
                pending_package = std::make_unique<doc::package>();
                make_package(*pending_package);
            }
            const std::string docid = text_of_(*document, "docid");
            notes_by_document[docid] = notes;
            append_chapter(*document, notes, *pending_package);
            nav_writer.start_tag(tag_("li"));
            // The link names the docid, which append_chapter also gives the chapter as its id.
            nav_writer.start_tag(tag_("a", {attr_("href", "#event?act_=goto&id_=" + docid)}));
            nav_writer.write_text(title_of_(*document));
            nav_writer.end_tag("a");
            nav_writer.end_tag("li");
        }
    }
    request_notes();
}

// Fills in what the notes package and the empty page's package have in common. Without a store the
// base folder is left empty.
void notes_book::make_package(doc::package& p) {
    p.identifier_scheme = "quarlo";
    p.identifier = identifier;
    p.titles.push_back({"main", vqm::string_table::lookup("content:notes_title", "Notes")});
    p.creators.push_back({init_info.user_name, "aut", std::string()});
    user_store* store = central->store();
    p.base_folder = store ? store->store_folder() : std::string();
}

void notes_book::append_chapter(const hicl::item& document, const hicl::collection& notes,
                                doc::package& p) {
    doc::package::item chapter;
    chapter.origin = 0;
    chapter.id = text_of_(document, "docid");
    chapter.media_type = "text/xhtml";
    chapter.is_file = false;
    chapter.title = title_of_(document);
    // The title is text of the page: escaped, as the heading's markup is
    // not its to make.
    std::string page = page_head();
    page += vqm::string_table::lookup_format("content:notes_chapter",
                                             "<div class=\"notes_book_chapter\">%s</div>",
                                             escaped_text_(chapter.title));
    append_notes(page, notes, chapter.id);
    page += page_tail;
    // As is_file is false, href holds the page's text itself and not a path; get_item_content
    // takes it as the source.
    chapter.href = std::move(page);
    // The spine entry copies the id before the chapter is moved into the manifest; the other way
    // round it would read a moved-from string.
    p.spine.push_back({chapter.id, true});
    p.manifest.push_back(std::move(chapter));
}

void notes_book::append_notes(std::string& page, const hicl::collection& notes,
                              const std::string& docid) {
    for (const auto& note : notes)
        page += render_note(*note, docid);
}

// Collects a value for each marker, first from the note and then from the string table, and puts
// them into the template in one go. A note without text gets neither a note nor an item_time value
// from here.
std::string notes_book::render_note(const hicl::item& note, const std::string& docid) {
    const std::string note_template =
        vqm::string_table::lookup("content:note_template", default_note_template);
    std::map<std::string, std::string> values{{"docid", docid}, {"item_id", note.id}};
    const auto quote = note.values.find("quote");
    if (quote != note.values.end())
        values["quote"] = hicl::item::value::text(quote->second);
    const auto text = note.values.find("note");
    if (text != note.values.end()) {
        values["note"] = hicl::item::value::text(text->second);
        // The time the text was last changed is preferred, then the note's creation; if both are
        // special, no time is set.
        const hicl::time made =
            text->second.modified.is_special() ? note.created : text->second.modified;
        if (!made.is_special())
            values["item_time"] = format_time(to_local_time(made));
    }
    // The template's other markers are UI texts. One pass over the template
    // alone: the note's own texts are shown as written, markers included.
    for (const std::string& key : marker_keys_(note_template))
        if (!values.count(key))
            if (auto ui_text = vqm::string_table::find(key))
                values[key] = *ui_text;
    return replace_markers(values, note_template, true, true);
}

// The manifest item and the spine entry must carry the same id, here "1", for get_item_content to
// find the page.
void notes_book::set_empty_page() {
    doc::package p;
    make_package(p);
    doc::package::item page;
    page.origin = 0;
    page.id = "1";
    page.media_type = "text/xhtml";
    page.is_file = false;
    page.href = page_head() +
                vqm::string_table::lookup("content:notes_empty", "No notes found...") + page_tail;
    p.manifest.push_back(std::move(page));
    p.spine.push_back({"1", true});
    set_package(p, true);
}

// Records which picture the cover was made from and that file's time, for front_cover_is_stale_ to
// read back. The path is escaped so that an & or = in it does not split the query.
std::string notes_book::cover_meta(const std::string& path) {
    return "?notes_image=" + url_escape(path) +
           "&file_time=" + boost::posix_time::to_iso_extended_string(file_time_(path));
}

// False without a usable picture file, in which case nothing has been changed; reset_front_cover
// relies on this to know that it must save the edition itself.
bool notes_book::apply_notes_cover() {
    if (!is_file_(init_info.cover_image))
        return false;
    return set_front_cover_image(cover_meta(init_info.cover_image), init_info.cover_image);
}

// True when there is no front cover, or when the one there was made from the notes picture and no
// longer matches it. A design whose meta lacks notes_image is not such a cover and is left alone.
bool notes_book::front_cover_is_stale_() const {
    const auto design = used_design(edition_items, "front_cover");
    if (!design)
        return true;
    const auto meta = design->values.find("meta");
    if (meta == design->values.end())
        return false; // a cover the user chose
    const query_map query = parse_url_query(hicl::item::value::text(meta->second));
    const auto image = query.find("notes_image");
    if (image == query.end())
        return false;
    // The query's values come unescaped already.
    const std::string& shown = image->second;
    const auto stamp = query.find("file_time");
    // A picture file that has gone also counts as stale, but apply_notes_cover then refuses it and
    // the old cover stays.
    if (shown != init_info.cover_image || !is_file_(shown) || stamp == query.end())
        return true;
    const boost::posix_time::ptime shown_time = parse_time(stamp->second);
    const boost::posix_time::ptime file_time = file_time_(shown);
    // A cover stamped 10:00:00 is stale if the file now says 10:00:05, but not if the times are
    // equal. A time that can't be read counts as stale.
    return shown_time.is_special() || file_time.is_special() || shown_time < file_time;
}

void notes_book::check_notes_cover(const std::function<void()>& opener_updated) {
    // An edition that has not been read says nothing of the picture it
    // shows: the check waits for the update that follows its read.
    if (!cover_done && files[edition_file].loaded) {
        // Set before the work, so that an update raised by the cover change does not start the
        // check again. It is set even without a cover picture, as the check is made once per book.
        cover_done = true;
        if (!init_info.cover_image.empty()) {
            if (front_cover_is_stale_())
                apply_notes_cover();
        }
    }
    // Posted whether or not the cover was checked, and run from the queue instead of inside this
    // update.
    if (opener_updated)
        queue.post(opener_updated);
}

// Drops the front cover in use and goes back to the notes picture if its file is there. If no
// design was dropped, nothing is applied or saved.
void notes_book::reset_front_cover() {
    run_cover_change_("front_cover", [this] {
        if (!drop_used_design_("front_cover"))
            return;
        // Without a picture to send, nothing would save the edition the
        // design has left.
        if (!apply_notes_cover()) {
            save_edition();
            set_edition();
        }
    });
}

} // namespace vqm::doc
