// The fan page's actions that change the current user's items, their
// completions and the write-back of the user's files.
#include "community/fanpage/book_community.h"

#include "community/fanpage/book_community_procs.h"
#include "core/log/log.h"
#include "shell/controller/central.h"

namespace vqm::frame {

namespace {

void log_info(const std::string& text) {
    log_info_line(text, product_prefix);
}

void log_error(const std::string& text) {
    log_error_line(text, product_prefix);
}

const char* const save_error = "error:document_save_error";

} // namespace

bool book_community::may_write_(bool read) {
    if (read)
        return true;
    // The stored file was not read: writing now would replace it with what
    // little the page knows.
    log_error("vqm::frame::book_community: own files not read, nothing changed");
    show_error(save_error, std::string());
    return false;
}

void book_community::start_proc_(std::unique_ptr<proc> p) {
    running_proc.reset();
    running_proc = std::move(p);
    if (browser)
        browser->show_status("status:working");
}

std::vector<std::string> book_community::own_folders_() {
    return {paths["private"], paths["my_public"]};
}

void book_community::share_public(const std::string& id) {
    log_info("vqm::frame::book_community::share_public: id=" + id);
    move_own_item_(id, "public", paths["my_public"] + "edition/default/");
}

void book_community::share_private(const std::string& id) {
    log_info("vqm::frame::book_community::share_private: id=" + id);
    move_own_item_(id, "private", paths["private"] + "edition/default/");
}

// Moves one of my items, and its files, to the kind and folder given; the
// page waits for the move while it runs.
void book_community::move_own_item_(const std::string& id, const std::string& kind,
                                    const std::string& folder) {
    const auto mine = users.find(me());
    if (mine == users.end() || !hicl::find_item(mine->second.items, id) ||
        !may_write_(own_items_read()))
        return;
    start_proc_(std::make_unique<move_proc>(
        queue, controller->current_data.get(), mine->second.items, id, kind, folder, own_folders_(),
        [this](bool ok) { queue.post([this, ok] { on_move_done(ok); }); }));
}

void book_community::remove_item(const std::string& id) {
    log_info("vqm::frame::book_community::remove_item: id=" + id);
    const auto mine = users.find(me());
    if (mine == users.end() || !hicl::find_item(mine->second.items, id) ||
        !may_write_(own_items_read()))
        return;
    start_proc_(std::make_unique<remove_proc>(
        queue, controller->current_data.get(), mine->second.items, id, own_folders_(),
        [this](bool ok) { queue.post([this, ok] { on_remove_done(ok); }); }));
}

void book_community::add_to_edition(const std::string& id) {
    const char* const here = "vqm::frame::book_community::add_to_edition";
    log_info(std::string(here) + ": id=" + id);
    const std::string key = me();
    if (!users.count(key))
        return;
    const auto found = fan_page::find_owner_of(users, id);
    if (!found) {
        log_error(std::string(here) + " not found: " + id);
        return;
    }
    if (!may_write_(own_items_read()))
        return;
    // My own item, or another reader's whose copy I already keep: that one
    // becomes the one in use, and nothing is copied again.
    auto& mine = users[key].items;
    const auto kept = found->key == key ? found->item : fan_page::copy_of(mine, *found->item);
    if (kept) {
        fan_page::set_using(kept->id, mine);
        write_own_items();
        render();
        return;
    }
    // Another reader's item names that reader's files: only files in the
    // reader's own public folder of the book are taken, never paths that
    // lead elsewhere (mine included).
    hicl::collection copy;
    hicl::copy_items(hicl::collection{found->item}, copy);
    if (!fan_page::paths_within(copy, paths["users"] + found->key + "/")) {
        log_error(std::string(here) + ": item names files outside its author's folder: " + id);
        show_error(save_error, std::string());
        return;
    }
    // The copy remembers what it was made from, so that the page shows
    // the author's cover as in use and does not copy it twice.
    copy.front()->values[fan_page::copy_of_value] = hicl::item::value(id);
    start_proc_(std::make_unique<copy_proc>(
        queue, controller->current_data.get(), copy, paths["private"] + "edition/default/",
        [this](bool ok) { queue.post([this, ok] { on_copy_done(ok); }); }));
}

bool book_community::end_proc_(const char* function, bool ok) {
    log_info(function);
    if (browser) {
        browser->status_control.reset();
        browser->update();
    }
    if (!ok) {
        running_proc.reset();
        show_error(save_error, std::string());
        render();
        return false;
    }
    if (!users.count(me())) {
        running_proc.reset();
        return false;
    }
    return true;
}

void book_community::on_move_done(bool ok) {
    if (!end_proc_("vqm::frame::book_community::on_move_done", ok))
        return;
    if (auto* p = dynamic_cast<move_proc*>(running_proc.get()))
        users[me()].items = p->items;
    running_proc.reset();
    write_own_items();
    render();
}

void book_community::on_remove_done(bool ok) {
    if (!end_proc_("vqm::frame::book_community::on_remove_done", ok))
        return;
    if (auto* p = dynamic_cast<remove_proc*>(running_proc.get()))
        users[me()].items = p->items;
    running_proc.reset();
    write_own_items();
    render();
}

void book_community::on_copy_done(bool ok) {
    if (!end_proc_("vqm::frame::book_community::on_copy_done", ok))
        return;
    if (auto* p = dynamic_cast<copy_proc*>(running_proc.get())) {
        auto& mine = users[me()].items;
        for (const auto& item : p->items) {
            mine.push_back(item);
            fan_page::set_using(item->id, mine);
        }
    }
    running_proc.reset();
    write_own_items();
    render();
}

void book_community::write_own_items() {
    const std::string key = me();
    const auto mine = users.find(key);
    if (mine == users.end())
        return;
    send_write_(paths["private"] + "edition/default/edition.hcl",
                fan_page::private_list(mine->second.items));
    send_write_(paths["users"] + key + "/items.hcl", fan_page::public_list(mine->second.items));
}

} // namespace vqm::frame
