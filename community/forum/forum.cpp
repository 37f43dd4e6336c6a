/*
 * Fills the forum page from data that arrives one piece at a time. update starts the chain:
 * document list if needed, then indexes, message files and poster records; reply handlers store an
 * answer, ask for the next piece and call render, which rebuilds the page from the lists. A key in
 * messages_by_doc or poster_info, or a non-null content, means "already asked for", so these
 * placeholders go in before a request is sent. Clicks come back through on_navigate, which checks
 * ids before it acts. Comment forms change the same lists and write through send_write_.
 */
#include "community/forum/forum.h"

#include "community/users/read_bounds.h"
#include "community/users/user_info.h"
#include "core/itemtree/item_file.h"
#include "core/log/log.h"
#include "core/net/url_text.h"
#include "core/shell/urls.h"
#include "core/text/string_table.h"
#include "core/text/text_markers.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/layout_readers.h"
#include "shell/controller/central.h"
#include "windowing/app/ui_call_queue.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <fstream>
#include <utility>

namespace vqm::frame {

namespace {

void log_info(const std::string& text) {
    log_info_line(text, product_prefix);
}

void log_error(const std::string& text) {
    log_error_line(text, product_prefix);
}

// The file of a "read_file" reply, parsed; false (logged) when the reply
// failed or the file cannot be read.
bool read_reply(const char* function, const bat::data_manager::reply& r, hicl::collection& out) {
    if (r.status != bat::data_manager::reply_status::ok) {
        log_error(function);
        return false;
    }
    // The reply names a file rather than carrying the data, so the file is opened here; binary
    // mode leaves its bytes unchanged.
    std::ifstream in(r.path, std::ios::binary);
    if (!in) {
        log_error(std::string(function) + ": " + r.path);
        return false;
    }
    return hicl::read(out, in);
}

// A comment as text of the page, each of its line breaks ("\r\n", "\n" or
// "\r", as typed in a form) a line break of the page. The page engine gives
// a line that holds nothing but its break no height, so an empty line gets a
// no-break space: a blank line typed between two paragraphs stays a blank line.
std::string comment_markup(const std::string& comment) {
    // Escaping comes first: done after the loop, it would also turn the added break tags into
    // visible text. For "a\r\n\r\nb" the first break follows "a" and adds a break tag; at the
    // second, line_empty is still true, so a no-break space goes before its tag, and then "b"
    // follows.
    const std::string text = marker_safe_text(comment, true);
    std::string out;
    out.reserve(text.size());
    bool line_empty = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            // A "\r\n" pair is one break. Without the extra step its "\n" would count as a second,
            // empty line.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            if (line_empty)
                out += "&#160;";
            out += "<br/>";
            line_empty = true;
        } else {
            out += text[i];
            line_empty = false;
        }
    }
    return out;
}

// A template filled with `params`, every value as text of the page; a
// comment keeps its line breaks.
std::string fill(const std::string& text, std::map<std::string, std::string> params) {
    const auto comment = params.find("comment");
    if (comment == params.end())
        return replace_markers_as_text(params, text);
    // The comment is already markup, so it is kept out of the text pass and put in by a second
    // one. shown has to be built before the erase, which invalidates the iterator.
    const std::map<std::string, std::string> shown{{"comment", comment_markup(comment->second)}};
    params.erase(comment);
    return replace_markers(shown, replace_markers_as_text(params, text), false, false);
}

} // namespace

// The constructor takes only these ids from the layout's "app" elements. The last three have no
// default, so the page builders test with count before they read them.
const char* const forum::template_names[5] = {"forum_header", "empty_forum", "root_message",
                                              "reply_message", "all_forums_item"};
// The link carries no docid_, so on_navigate takes the document from the one book shown.
const char* const forum::default_header =
    "<div class=\"forum_title\" style=\"float:left;\">[bc:title]<div><a "
    "href=\"#event?act_=make_comment\" >[bc:menu:label:post_comment]</a></div></div>";
// Appended to the page without going through fill, so a layout's own version gets no parameters
// either.
const char* const forum::default_empty_forum =
    "<div> [bc:content:no_forum_posts]<div style=\"float:right;\"><a "
    "href=\"#event?act_=goto_all_forums\">[bc:menu:label:all_forums]</a></div></div>";

