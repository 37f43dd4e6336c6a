#include "community/fanpage/book_community_procs.h"

#include "core/log/log.h"

#include <utility>

namespace vqm::frame {

namespace {

void log_error(const std::string& text) {
    log_error_line(text, product_prefix);
}

// Starts a remover over `items` that outlives its starter: the data
// manager's queue holds it until its walk is done. Released at once, a job
// would end before its requests were sent.
void remove_files_detached(bat::data_manager* manager, const hicl::collection& items) {
    if (!manager || items.empty())
        return;
    auto held = std::make_shared<std::shared_ptr<applet::hicl_remover>>();
    *held = bat::applet::make<applet::hicl_remover>(
        manager, items, applet::done_callback(manager->queue.get_reference(), [held] {
            // Released on the manager's thread, as the jobs want.
            held->reset();
        }));
}

} // namespace

book_community::proc::~proc() = default;

// ---- move_proc ----

move_proc::move_proc(tb::aqueue& parent, bat::data_manager* manager_, hicl::collection my_items,
                     std::string item_id_, std::string access_, std::string destination_,
                     std::function<void(bool)> done_)
    : access(std::move(access_)), items(std::move(my_items)), destination(std::move(destination_)),
      item_id(std::move(item_id_)), manager(manager_), done(std::move(done_)),
      queue("move_proc", parent) {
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
        remove_files_detached(manager, moved);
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
    fan_page::new_identity(moved);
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
        old_list.push_back(old);
        items.erase(std::find(items.begin(), items.end(), old));
    }
    remover = bat::applet::make<applet::hicl_remover>(
        manager, old_list, applet::done_callback(queue.get_reference(), [this] { on_removed(); }));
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
    hicl::collection partial = std::move(moved);
    moved.clear();
    // The copy is removed before the failure is reported, so that a later
    // attempt does not meet it.
    remover = bat::applet::make<applet::hicl_remover>(
        manager, partial, applet::done_callback(queue.get_reference(), [this] {
            remover.reset();
            done(false);
        }));
}

// ---- remove_proc ----

remove_proc::remove_proc(tb::aqueue& parent, bat::data_manager* manager_, hicl::collection my_items,
                         std::string item_id_, std::function<void(bool)> done_)
    : items(std::move(my_items)), item_id(std::move(item_id_)), manager(manager_),
      done(std::move(done_)), queue("remove_proc", parent) {
    const auto item = hicl::find_item(items, item_id);
    hicl::collection list;
    if (item)
        list.push_back(item);
    remover = bat::applet::make<applet::hicl_remover>(
        manager, list, applet::done_callback(queue.get_reference(), [this] {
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
    remover.reset();
}

void copy_proc::on_copied() {
    if (!copier)
        return;
    const bool copied = copier->not_stored.empty();
    copier.reset();
    if (!copied) {
        // What was copied goes again; nothing is added.
        log_error("vqm::frame::copy_proc::on_copied: copy not stored");
        remover = bat::applet::make<applet::hicl_remover>(
            manager, items, applet::done_callback(queue.get_reference(), [this] {
                remover.reset();
                done(false);
            }));
        return;
    }
    fan_page::new_identity(items);
    fan_page::set_access(items, access);
    done(true);
}

} // namespace vqm::frame
