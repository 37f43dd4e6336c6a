#include "community/fanpage/book_community_procs.h"

#include "core/log/log.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vqm::frame {

namespace {

void log_error(const std::string& text) {
    log_error_line(text, product_prefix);
}

void server_paths_of(const hicl::collection& items, std::vector<std::string>& out) {
    for (const auto& item : items)
        for (const auto& [name, value] : item->values) {
            if (const auto* p = std::get_if<hicl::item::value::path>(&value.content))
                out.push_back(p->path);
            else if (const auto nested = value.nested())
                server_paths_of(*nested, out);
        }
}

// The server paths of the item values of `items` (not of nested
// collections) that lie in `folder`: the files a copy into that folder made.
std::vector<std::string> own_paths_in(const hicl::collection& items, const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& item : items)
        for (const auto& [name, value] : item->values)
            if (const auto* p = std::get_if<hicl::item::value::path>(&value.content))
                if (p->path.size() > folder.size() &&
                    p->path.compare(0, folder.size(), folder) == 0)
                    out.push_back(p->path);
    return out;
}

// Removes `files` from the server after the procedure is gone: the requests
// go on a connection of their own (`removals_connection`), closed once
// every one is answered. (A job released at once would close its connection
// before its requests were sent.)
void remove_files_detached(bat::data_manager* manager, const std::vector<std::string>& files) {
    if (!manager || files.empty())
        return;
    auto* c = bat::data_manager::connection::create(manager, removals_connection);
    auto left = std::make_shared<std::size_t>(files.size());
    using where = bat::data_manager::request_path;
    for (const std::string& file : files)
        c->send(bat::data_manager::request(where{where::server, file}, removals_connection,
                                           "remove_file",
                                           [c, left](const bat::data_manager::reply&) {
                                               if (--*left == 0)
                                                   c->close();
                                           }));
}

void remove_files_detached(bat::data_manager* manager, const hicl::collection& items) {
    std::vector<std::string> files;
    server_paths_of(items, files);
    remove_files_detached(manager, files);
}

} // namespace

book_community::proc::~proc() = default;

// ---- move_proc ----

move_proc::move_proc(tb::aqueue& parent, bat::data_manager* manager_, hicl::collection my_items,
                     std::string item_id_, std::string access_, std::string destination_,
                     std::vector<std::string> own_folders_, std::function<void(bool)> done_)
    : access(std::move(access_)), items(std::move(my_items)), destination(std::move(destination_)),
      item_id(std::move(item_id_)), own_folders(std::move(own_folders_)), manager(manager_),
      done(std::move(done_)), queue("move_proc", parent) {
    const auto item = hicl::find_item(items, item_id);
    if (!item) {
        queue.post([this] { fail_("vqm::frame::move_proc: item not found"); });
        return;
    }
    resolver = bat::applet::make<applet::hicl_resolver>(
        manager, hicl::collection{item},
        applet::done_callback(queue.get_reference(), [this] { on_resolved_old(); }));
}

move_proc::~move_proc() {
    // Closed during the upload: the copy being made goes again; the old
    // item stays as it was.
    if (uploader) {
        uploader.reset();
        remove_files_detached(manager, hicl::without_paths_of(moved, items));
    }
    resolver.reset();
    remover.reset();
}

void move_proc::on_resolved_old() {
    if (!resolver)
        return;
    moved = std::move(resolver->items);
    resolver.reset();
    // Without every file of the item there is nothing whole to move: the
    // item stays where it is.
    if (moved.empty() || !fan_page::all_fetched(moved)) {
        moved.clear();
        return fail_("vqm::frame::move_proc: files of the item not fetched");
    }
    fan_page::new_paths_in(moved, destination);
    // The item keeps its id, and with it the likes other readers gave it
    // (their like records name it by id): a cover made private and public
    // again keeps its likes. Only its nested items get new ids.
    fan_page::new_nested_identity(moved);
    fan_page::set_access(moved, access);
    uploader = bat::applet::make<applet::hicl_uploader>(
        manager, moved, applet::done_callback(queue.get_reference(), [this] { on_uploaded(); }));
}