// Connection, templates and browser must be in place before the update at the end, which sends the
// first request and shows the working status. Without current_data no connection is made, and what
// the frame tries to send is logged and dropped.
forum::forum(const forum_params& p)
    : forum_frame(p.place.close, p.place.updater, p.place.controller, p.place.name,
                  p.place.definition, p.place.model, p.place.owner),
      controller(p.place.controller), books(p.books), open_location(p.open_location),
      now([] { return boost::posix_time::second_clock::universal_time(); }) {
    if (controller->current_data) {
        const auto& settings = controller->current_data->settings();
        pictures.allow({settings.site_root, settings.backend_root});
    }
    new_connection_();
    // Defaults go in first so that a layout template with the same id replaces them. They also
    // guarantee that at finds these two names while a page is built.
    templates["forum_header"] = default_header;
    templates["empty_forum"] = default_empty_forum;
    for (const auto& app : element->select_children(bat::bc::bcf_name("app"))) {
        const std::string id = bat::bc::get_attribute_or(app, "id", "");
        for (const char* known : template_names)
            if (id == known)
                templates[id] = app->text();
    }
    // A layout without this box leaves browser null. Loading still runs, so code that touches
    // browser has to test it first.
    if (const auto pane = bat::bc::find_box(element, "browser")) {
        browser = std::make_unique<bat::bc::browser>(
            queue, on_update,
            [this](const std::string& url, const fields& posted) { on_navigate(url, posted); },
            nullptr, true, pane, nullptr);
        if (const auto page = bat::bc::find_box(pane, "html"))
            browser->set_on_selection(
                [this, page](const pui::selection& s) { on_selection(page, s); });
    }
    if (const auto box = bat::bc::find_box(element, "reload_button")) {
        menu_button = std::make_unique<bat::bc::button>(
            queue, on_update, [this] { on_reload(); }, false, box);
    } else {
        menu_button.reset();
        log_info("vqm::frame::forum::forum: menu button not found, " + name);
    }
    update();
}

// The browser's callbacks capture this. The explicit reset ends it while messages, pictures and
// the other members still exist; implicit destruction would take the members declared after it
// first.
forum::~forum() {
    log_info("vqm::frame::forum::~forum");
    if (connection)
        std::exchange(connection, nullptr)->close();
    browser.reset();
}

std::string forum::user_key() const {
    return controller->current_data ? controller->current_data->user_key() : std::string();
}

bool forum::signed_in() const {
    return controller->signed_in();
}

// Tests the count alone, so a document list that names a single document also gives a book forum.
bool forum::is_book_forum() const {
    return books.size() == 1;
}

// The pointer refers into books and is stale once books is assigned or cleared, as on_read_doclist
// and on_navigate do.
const forum_params::book_ref* forum::find_book(const std::string& docid) const {
    for (const auto& book : books)
        if (book.docid == docid)
            return &book;
    return nullptr;
}

// The exchange nulls the member before close runs, so no closed connection stays behind when there
// is no current_data to make a new one from.
void forum::new_connection_() {
    if (connection)
        std::exchange(connection, nullptr)->close();
    if (controller->current_data)
        connection = bat::data_manager::connection::create(controller->current_data.get(), "forum");
}

// user_id takes a label for the request, such as "forum_messages", not a poster's key. Without a
// connection the handler is not called, so no further loading step follows from this read.
void forum::send_read_(const std::string& user_id, const std::string& path,
                       std::function<void(const reply&)> handler, const std::string& tag,
                       std::uint64_t max_bytes) {
    if (!connection) {
        log_error("vqm::frame::forum: no data connection for " + path);
        return;
    }
    connection->send(read_bounds::read_request(path, user_id, tag, queue_reference(),
                                               std::move(handler), max_bytes));
}

