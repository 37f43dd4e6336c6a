/*
 * Sets up an open book, installs its package and takes it down again. The constructor ties the
 * book to its host's queue, data connection and session events, and starts the periodic history
 * save. `set_package` then derives the document id, from which the server paths and journal folder
 * follow, before any file is loaded. Destruction saves the history a last time, whereas `discard`
 * first marks the book so that nothing more is written.
 */
#include "documents/book/book.h"

#include "core/log/log.h"
#include "core/text/unique_id.h"
#include "data/manager/user_store.h"
#include "documents/book/host.h"
#include "documents/locator/locator.h"
#include "platform/html/text/book_fonts.h"

#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <exception>
#include <utility>

namespace vqm::doc {

book::book(host* controller, const struct callbacks& opener)
    : base(controller->queue()), central(controller), callbacks(opener), timers(&queue) {
    if (bat::data_manager* broker = central->broker())
        connection = bat::data_manager::connection::create(broker, "book");
    // The files that could not be read are read again once the connection
    // is back.
    session_listener = central->add_session_listener([this] { on_session_(); });
    schedule_history_save_();
}

book::~book() {
    log_info_line("vqm::doc::book::~book", product_prefix);
    // The listener captures `this`, so it has to go before the book does.
    if (session_listener)
        central->remove_session_listener(std::exchange(session_listener, 0));
    uploader.reset();
    // Runs while the connection and the lists still exist; closing comes after.
    save_history(exit_text);
    if (connection)
        std::exchange(connection, nullptr)->close();
    resolver.reset();
    timers.clear();
    locator.reset();
    // The members go in reverse order of declaration, the queue (with the
    // next periodic save) last, with the base.
}

void book::discard() {
    if (discarded)
        return;
    log_info_line("vqm::doc::book::discard: " + docid, product_prefix);
    discarded = true;
    history_modified = false;
    pending_position.reset();
    uploader.reset();
    // Cleared together with `waiting_snapshots`, whose entries refer to changes queued here.
    cover_changes.clear();
    waiting_snapshots.clear();
    drop_journal_(notes_file);
    drop_journal_(bookmarks_file);
}

std::string book::get_title() {
    return doc::package::get_main_title(package);
}

// The first creator with role "aut" wins, even behind others: roles "ill", "aut" give the second
// name. Without one, the first creator of whatever role is taken.
std::string book::get_author() {
    for (const auto& c : package.creators)
        if (c.role == "aut")
            return c.name;
    return package.creators.empty() ? std::string() : package.creators.front().name;
}

void book::set_package(const doc::package& p, bool load) {
    package = p;
    // The new hold is taken before the assignment releases the old one.
    fonts_hold =
        package.book_root.empty() ? nullptr : platform::html::book_fonts::hold(package.book_root);
    if (callbacks.on_package)
        queue.post(callbacks.on_package);
    // Title, author and identifier joined without separators: stored
    // folders, pagination rows and library entries are keyed by this id, so
    // the way it is made must not change.
    docid = user_store::make_vqid(get_title(), get_author(), package.identifier);
    user_store* store = central->store();
    paths = store ? store->get_doc_paths(docid) : std::map<std::string, std::string>();
    // Emptied first, so that a package without a local store, or a path that throws below, leaves
    // no folder of an earlier document behind.
    journal_folder.clear();
    if (store && paths.count("local_store") && !paths["local_store"].empty()) {
        try {
            journal_folder = (boost::filesystem::path(store->pending_folder()) / docid).string();
        } catch (const std::exception& e) {
            log_error_line(std::string("vqm::doc::book::set_package: ") + e.what(), product_prefix);
        }
    }
    if (load) {
        // Loading reports the update itself when its last read comes in, hence the return.
        load_history();
        return;
    }
    if (callbacks.on_updated) {
        log_info_line("vqm::doc::book::set_package: updated", product_prefix);
        queue.post(callbacks.on_updated);
    }
}

void book::schedule_history_save_() {
    // The cycle ends with the book's queue, so it needs no owner token.
    queue.post_delayed({history_interval_ms, [this] { save_history(std::string()); }, {}});
}

void book::remove_added_pages() {
    for (const auto& item : package.manifest) {
        if (item.origin != 1)
            continue;
        const auto entry =
            std::find_if(package.spine.begin(), package.spine.end(),
                         [&item](const doc::package::itemref& r) { return r.idref == item.id; });
        if (entry != package.spine.end())
            package.spine.erase(entry);
        // There is no locator until `load_history` has made one.
        if (locator)
            locator->remove_item(item.id);
    }
    auto& manifest = package.manifest;
    // Erased only after the loop, which iterates over this same manifest and needs its ids to find
    // the spine entries.
    manifest.erase(std::remove_if(manifest.begin(), manifest.end(),
                                  [](const doc::package::item& i) { return i.origin == 1; }),
                   manifest.end());
}

bool book::is_public_item(const hicl::item& item) {
    const auto it = item.values.find("access");
    return it != item.values.end() && hicl::item::value::text(it->second) == "public";
}

std::string book::cover_item_id(const hicl::collection& items, const std::string& type) {
    for (const auto& item : items) {
        if (item->type != type || item->values.count("using") == 0)
            continue;
        if (!item->id.empty())
            return item->id;
        // Only the first design in use counts: if its id is empty, a later one is not considered
        // and a new id is made.
        break;
    }
    return new_unique_id();
}

} // namespace vqm::doc