void move_proc::on_uploaded() {
    if (!uploader)
        return;
    const bool stored = uploader->not_stored.empty();
    uploader.reset();
    if (!stored)
        return fail_("vqm::frame::move_proc: copy not stored");
    resolver = bat::applet::make<applet::hicl_resolver>(
        manager, moved,
        applet::done_callback(queue.get_reference(), [this] { on_resolved_new(); }));
}

void move_proc::on_resolved_new() {
    if (!resolver)
        return;
    if (!fan_page::all_fetched(resolver->items)) {
        resolver.reset();
        return fail_("vqm::frame::move_proc: copy not fetched");
    }
    const auto old = hicl::find_item(items, item_id);
    hicl::collection old_list;
    if (old) {
        // Nested values keep their paths in the move: the new copy still
        // names those files, so the remover leaves them.
        old_list = hicl::without_paths_of({old}, resolver->items);
        items.erase(std::find(items.begin(), items.end(), old));
    }
    remover = bat::applet::make<applet::hicl_remover>(
        manager, old_list, own_folders,
        applet::done_callback(queue.get_reference(), [this] { on_removed(); }));
}

void move_proc::on_removed() {
    if (!remover || !resolver)
        return;
    remover.reset();
    for (const auto& copy : resolver->items)
        items.push_back(copy);
    resolver.reset();
    fan_page::order_newest_first(items);
    done(true);
}

void move_proc::fail_(const char* step) {
    log_error(step);
    // The copy goes; the item stays as it was, with the files the copy
    // shares with it (nested values keep their paths).
    remove_files_detached(manager, hicl::without_paths_of(moved, items));
    moved.clear();
    done(false);
}

// ---- remove_proc ----

remove_proc::remove_proc(tb::aqueue& parent, bat::data_manager* manager_, hicl::collection my_items,
                         std::string item_id_, std::vector<std::string> own_folders_,
                         std::function<void(bool)> done_)
    : items(std::move(my_items)), item_id(std::move(item_id_)),
      own_folders(std::move(own_folders_)), manager(manager_), done(std::move(done_)),
      queue("remove_proc", parent) {
    const auto item = hicl::find_item(items, item_id);
    hicl::collection list;
    if (item)
        list.push_back(item);
    // Only the user's own files: a copy of another reader's cover still
    // names the author's files in its nested values.
    remover = bat::applet::make<applet::hicl_remover>(
        manager, list, own_folders, applet::done_callback(queue.get_reference(), [this] {
            remover.reset();
            const auto gone = hicl::find_item(items, item_id);
            if (gone)
                items.erase(std::find(items.begin(), items.end(), gone));
            done(true);
        }));
}

remove_proc::~remove_proc() {
    remover.reset();
}

// ---- copy_proc ----

copy_proc::copy_proc(tb::aqueue& parent, bat::data_manager* manager_, hicl::collection source_items,
                     std::string destination_, std::function<void(bool)> done_)
    : items(std::move(source_items)), destination(std::move(destination_)), manager(manager_),
      done(std::move(done_)), queue("copy_proc", parent) {
    hicl::collection source;
    hicl::copy_items(items, source);
    fan_page::new_paths_in(items, destination);
    copier = bat::applet::make<applet::hicl_copier>(
        manager, items, source,
        applet::done_callback(queue.get_reference(), [this] { on_copied(); }));
}

copy_proc::~copy_proc() {
    copier.reset();
}

void copy_proc::on_copied() {
    if (!copier)
        return;
    const std::vector<std::string> not_copied = copier->not_stored;
    const bool copied = not_copied.empty();
    copier.reset();
    if (!copied) {
        // What was copied goes again; nothing is added. Only the files the
        // copy made in the destination are removed: nested values still
        // name the author's files.
        log_error("vqm::frame::copy_proc::on_copied: copy not stored");
        std::vector<std::string> made = own_paths_in(items, destination);
        made.erase(std::remove_if(made.begin(), made.end(),
                                  [&not_copied](const std::string& f) {
                                      return std::find(not_copied.begin(), not_copied.end(), f) !=
                                             not_copied.end();
                                  }),
                   made.end());
        remove_files_detached(manager, made);
        done(false);
        return;
    }
    fan_page::new_identity(items);
    fan_page::set_access(items, access);
    done(true);
}

} // namespace vqm::frame