// user_id is a label here too: posts and removals pass the document's id, edits the message's.
// text is used for "write_file" only; a removal needs just the path.
void forum::send_write_(const std::string& user_id, const std::string& tag, const std::string& path,
                        const std::string& text) {
    if (!connection) {
        log_error("vqm::frame::forum: no data connection for " + path);
        return;
    }
    using where = bat::data_manager::request_path;
    bat::data_manager::request r(where{where::server, path}, user_id, tag, nullptr);
    if (tag == "write_file")
        r.params["local_text"] = text;
    // A post or edit that did not take is the user's lost text, a removal
    // that did not take a message that comes back at the next load: logged
    // and shown.
    auto to_frame = queue_reference();
    // The request has no queue of its own, so the callback posts the failure to the frame's queue
    // itself. The status is copied out first because the reply is only a reference. A success
    // needs nothing, as the lists already show the change.
    r.callback = [to_frame, this, path](const reply& a) {
        if (a.status == bat::data_manager::reply_status::ok)
            return;
        const auto failed = a.status;
        to_frame->post([this, path, failed] {
            log_error("vqm::frame::forum::send_write: " + path +
                      ": status=" + std::to_string(failed));
            show_error("error:document_save_error", std::string());
        });
    };
    connection->send(r);
}

// Starts loading from the beginning but keeps poster_info and pictures, so known posters are not
// asked for again; on_reload clears those first.
void forum::update() {
    log_info("vqm::frame::forum::update");
    set_title(string_table::lookup("content:quarl_forums_page_title", "Forums"), nullptr);
    hide_error();
    if (browser)
        browser->show_status("status:working");
    // The old lists stay until the document list arrives; on_read_doclist then clears them and
    // goes on with the indexes.
    if (books.empty()) {
        user_store* store = controller->store();
        if (store)
            send_read_("all_documents", store->get_user_paths()["doc_list"],
                       [this](const reply& r) { on_read_doclist(r); });
        return;
    }
    // load_next_index skips documents that have an entry here, so clearing the map is what makes
    // the indexes be read again.
    messages_by_doc.clear();
    messages.clear();
    load_next_index();
}

// books is kept: reloading a filled all-forums page reads the indexes of the same documents, and
// the document list is asked for again only while books is empty.
void forum::on_reload() {
    log_info("vqm::frame::forum::on_reload");
    new_connection_();
    poster_info.clear();
    pictures.clear();
    update();
}

void forum::on_read_doclist(const reply& r) {
    hicl::collection list;
    if (!read_reply("vqm::frame::forum::on_read_doclist", r, list)) {
        // Without the list nothing more comes: say so instead of working on.
        if (browser) {
            browser->status_control.reset();
            browser->update();
        }
        show_error("error:server_error", std::string());
        return;
    }
    books = forum_data::books_of_doclist(list);
    messages_by_doc.clear();
    messages.clear();
    load_next_index();
}

// Sends at most one request and returns; the reply handler calls it again. With a store and books
// A and B, the first call marks and requests A, the second skips A and requests B, and the third
// finds both marked and renders.
void forum::load_next_index() {
    user_store* store = controller->store();
    for (const auto& book : books) {
        if (messages_by_doc.count(book.docid))
            continue;
        // The lookup creates an empty list, which marks the document as asked for even if its read
        // fails. Without it the same index would be requested again and again.
        messages_by_doc[book.docid];
        if (!store)
            continue;
        const std::string docid = book.docid;
        send_read_("forum_messages", store->get_doc_paths(docid)["forum_messages"],
                   [this, docid](const reply& r) { on_read_forum_messages(docid, r); });
        return;
    }
    render();
}

void forum::on_read_forum_messages(const std::string& docid, const reply& r) {
    const char* const here = "vqm::frame::forum::on_read_forum_messages";
    // Asking for the next index before looking at this answer keeps the chain going through the
    // early returns below, so one unreadable index does not stop the others.
    load_next_index();
    const auto list = messages_by_doc.find(docid);
    if (list == messages_by_doc.end()) {
        log_error(here);
        return;
    }
    hicl::collection index;
    if (!read_reply(here, r, index))
        return;
    for (const message_info& entry : forum_data::entries_of_index(index, docid, !is_book_forum())) {
        list->second.push_back(entry);
        messages.push_back(entry);
    }
    // The order is relied on: build_forums_page takes a document's first usable entry as its
    // newest, and contents are requested from the front of the list.
    forum_data::sort_newest_first(messages);
    load_next_content();
}

