// The library document: its file, its listeners, and the lists it makes on
// demand.
//
// Why a failed read leaves the library unloaded: a read answered failed,
// refused or offline (or a copy that cannot be opened) says nothing about
// what the file holds. Taking it for an empty library would let the first
// change write an empty tree over the user's real one, locally and, through
// the upload queue, on the server. So only the data manager's "no such file"
// mark starts an empty library; otherwise the library stays unloaded, edits
// are refused and ask for the file again.
#include "documents/library/library.h"

#include "core/itemtree/item_file.h"
#include "core/itemtree/item_tree_merge.h"
#include "core/log/log.h"
#include "core/text/string_table.h"
#include "core/text/unique_id.h"
#include "data/jobs/hicl_jobs.h"
#include "data/manager/list_merges.h"
#include "data/manager/user_store.h"
#include "documents/book/host.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

namespace vqm::doc {

namespace {

using status = bat::data_manager::reply_status;
using request_path = bat::data_manager::request_path;

// How long a removal is remembered in the library's log of removals: a
// change made before it on another computer that comes in later than that
// brings the item back.
const boost::posix_time::hours removals_kept(24 * 180);

std::shared_ptr<hicl::collection> empty_list_() {
    return std::make_shared<hicl::collection>();
}

} // namespace

const std::string& entry_text(const hicl::item& item, const std::string& name) {
    const auto it = item.values.find(name);
    return hicl::item::value::text(it == item.values.end() ? nullptr : &it->second);
}

hicl::item_pointer find_entry(const hicl::collection& list, const std::string& docid) {
    for (const auto& entry : list)
        if (entry_text(*entry, "docid") == docid)
            return entry;
    return nullptr;
}

library::library(tb::aqueue& parent, std::uint32_t max_recents_, std::shared_ptr<user_store> data_,
                 bat::data_manager* broker_, std::function<void()> on_loaded)
    : base(parent), data(std::move(data_)), max_recents(max_recents_), broker(broker_),
      clock([] { return boost::posix_time::second_clock::universal_time(); }) {
    if (broker)
        connection = bat::data_manager::connection::create(broker, "doc::library");
    log_info_line("vqm::doc::library::library", product_prefix);
    read_library_(on_loaded);
}

library::~library() {
    log_info_line("vqm::doc::library::~library", product_prefix);
    if (connection)
        std::exchange(connection, nullptr)->close();
    purges.clear();
    listeners.clear();
    items.clear();
    data.reset();
}

void library::read_library_(const std::function<void()>& on_loaded) {
    if (!connection || !data)
        return;
    reading = true;
    auto to_library = queue_reference();
    connection->send(bat::data_manager::request(
        request_path{request_path::server, data->get_user_paths()["my_library"]}, std::string(),
        "read_file", [this, to_library, on_loaded](const reply& r) {
            to_library->post([this, on_loaded, r] { on_load_library(on_loaded, r); });
        }));
}

void library::on_load_library(const std::function<void()>& on_loaded, const reply& r) {
    log_info_line("vqm::doc::library::on_load_library", product_prefix);
    reading = false;
    const bool first = !answered;
    answered = true;
    bool taken = false;
    if (r.status == status::ok) {
        std::ifstream in(r.path, std::ios::binary);
        if (in.is_open()) {
            hicl::collection stored;
            if (hicl::read(stored, in)) {
                items = std::move(stored);
                taken = true;
            } else {
                // Never an empty library in place of a damaged one: the file
                // is kept aside and the library stays unloaded and unwritten.
                const std::string aside = hicl::keep_aside(r.path);
                log_line line(product_prefix);
                line << "vqm::doc::library::on_load_library: damaged file, not taken: " << r.path;
                line.flush_error();
                tell_damaged_file(r.path, aside);
            }
        } else {
            log_line line(product_prefix);
            line << "vqm::doc::library::on_load_library: " << r.path;
            line.flush_error();
        }
    } else {
        log_line line(product_prefix);
        line << "vqm::doc::library::on_load_library";
        if (r.not_found) {
            // No file yet: the library starts empty.
            line << ": no library file";
            items.clear();
            taken = true;
        } else {
            line << ": status=" << r.status << ", not read; the library stays unchanged";
        }
        line.flush_error();
    }
    if (taken) {
        loaded = true;
        // What the next write tells is changed is found against this copy:
        // the lists made below are new here.
        saved.clear();
        hicl::copy_items(items, saved);
        if (!get_root_folder()) {
            auto root = std::make_shared<hicl::item>("root_folder", new_unique_id());
            root->values["name"] =
                hicl::item::value(vqm::string_table::lookup("label:root_folder", "root"));
            root->values["folders"].content = empty_list_();
            root->values["documents"].content = empty_list_();
            items.push_back(root);
        }
        get_desk_folder();
        // Documents deleted on another computer that were told before the
        // file was in.
        for (auto& [entry, when] : std::exchange(deleted_before_load, {}))
            forget_deleted_document(*entry, when);
        // A library that loads only after the screens were shown empty:
        // they hear of every list that may have changed.
        if (!first) {
            notify_modified(get_root_folder()->id);
            notify_modified(get_desk_folder());
            if (const auto recent = find_top_item("recent"))
                notify_modified(recent->id);
        }
    }
    if (first && on_loaded)
        queue.post(on_loaded);
}

bool library::editable_(const char* function) {
    if (loaded)
        return true;
    {
        log_line line(product_prefix);
        line << function << ": the library has not been read; nothing is changed";
        line.flush_error();
    }
    if (!reading)
        read_library_(std::function<void()>());
    return false;
}

void library::save_library() {
    log_info_line("vqm::doc::library::save_library", product_prefix);
    if (!loaded) {
        log_error_line("vqm::doc::library::save_library: the library has not been read; not saved",
                       product_prefix);
        return;
    }
    if (!connection || !data)
        return;
    // The items changed get the time of the change, and the items removed
    // a record of it in the library's log of removals, by which a merge
    // tells which computer changed or removed one of them later.
    const hicl::tree_rules& rules = library_tree_rules();
    const hicl::time now = clock();
    const hicl::changes made = hicl::tree_changes(saved, items, now, rules);
    hicl::note_removals(items, made, now, now - removals_kept, rules);
    saved.clear();
    hicl::copy_items(items, saved);
    const std::uint64_t write = ++writes;
    for (const auto* ids : {&made.changed, &made.removed})
        for (const auto& id : *ids)
            told_in[id] = write;
    untaken.add(made);
    std::ostringstream text;
    hicl::write(items, text);
    auto to_library = queue_reference();
    bat::data_manager::request w(
        request_path{request_path::server, data->get_user_paths()["my_library"]}, "saving_library",
        "write_file", [this, to_library, write](const reply& r) {
            to_library->post([this, write, r] { on_saved_(write, r); });
        });
    w.params["local_text"] = text.str();
    w.params[bat::data_manager::item_changes_param] = hicl::to_text(untaken);
    connection->send(w);
}

void library::on_saved_(std::uint64_t write, const reply& r) {
    if (r.status != status::ok) {
        log_line line(product_prefix);
        line << "vqm::doc::library::on_saved: status=" << r.status
             << "; its changes go with the next write";
        line.flush_error();
        return;
    }
    // The changes told by this write or an earlier one are taken; those
    // made again since go on being told.
    hicl::changes left;
    for (const auto& id : untaken.changed)
        if (told_in[id] > write)
            left.change(id);
    for (const auto& id : untaken.removed)
        if (told_in[id] > write)
            left.remove(id);
    for (auto it = told_in.begin(); it != told_in.end();)
        it = it->second <= write ? told_in.erase(it) : std::next(it);
    untaken = std::move(left);
}

void library::add_listener(const void* identity, listener callback) {
    listeners[identity] = std::move(callback);
}

void library::remove_listener(const void* identity) {
    listeners.erase(identity);
}

void library::notify_modified(const std::string& key) {
    log_info_line("vqm::doc::library::notify_modified", product_prefix);
    for (const auto& [identity, callback] : listeners)
        if (callback)
            queue.post([callback = callback, key] { callback(key); });
}

hicl::item_pointer library::find_top_item(const std::string& type) const {
    for (const auto& item : items)
        if (item->type == type)
            return item;
    return nullptr;
}

hicl::item_pointer library::named_list_item_(const std::string& type, const char* label,
                                             const char* fallback) {
    if (auto found = find_top_item(type))
        return found;
    auto made = std::make_shared<hicl::item>(type, new_unique_id());
    made->values["name"] = hicl::item::value(vqm::string_table::lookup(label, fallback));
    made->values["documents"].content = empty_list_();
    items.push_back(made);
    return made;
}

std::string library::get_desk_folder() {
    return named_list_item_("desk", "label:desk", "Quick desk")->id;
}

std::string library::get_recent_folder() {
    return named_list_item_("recent", "label:recent_docs", "Recent")->id;
}

std::shared_ptr<hicl::collection> library::get_desk_documents() {
    return get_item_list(named_list_item_("desk", "label:desk", "Quick desk"), "documents", true);
}

std::shared_ptr<hicl::collection> library::get_recent_documents() {
    return get_item_list(named_list_item_("recent", "label:recent_docs", "Recent"), "documents",
                         true);
}

std::shared_ptr<hicl::collection> library::get_local_documents() {
    auto locals = find_top_item("locals");
    if (!locals) {
        locals = std::make_shared<hicl::item>("locals", new_unique_id());
        locals->values["documents"].content = empty_list_();
        items.push_back(locals);
    }
    return get_item_list(locals, "documents", true);
}

std::shared_ptr<hicl::collection> library::get_item_list(const hicl::item_pointer& item,
                                                         const std::string& name, bool create) {
    if (!item)
        return nullptr;
    const auto it = item->values.find(name);
    if (it == item->values.end()) {
        if (!create)
            return nullptr;
        auto list = empty_list_();
        item->values[name].content = list;
        return list;
    }
    return it->second.nested();
}

void library::on_purge_done(const std::string& docid) {
    purges.erase(docid);
}

void library::send_(std::int32_t kind, const std::string& path, const std::string& user_id,
                    const std::string& tag) {
    if (connection)
        connection->send(
            bat::data_manager::request(request_path{kind, path}, user_id, tag, nullptr));
}

} // namespace vqm::doc
