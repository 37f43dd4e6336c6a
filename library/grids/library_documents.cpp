// The document grid's page and its cover snapshots.
#include "library/grids/library_documents.h"

#include "core/itemtree/item_file.h"
#include "core/log/log.h"
#include "core/net/url_text.h"
#include "core/shell/urls.h"
#include "core/text/text_markers.h"
#include "documents/library/library.h"
#include "layout/bcf/layout_lookup.h"
#include "library/grids/add_button.h"
#include "shell/controller/central.h"
#include "shell/frames/child_element.h"

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <utility>

namespace vqm::frame {

namespace {

using snapshot_entry = library_documents::snapshot_entry;
using request_path = bat::data_manager::request_path;

// Appended directly to the document's "private" path in resolve_snapshots; it has no leading
// slash, so that path has to end in one.
const char* const edition_file = "edition/default/edition.hcl";

// The edition item whose "snapshot" is the cover: the used front cover,
// else the default information.
hicl::item_pointer cover_item(const hicl::collection& edition) {
    // Two passes, so that the order in the file does not matter: with a "default_info" first and a
    // used "front_cover" after it, the front cover still wins. Only the presence of "using"
    // counts, not its value.
    for (const auto& item : edition)
        if (item->type == "front_cover" && item->values.count("using"))
            return item;
    for (const auto& item : edition)
        if (item->type == "default_info")
            return item;
    return nullptr;
}

// The server path of the cover's "snapshot" value; empty when it holds no
// path (a text counts as missing).
std::string snapshot_path(const hicl::item& cover) {
    const auto it = cover.values.find("snapshot");
    if (it == cover.values.end())
        return std::string();
    const auto* path = std::get_if<hicl::item::value::path>(&it->second.content);
    return path ? path->path : std::string();
}

} // namespace

// The "act_" and "id_" of these links are what on_navigate reads back, so a changed name here must
// be changed there too. The markers in [bc:...] are filled by make_document_html, except those the
// entry has no value for.
const char* const library_documents::default_item_template =
    "<div class=\"lib_doc_tab_item_box\"><div style=\"white-space: "
    "nowrap;text-align:center;\"><div class=\"[bc:snapshot_class]\"><a "
    "href=\"#event?act_=goto&id_=[bc:item_id]\"><img class=\"lib_doc_tab_snapshot_image\" "
    "src=\"[bc:snapshot]\"></img></a></div><div class=\"lib_doc_tab_item_menu_box\"><a "
    "style=\"text-decoration:none;\" href=\"#event?act_=menu&id_=[bc:item_id]\"><img "
    "src=\"media/folder_item_menu_btn.png\"></img></a></div></div><div "
    "class=\"lib_doc_tab_info_box\"><a class=\"lib_doc_tab_title\" "
    "href=\"#event?act_=goto&id_=[bc:item_id]\"><span class=\"lib_doc_tab_item_name\">[bc:title] "
    "([bc:book_format])</span></a><div "
    "class=\"lib_doc_tab_author\">[bc:author]</div></div></div>";

// Stands in for the entries when the folder is empty. Its link carries "add_doc" and no id, which
// on_navigate passes to on_add_document.
const char* const library_documents::default_empty_template =
    "<div class=\"lib_doc_tab_item_box\"><a class=\"lib_doc_tab_empty_item\" "
    "href=\"#event?act_=add_doc\">[bc:content:no_docs_in_folder]</a></div>";

const char* const library_documents::page_start =
    "<body class=\"lib_doc_tab_body\"><div class=\"lib_doc_tab_main_box\">";
const char* const library_documents::page_end = "</div></body>";

// `desk` only selects the pair of menus. open_menu takes the last-copy one of the pair when the
// document is in a single folder or the entry has no document id.
library_documents::params::params(std::shared_ptr<doc::library> lib, bool desk)
    : library(std::move(lib)), item_template(default_item_template),
      empty_template(default_empty_template),
      popup_menu(desk ? "popup_desk_document" : "popup_library_document"),
      popup_menu_last_copy(desk ? "popup_desk_document_last_copy"
                                : "popup_library_document_last_copy") {}

// The connection has to be made before rebuild(), which starts the reading of covers: without a
// connection resolve_snapshots marks the document it picks as finished, and its cover stays
// hidden. A skin without a "browser" box gives a grid without a page, which is why other methods
// test `browser`.
library_documents::library_documents(close_callback close, bat::update_callback updater,
                                     vqm::central* ctl, const std::string& frame_name,
                                     jj::xml::layout_pointer layout,
                                     jj::xml::layout_pointer owner_node, const params& p)
    : document(std::move(close), std::move(updater), ctl, frame_name, definition_id,
               std::move(layout), std::move(owner_node)),
      controller(ctl), settings(p) {
    if (bat::data_manager* broker = controller->broker())
        connection = bat::data_manager::connection::create(broker, "library_documents");
    log_debug_line("vqm::frame::library_documents::library_documents " + name, product_prefix);
    if (const auto pane = bat::bc::find_box(element, "browser")) {
        browser = std::make_unique<bat::bc::browser>(
            queue, on_update,
            [this](const std::string& url, const std::map<std::string, std::string>& fields) {
                on_navigate(url, fields);
            },
            nullptr, true, pane, nullptr);
        if (const auto html = bat::bc::find_box(pane, "html"))
            browser->set_on_selection(
                [this, html](const pui::selection& s) { on_selection(html, s); });
        if (settings.show_add_button)
            add_button =
                make_add_button(queue, on_update, model, pane, [this] { on_add_document(); });
        browser->set_html("", "", {});
    }
    rebuild();
    refresh(false);
}

// The member is emptied before close() runs, so that nothing called from there finds a connection
// that is closing. The add button goes before the browser, since its node sits in the browser's
// pane; the callbacks of both hold `this`.
library_documents::~library_documents() {
    log_debug_line("vqm::frame::library_documents::~library_documents " + name, product_prefix);
    if (connection)
        std::exchange(connection, nullptr)->close();
    snapshots.clear();
    add_button.reset();
    browser.reset();
}

// The error_code overload turns a path that cannot be examined into false instead of an exception.
// A directory gives false as well.
bool library_documents::file_exists(const std::string& path) {
    boost::system::error_code error;
    return !path.empty() && boost::filesystem::is_regular_file(path, error);
}

// Makes every document unknown again, so that the next rebuild starts their covers from the cache.
// The page itself is not redrawn here.
void library_documents::clear_snapshots() {
    snapshots.clear();
}

// Callers test the result for null, since an id from a link or an open menu can name an entry that
// is no longer listed.
hicl::item_pointer library_documents::find_entry(const std::string& id) const {
    return hicl::find_item(settings.documents, id);
}

// Runs the callback in a later turn of the queue, with copies of callback and id: on_navigate, for
// one, passes an id out of a local map that is gone by then. An unset callback makes this a no-op.
void library_documents::post_entry(const entry_callback& callback, const std::string& entry_id) {
    if (callback)
        queue.post([callback, entry_id] { callback(entry_id); });
}

// An id "a&b" becomes "a%26b" in the link, so that the "&" does not end the "id_" parameter.
std::string library_documents::make_document_html(const hicl::item& entry) {
    // The id goes into link addresses URL-escaped, so that no id can add a
    // parameter to the link (the link parser decodes it again); the titles
    // and names go in as text, which the page's pass over the string table's
    // markers leaves as they are.
    std::map<std::string, std::string> values{{"item_id", url_escape(entry.id)}};
    // Each pair is the template's marker and the entry's field; they differ only for
    // "book_format", which shows "format".
    for (const auto& [marker, value] : std::map<std::string, std::string>{
             {"title", "title"}, {"author", "author"}, {"book_format", "format"}}) {
        const auto it = entry.values.find(value);
        if (it != entry.values.end())
            values[marker] = hicl::item::value::text(it->second);
    }
    const auto docid = entry.values.find("docid");
    if (docid != entry.values.end()) {
        // Hidden until a picture file is known to exist. An entry that finished without a cover
        // has an empty path and keeps this class.
        values["snapshot_class"] = "lib_doc_tab_snapshot_hidden";
        const auto snapshot = snapshots.find(hicl::item::value::text(docid->second));
        if (snapshot != snapshots.end() && !snapshot->second.path.empty()) {
            const std::string& path = snapshot->second.path;
            // The path was noted when an earlier reply came, and the file may have gone since, so
            // it is checked at each drawing.
            if (file_exists(path)) {
                values["snapshot"] = file_url_from_path(path);
                values["snapshot_class"] = "lib_doc_tab_snapshot";
            } else {
                log_error_line("vqm::frame::library_documents::make_document_html: no file " + path,
                               product_prefix);
            }
        }
    }
    return replace_markers_as_text(values, settings.item_template);
}

std::string library_documents::make_page_html() {
    std::string page = page_start;
    if (settings.documents.empty())
        page += settings.empty_template;
    for (const auto& entry : settings.documents)
        page += make_document_html(*entry);
    return page + page_end;
}

// Drawing and cover reading drive each other: the page shows the covers known so far,
// resolve_snapshots asks for one more, and its reply calls rebuild again. The round ends when no
// document is left to ask for.
void library_documents::rebuild() {
    const std::string page = make_page_html();
    // The values are in; the markers left ("[bc:content:...]", and those of
    // fields an entry lacks) come from the string table or go.
    if (browser)
        browser->set_html(page, "", {});
    resolve_snapshots();
}

// Starts the read for at most one document. With A and B both unknown and reads that succeed, the
// order is A and B from the cache, then A and B from the server, so cached covers appear before
// the slower pass begins.
void library_documents::resolve_snapshots() {
    log_info_line("vqm::frame::library_documents::resolve_snapshots", product_prefix);
    // The first document whose snapshot is in `state` (or unknown).
    const auto next = [this](std::int32_t state) -> std::string {
        // Documents in a reading state match neither search, so a rebuild during a read does not
        // ask for the same one twice. Entries with the same document id share one snapshot, and
        // entries without an id are skipped.
        for (const auto& entry : settings.documents) {
            const auto docid = entry->values.find("docid");
            if (docid == entry->values.end())
                continue;
            const std::string& id = hicl::item::value::text(docid->second);
            const auto known = snapshots.find(id);
            if (known == snapshots.end() || known->second.state == state)
                return id;
        }
        return std::string();
    };
    std::string docid = next(snapshot_entry::fresh);
    if (docid.empty())
        docid = next(snapshot_entry::cached_done);
    if (docid.empty())
        return;
    snapshot_entry& entry = snapshots[docid];
    user_store* data = controller->store();
    if (!connection || !data) {
        // Nothing can be read: the document keeps a hidden snapshot.
        entry = {std::string(), snapshot_entry::finished};
        return;
    }
    const std::string path = data->get_doc_paths(docid)["private"] + edition_file;
    // The reply is handed to the grid's queue, so that the handler changes `snapshots` and the
    // page in the grid's own turn and not inside the connection's callback.
    auto to_grid = queue_reference();
    bat::data_manager::request read(request_path{request_path::server, path}, docid, "read_file",
                                    [this, to_grid, docid](const reply& r) {
                                        to_grid->post(
                                            [this, docid, r] { on_load_edition(docid, r); });
                                    });
    // The state is set before sending and tells the reply handlers which pass they are in: the
    // first pass goes from fresh to reading_cache, the second from cached_done to reading_server.
    if (entry.state == snapshot_entry::fresh) {
        read.params["cache_only"] = "";
        entry.state = snapshot_entry::reading_cache;
    } else {
        entry.state = snapshot_entry::reading_server;
    }
    connection->send(read);
}

// Second step for a document: the reply's file is the edition, which names the cover picture, and
// the picture is then requested in turn. The state stays a reading one until on_read_snapshot.
void library_documents::on_load_edition(const std::string& docid, const reply& r) {
    log_info_line("vqm::frame::library_documents::on_load_edition", product_prefix);
    snapshot_entry& entry = snapshots[docid];
    // Used by every way out that requests no picture. The state must change before rebuild, which
    // looks for the next document; a finished one is not picked again.
    const auto finish = [this, &entry] {
        entry = {std::string(), snapshot_entry::finished};
        rebuild();
    };
    if (r.status != bat::data_manager::reply_status::ok) {
        log_info_line("vqm::frame::library_documents::on_load_edition: ***** " + docid,
                      product_prefix);
        finish();
        return;
    }
    std::ifstream in(r.path, std::ios::binary);
    if (!in) {
        log_error_line("vqm::frame::library_documents::on_load_edition: " + r.path, product_prefix);
        finish();
        return;
    }
    hicl::collection edition;
    if (!hicl::read(edition, in)) {
        // A damaged edition has no cover picture to show; the grid keeps the default.
        log_error_line("vqm::frame::library_documents::on_load_edition: damaged " + r.path,
                       product_prefix);
        finish();
        return;
    }
    // Both a missing cover item and a "snapshot" that is not a path end up as an empty `picture`,
    // so one test covers them.
    const hicl::item_pointer cover = cover_item(edition);
    const std::string picture = cover ? snapshot_path(*cover) : std::string();
    if (picture.empty() || !connection) {
        finish();
        return;
    }
    auto to_grid = queue_reference();
    bat::data_manager::request read(
        request_path{request_path::server, picture}, docid, "read_file",
        [this, to_grid, docid](const reply& answer) {
            to_grid->post([this, docid, answer] { on_read_snapshot(docid, answer); });
        });
    // The picture is read under the same restriction as the edition that named it.
    if (entry.state == snapshot_entry::reading_cache)
        read.params["cache_only"] = "";
    connection->send(read);
}

// Last step of a pass. If the snapshot was erased while the read ran, the lookup makes a new entry
// for the answer.
void library_documents::on_read_snapshot(const std::string& docid, const reply& r) {
    log_info_line("vqm::frame::library_documents::on_read_snapshot", product_prefix);
    snapshot_entry& entry = snapshots[docid];
    if (r.status == bat::data_manager::reply_status::ok) {
        entry.path = r.path;
    } else {
        log_error_line("vqm::frame::library_documents::on_read_snapshot: " + docid, product_prefix);
        entry.path.clear();
    }
    // A cache pass leads to cached_done even when the picture failed, so the server is still asked
    // for it; a server pass ends the document's reading.
    entry.state = entry.state == snapshot_entry::reading_cache ? snapshot_entry::cached_done
                                                               : snapshot_entry::finished;
    rebuild();
}

// Takes the clicks on the page's links: "#event?act_=menu&id_=moby" opens the menu for the entry
// "moby". Links without a known action, or without an id where one is needed, are ignored.
void library_documents::on_navigate(const std::string& url,
                                    const std::map<std::string, std::string>& fields) {
    log_debug_line("vqm::frame::library_documents::on_navigate", product_prefix);
    const query_map query = parse_url_query(url);
    const auto act = query.find("act_");
    if (act == query.end())
        return;
    if (act->second == "add_doc") {
        on_add_document();
        return;
    }
    const auto id = query.find("id_");
    if (id == query.end())
        return;
    if (act->second == "goto") {
        remove_child(menu_name);
        // While a message box is open, such as the delete question, a click on a title or cover
        // opens nothing.
        if (!find_child(message_box_name))
            post_entry(settings.on_open, id->second);
    } else if (act->second == "menu") {
        // `fields` carries the mouse position of the click, from which open_menu places the menu.
        open_menu(id->second, fields);
    }
}

} // namespace vqm::frame