// The same one-request step as for the indexes, with a non-null but empty content as the mark. An
// entry whose file cannot be read keeps the empty collection, and build_forums_page passes it
// over.
void forum::load_next_content() {
    user_store* store = controller->store();
    for (message_info& entry : messages) {
        if (entry.content)
            continue;
        entry.content = std::make_shared<hicl::collection>();
        if (!store)
            continue;
        // The copy shares the content pointer with the entry in messages, so the answer reaches
        // that entry even if sorting has moved it in the meantime.
        const message_info copy = entry;
        send_read_(
            "forum_message_content",
            store->get_doc_paths(entry.docid)["forum"] + entry.user + "/" + entry.key,
            [this, copy](const reply& r) { on_read_message_content(copy, r); }, "read_file",
            read_bounds::message);
        return;
    }
    render();
}

void forum::on_read_message_content(const message_info& entry, const reply& r) {
    const char* const here = "vqm::frame::forum::on_read_message_content";
    // Called first so that a failed file does not end the chain. When no file is left, it renders
    // before this answer is stored, so the page has to be rendered again afterwards.
    load_next_content();
    hicl::collection items;
    if (!read_reply(here, r, items))
        return;
    // Content that content_fits rejects is dropped, and the entry keeps its empty collection.
    if (forum_data::content_fits(entry, items))
        *entry.content = std::move(items);
    if (poster_info.count(entry.user)) {
        render();
        return;
    }
    // The empty record marks the poster as asked for, so several messages by one poster lead to
    // one request. on_user_info redraws the page when the record arrives.
    poster_info[entry.user];
    user_store* store = controller->store();
    if (!store)
        return;
    const std::string user = entry.user;
    send_read_(
        "forum_user_info", store->get_user_paths()["user_public"] + user + "/info.hcl",
        [this, user](const reply& answer) { on_user_info(user, answer); }, "read_file",
        read_bounds::record);
}

void forum::on_user_info(const std::string& user, const reply& r) {
    hicl::collection info;
    if (!read_reply("vqm::frame::forum::on_user_info", r, info))
        return;
    // A reload may have cleared the map since the request went out; an answer that finds no
    // placeholder is dropped.
    const auto known = poster_info.find(user);
    if (known == poster_info.end())
        return;
    known->second = std::move(info);
    // Must follow the assignment, because the picture's address is worked out from the stored
    // record. The page does not wait for the picture: it is rendered now and again when the
    // picture arrives.
    fetch_picture_(user);
    render();
}

void forum::fetch_picture_(const std::string& user) {
    // Empty means there is nothing to fetch. Otherwise the address is also handed back with the
    // reply, and the page is redrawn only if arrived returns true.
    const std::string address = pictures.to_fetch(user, poster_info[user]);
    if (address.empty())
        return;
    send_read_(
        user_pictures::request_name(user), address,
        [this, user, address](const reply& r) {
            if (pictures.arrived(user, address, r))
                render();
        },
        "page", read_bounds::picture);
}

// Rebuilds the whole page, so callers change the lists first and then call it. A lone book with an
// empty title is shown through the all-forums page.
void forum::render() {
    if (!browser)
        return;
    const std::string page = is_book_forum() && !books.front().info.title.empty()
                                 ? build_book_page()
                                 : build_forums_page();
    browser->status_control.reset();
    browser->update();
    browser->set_html(page, std::string(), {}, true);
}

void forum::poster_params_(const hicl::item& m, fields& params) const {
    if (!forum_data::has_value(m, "user"))
        return;
    const std::string& user = forum_data::text_of(m, "user");
    params["username"] = user;
    params["avatar"] = no_user_picture;
    // user_key is empty without current_data and would match an empty user; the first test keeps
    // edit and remove hidden for such a message.
    if (!user.empty() && user == user_key()) {
        params["display_remove"] = "visible";
        params["display_edit"] = "visible";
    }
    const auto info = poster_info.find(user);
    if (info != poster_info.end() && !info->second.empty())
        extract_user_info(user, info->second, params);
    // The page shows no picture from the network: the local copy of the
    // poster's own picture, or the picture of a user without one.
    params["avatar"] = pictures.shown(user);
}

