/*
 * Loads a book's fan page as a chain of reads in which each reply handler sends the next request:
 * the user's private edition, the list of users, then for one user at a time the record, items,
 * likes and snapshots. A failed read is logged and the chain goes on with what it has. The results
 * meet in user_list, which gives the order, and in users, which holds each user's data by key.
 * Pictures are fetched beside the chain and redraw the page when they arrive. Without a session
 * nothing is read until a listener reports one.
 */
#include "community/fanpage/book_community.h"

#include "community/fanpage/book_community_procs.h"
#include "community/forum/forum_messages.h"
#include "community/users/read_bounds.h"
#include "core/itemtree/item_file.h"
#include "core/log/log.h"
#include "core/text/string_table.h"
#include "layout/bcf/layout_lookup.h"
#include "shell/controller/central.h"
#include "shell/workspace/community_screens.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <fstream>
#include <sstream>
#include <utility>

namespace vqm::frame {

namespace {

using forum_data::text_of;

void log_info(const std::string& text) {
    log_info_line(text, product_prefix);
}

void log_error(const std::string& text) {
    log_error_line(text, product_prefix);
}

using status = bat::data_manager::reply_status;

// The file of a reply that answered ok, parsed into `out`; false when it
// cannot be opened or parsed (`opened` tells which).
bool read_file(const bat::data_manager::reply& r, hicl::collection& out, bool& opened) {
    std::ifstream in(r.path, std::ios::binary);
    opened = static_cast<bool>(in);
    return opened && hicl::read(out, in);
}

} // namespace

// The book pointer is borrowed from the document, which document_shown holds. The clock is a
// replaceable function and gives UTC in whole seconds.
book_community::book_community(const book_community_params& p)
    : document(p.place.close, p.place.updater, p.place.controller, p.place.name, p.place.definition,
               p.place.model, p.place.owner),
      controller(p.place.controller), document_shown(p.document), book(p.document.get()),
      now([] { return boost::posix_time::second_clock::universal_time(); }) {
    if (controller->current_data)
        connection =
            bat::data_manager::connection::create(controller->current_data.get(), "community");
    if (!controller->signed_in() || !connection || !book) {
        // A registered reader who is offline is told so, in the forum's
        // words, rather than asked to sign in, and the page loads as soon
        // as the connection is back.
        const bool offline = registered_but_offline(*controller);
        show_error(offline ? "msg:fan_page_offline" : "msg:signin_required", std::string());
        // Waits only when the session is all that is missing. Without a connection or a book,
        // load_() would have nothing to work with when the session came back.
        if (offline && connection && book)
            waiting_for_session = controller->add_session_listener([this] { on_session_(); });
        return;
    }
    load_();
}

void book_community::on_session_() {
    // The listener stays registered while there is still no session, so a later call can start the
    // load.
    if (!controller->signed_in())
        return;
    // Removed before loading, so the chain is started once. The exchange leaves 0, which tells the
    // destructor that there is no listener left to remove.
    controller->remove_session_listener(std::exchange(waiting_for_session, 0));
    log_info("vqm::frame::book_community::on_session: the connection is back");
    hide_error();
    load_();
    refresh(false);
}

void book_community::load_() {
    const auto& settings = controller->current_data->settings();
    // Set before the first read, because the records that arrive later ask this object which
    // picture addresses to fetch.
    pictures.allow({settings.site_root, settings.backend_root});
    paths = controller->store()->get_doc_paths(book->docid);
    send_read_("private_items", paths["private"] + "edition/default/edition.hcl",
               [this](const reply& r) { on_read_private_items(r); });
    // The pane is optional: without it browser stays null, which load_user() checks before showing
    // a status.
    if (const auto pane = bat::bc::find_box(element, "browser")) {
        browser = std::make_unique<bat::bc::browser>(
            queue, on_update,
            [this](const std::string& url, const fields& posted) { on_navigate(url, posted); },
            nullptr, true, pane, [this](const pui::mouse_event& e) { on_mouse(e); });
        if (const auto page = bat::bc::find_box(pane, "html"))
            browser->set_on_selection(
                [this, page](const pui::selection& s) { on_selection(page, s); });
    }
    set_title(
        string_table::lookup_format("content:fan_page_title", "Fan Page- %s", book->get_title()),
        nullptr);
}

book_community::~book_community() {
    log_info("vqm::frame::book_community::~book_community");
    // The listener captures this, so it must be gone before the members are.
    if (waiting_for_session)
        controller->remove_session_listener(waiting_for_session);
    running_proc.reset();
    browser.reset();
    // The member is null before close() runs, so a read or write attempted meanwhile finds no
    // connection and returns.
    if (connection)
        std::exchange(connection, nullptr)->close();
    snapshot_resolver.reset();
}

std::string book_community::me() const {
    return controller->current_data ? controller->current_data->user_key() : std::string();
}

void book_community::send_read_(const std::string& user_id, const std::string& path,
                                std::function<void(const reply&)> handler, const std::string& tag,
                                std::uint64_t max_bytes) {
    // Without a connection the handler is never called, so the chain ends here quietly.
    if (!connection)
        return;
    connection->send(read_bounds::read_request(path, user_id, tag, queue_reference(),
                                               std::move(handler), max_bytes));
}

std::uint64_t book_community::bound_of_(const std::string& key, std::uint64_t bytes) const {
    // The user's own files are requested with 0 in place of the byte limit; other users' files get
    // the limit passed in.
    return key == me() ? 0 : bytes;
}

void book_community::send_write_(const std::string& path, const hicl::collection& items) {
    if (!connection)
        return;
    std::ostringstream text;
    hicl::write(items, text);
    using where = bat::data_manager::request_path;
    // A write that did not take is the user's lost change: logged and shown.
    auto to_frame = queue_reference();
    bat::data_manager::request r(
        where{where::server, path}, name, "write_file", [to_frame, this, path](const reply& a) {
            if (a.status == status::ok)
                return;
            // Only the status and path are carried over to the frame's queue, where the message is
            // shown; the reply is a mere reference and may be gone by then.
            const auto failed = a.status;
            to_frame->post([this, path, failed] {
                log_error("vqm::frame::book_community::send_write: " + path +
                          ": status=" + std::to_string(failed));
                show_error("error:document_save_error", std::string());
            });
        });
    r.params["local_text"] = text.str();
    connection->send(r);
}

void book_community::on_read_private_items(const reply& r) {
    const char* const here = "vqm::frame::book_community::on_read_private_items";
    const std::string key = me();
    // The user enters the list before it is read, so there is an entry for them even when the list
    // cannot be loaded.
    auto entry = std::make_shared<hicl::item>("user_info", key);
    entry->values["key"] = hicl::item::value(key);
    user_list.push_back(entry);
    if (r.status == status::ok) {
        hicl::collection items;
        bool opened = false;
        if (read_file(r, items, opened)) {
            auto& mine = users[key].items;
            mine.insert(mine.end(), items.begin(), items.end());
            private_read = true;
        } else if (!opened) {
            log_error(std::string(here) + ": " + r.path);
        }
    } else {
        log_info(std::string(here) + ": " + (book ? book->get_title() : std::string()));
        // A user without a private edition is normal; a failed read is not
        // an empty edition.
        private_read = r.not_found;
    }
    // Sent whatever became of the private edition; private_read keeps the outcome.
    send_read_("book_users", paths["user_list"], [this](const reply& a) { on_read_users(a); });
}

void book_community::on_read_users(const reply& r) {
    const char* const here = "vqm::frame::book_community::on_read_users";
    hicl::collection read;
    bool opened = false;
    if (r.status == status::ok && read_file(r, read, opened)) {
        fan_page::merge_user_list(user_list, read);
        fan_page::order_by_modified(user_list, me());
    } else {
        log_error(std::string(here) + ": " +
                  (r.status == status::ok ? r.path : (book ? book->get_title() : std::string())));
    }
    // The chain starts with the signed-in user even if the list failed; on_snapshots_resolved()
    // picks the others.
    load_user(me());
}

void book_community::load_user(const std::string& key) {
    if (browser)
        browser->show_status("status:working");
    // Creates the user's entry if there is none yet.
    users[key];
    const auto entry = fan_page::find_entry(user_list, key);
    if (entry) {
        const auto info = entry->values.find("info");
        // The list may already carry the user's record. It is then copied and the separate request
        // for info.hcl is skipped.
        if (info != entry->values.end() && info->second.nested()) {
            users[key].info = *info->second.nested();
            fetch_picture_(key);
            send_read_(
                "user_items", paths["users"] + key + "/items.hcl",
                [this, key](const reply& r) { on_user_items(key, r); }, "read_file",
                bound_of_(key, read_bounds::items));
            return;
        }
    }
    user_store* store = controller->store();
    if (!store)
        return;
    // The user's own record has its own path; for a key "bob" the path is the public folder
    // followed by "bob/info.hcl".
    auto user_paths = store->get_user_paths();
    const std::string path =
        key == me() ? user_paths["my_user_info"] : user_paths["user_public"] + key + "/info.hcl";
    send_read_(
        "user_info", path, [this, key](const reply& r) { on_user_info(key, r); }, "read_file",
        bound_of_(key, read_bounds::record));
}

void book_community::on_user_info(const std::string& key, const reply& r) {
    if (r.status == status::ok) {
        hicl::collection info;
        bool opened = false;
        if (read_file(r, info, opened)) {
            users[key].info = std::move(info);
            fetch_picture_(key);
        }
    } else {
        log_info("vqm::frame::book_community::on_user_info: user_key=" + key);
    }
    send_read_(
        "user_items", paths["users"] + key + "/items.hcl",
        [this, key](const reply& a) { on_user_items(key, a); }, "read_file",
        bound_of_(key, read_bounds::items));
}

void book_community::fetch_picture_(const std::string& key) {
    const std::string address = pictures.to_fetch(key, users[key].info);
    if (address.empty())
        return;
    send_read_(
        user_pictures::request_name(key), address,
        [this, key, address](const reply& r) {
            if (!pictures.arrived(key, address, r))
                return;
            // Drops the user's html made before the picture was there, so that render() does not
            // show it again.
            users[key].html.clear();
            render();
        },
        "page", read_bounds::picture);
}

void book_community::on_user_items(const std::string& key, const reply& r) {
    const bool mine = key == me();
    if (r.status == status::ok) {
        hicl::collection read;
        bool opened = false;
        if (read_file(r, read, opened)) {
            // For the signed-in user the private items are already in this list, so an item can
            // turn up twice; that is why duplicates are removed below for this user alone.
            fan_page::add_public_items(users[key].items, read, key);
            if (mine)
                public_read = true;
        }
    } else {
        log_info("vqm::frame::book_community::on_user_items: user_key=" + key);
        if (mine)
            public_read = r.not_found;
    }
    if (mine)
        fan_page::remove_duplicates(users[key].items);
    send_read_(
        key + "/user_items", paths["users"] + key + "/likes.hcl",
        [this, key](const reply& a) { on_user_likes(key, a); }, "read_file",
        bound_of_(key, read_bounds::items));
}

void book_community::on_user_likes(const std::string& key, const reply& r) {
    const bool mine = key == me();
    if (r.status == status::ok) {
        hicl::collection read;
        bool opened = false;
        if (read_file(r, read, opened)) {
            users[key].likes = std::move(read);
            if (mine)
                likes_read = true;
        }
    } else {
        log_info("vqm::frame::book_community::on_user_likes: user_key=" + key);
        if (mine)
            likes_read = r.not_found;
    }
    // There is one resolver for the whole page, so the old one goes before the next user's is
    // made.
    snapshot_resolver.reset();
    if (!controller->current_data)
        return;
    snapshot_resolver = bat::applet::make<applet::hicl_resolver>(
        controller->current_data.get(), fan_page::snapshot_list(users[key].items),
        bound_of_(key, read_bounds::snapshot),
        applet::done_callback(queue_reference(), [this, key] { on_snapshots_resolved(key); }));
}

void book_community::on_snapshots_resolved(const std::string& key) {
    // A completion that was already queued when the resolver was dropped has nothing to merge.
    if (!snapshot_resolver)
        return;
    auto& user = users[key];
    // Set even if some of the reads failed; otherwise the loop below would choose the same user
    // again and again.
    user.loaded = true;
    // The merge reads the resolver's items, so it comes before the reset, and the sort comes after
    // it to place the merged items as well.
    fan_page::merge_resolved(user.items, snapshot_resolver->items);
    snapshot_resolver.reset();
    fan_page::order_newest_first(user.items);
    render();
    // Searches from the top for the first user not yet loaded and starts only that one. With jane
    // loaded and bob and ann waiting, bob is next, his completion starts ann, and after her the
    // loop finds nobody and the chain ends.
    for (const auto& entry : user_list) {
        const std::string& next = text_of(*entry, "key");
        if (next.empty())
            continue;
        const auto known = users.find(next);
        if (known == users.end() || !known->second.loaded) {
            load_user(next);
            return;
        }
    }
}

} // namespace vqm::frame