// books must hold its one book, which render makes sure of. A thread becomes one box: the root
// message first, then its replies inside the same box.
std::string forum::build_book_page() const {
    const forum_params::book_ref& book = books.front();
    std::string page = "<body class=\"default_body\">";
    fields header{{"docid", book.docid}, {"title", book.info.title}};
    if (!book.info.author.empty())
        header["author"] = book.info.author;
    page += fill(templates.at("forum_header"), header);
    if (messages.empty()) {
        page += templates.at("empty_forum");
        return page + "</body>";
    }
    for (const forum_thread& thread : forum_data::build_threads(messages)) {
        const hicl::item& m = *thread.root;
        fields p{{"display_remove", "none"}, {"display_edit", "none"}, {"display_chapter", "none"}};
        p["display_chapter"] = "visible";
        // Stands in until the loop below finds a chapter in the message itself; a message without
        // one shows the book's title.
        p["chapter"] = book.info.title;
        poster_params_(m, p);
        if (forum_data::has_value(m, "comment")) {
            p["comment"] = forum_data::text_of(m, "comment");
            p["time"] = forum_data::display_time(m);
        }
        if (forum_data::has_value(m, "quote"))
            p["quote"] = forum_data::quoted_passage(forum_data::text_of(m, "quote"));
        for (const char* key : {"chapter", "author"})
            if (forum_data::has_value(m, key))
                p[key] = forum_data::text_of(m, key);
        p["docid"] = book.docid;
        // On the page item_id is the message's own id. The message value of the same name, written
        // by on_book_comment_done, comes from the position in the book.
        p["item_id"] = m.id;
        page += "<div class=\"forum_thread_box\" style=\"padding-bottom:1em;\">";
        page += fill(templates.count("root_message") ? templates.at("root_message") : "", p);
        for (const auto& reply_item : thread.replies) {
            const hicl::item& r = *reply_item;
            fields q{
                {"display_remove", "none"}, {"display_edit", "none"}, {"display_chapter", "none"}};
            poster_params_(r, q);
            if (forum_data::has_value(r, "comment")) {
                q["comment"] = forum_data::text_of(r, "comment");
                q["time"] = forum_data::display_time(r);
            }
            q["docid"] = book.docid;
            q["item_id"] = r.id;
            page += fill(templates.count("reply_message") ? templates.at("reply_message") : "", q);
        }
        page += "</div>";
    }
    return page + "</body>";
}

// Gives a document at most one item, from its newest entry with loaded content; an older one can
// stand in until a newer file arrives. That entry ends the search even when it has no comment, and
// the document then gets no item.
std::string forum::build_forums_page() const {
    std::string page = "<body class=\"default_body\"><div style=\"padding-bottom:1em;\">";
    bool any = false;
    const std::string item_template =
        templates.count("all_forums_item") ? templates.at("all_forums_item") : "";
    for (const auto& book : books) {
        if (messages.empty())
            break;
        for (const message_info& entry : messages) {
            if (entry.docid != book.docid || !entry.content || entry.content->empty())
                continue;
            const hicl::item& m = *entry.content->front();
            if (forum_data::has_value(m, "comment")) {
                fields p{{"docid", book.docid},
                         {"comment", forum_data::text_of(m, "comment")},
                         {"time", forum_data::display_time(m)}};
                // Title and author come from one source: the book list if it has a title,
                // otherwise the message.
                if (!book.info.title.empty()) {
                    p["title"] = book.info.title;
                    p["author"] = book.info.author;
                } else {
                    for (const char* key : {"title", "author"})
                        if (forum_data::has_value(m, key))
                            p[key] = forum_data::text_of(m, key);
                }
                page += fill(item_template, p);
                any = true;
            }
            break;
        }
    }
    // Decided by the items written, not by the length of messages, since entries without content
    // produce none.
    if (!any)
        page += templates.at("empty_forum");
    return page + "</div></body>";
}

void forum::on_navigate(const std::string& url, const fields&) {
    const char* const here = "vqm::frame::forum::on_navigate";
    log_info(std::string(here) + ": url=" + url);
    const auto hash = url.find('#');
    // With '#' as the last character, hash + 1 equals the length, which compare allows, and the
    // result is simply unequal. Text before the '#' is ignored.
    const bool event = hash != std::string::npos && url.compare(hash + 1, 6, "event?") == 0;
    if (!event) {
        // Pages and skins come over the network: only web and mail
        // addresses leave the program.
        if (is_web_or_mail_url(url))
            post_ui_call(false, [url] { open_url(url); });
        else
            log_error(std::string(here) + ": link not opened: " + url);
        return;
    }
    const auto query = parse_url_query(url.substr(hash));
    const auto act = query.find("act_");
    if (act == query.end())
        return;
    const std::string action = act->second;
    const auto value = [&query](const char* key) {
        const auto it = query.find(key);
        return it == query.end() ? std::string() : it->second;
    };
    const std::string id = value("id_");
    const std::string docid = value("docid_");
    // Ids of the page name server and cache paths: only well-formed ones.
    const bool id_ok = forum_data::is_item_key(id);
    const bool docid_ok = forum_data::is_item_key(docid);
    const auto refuse = [&] { log_error(std::string(here) + ": act=" + action); };
    // For edit and remove only the form of the ids is checked here; edit_message and
    // remove_message test that the message is the user's own.
    if (action == "reply") {
        if (!id_ok || !docid_ok)
            return refuse();
        open_reply_dialog(docid, id);
    } else if (action == "edit") {
        if (!id_ok || !docid_ok)
            return refuse();
        edit_message(id);
    } else if (action == "remove") {
        if (!id_ok || !docid_ok)
            return refuse();
        confirm_removal(docid, id);
    } else if (action == "make_general_comment") {
        if (!docid_ok || !find_book(docid))
            return refuse();
        open_general_comment(docid);
    } else if (action == "make_comment") {
        // The built-in header's link: the general comment on the book shown.
        if (!is_book_forum())
            return refuse();
        open_general_comment(books.front().docid);
    } else if (action == "open_location") {
        // The message id is optional, but one that is given must be well-formed.
        if (!docid_ok || (!id.empty() && !id_ok))
            return refuse();
        open_location_(docid, id);
    } else if (action == "goto_all_forums") {
        // The empty book list is what makes update ask for the document list.
        books.clear();
        new_connection_();
        update();
    } else if (action == "open_book_forum") {
        if (!docid_ok)
            return refuse();
        for (const message_info& entry : messages) {
            if (entry.docid != docid)
                continue;
            if (!entry.content || entry.content->empty())
                return;
            const hicl::item& m = *entry.content->front();
            forum_params::book_ref book;
            book.docid = docid;
            book.info.title = forum_data::text_of(m, "title");
            book.info.author = forum_data::text_of(m, "author");
            // One book turns the frame into that book's forum. update clears messages, the list
            // being looped over, so entry and m are invalid afterwards and the function must
            // return at once.
            books = {book};
            update();
            return;
        }
    } else {
        log_error(std::string(here) + ": unknown action " + action);
    }
}

// Builds the document to open and, in a book forum, the place in it: the clicked message, if it
// has a "position". Otherwise location stays null. On the all-forums page title and author come
// from the document's newest loaded message.
void forum::open_location_(const std::string& docid, const std::string& id) {
    if (!open_location)
        return;
    auto document = std::make_shared<hicl::item>("doc", std::string());
    document->values["docid"] = hicl::item::value(docid);
    hicl::item_pointer location;
    if (!is_book_forum()) {
        for (const message_info& entry : messages) {
            if (entry.docid != docid || !entry.content || entry.content->empty())
                continue;
            const hicl::item& m = *entry.content->front();
            for (const char* key : {"title", "author"})
                if (forum_data::has_value(m, key))
                    document->values[key] = hicl::item::value(forum_data::text_of(m, key));
            break;
        }
    } else if (!id.empty()) {
        if (const message_info* entry = forum_data::find_entry(messages, id)) {
            const hicl::item_pointer m = forum_data::message_item(*entry);
            if (m && forum_data::has_value(*m, "position"))
                location = m;
        }
    }
    // The lambda holds copies and does not capture this, so it needs nothing from the frame when
    // the queue runs it.
    queue.post([call = open_location, document, location] { call(document, location); });
}

} // namespace vqm::frame
