// Edition uploads: a change of a cover design sends its files first, and
// only the values whose files the data manager stored reach the design;
// the edition file is then saved and the cover pages built again.
//
// One upload runs at a time; the changes made meanwhile wait in order, so
// that none of them is lost and each one finds the design its predecessor
// left. A file that was not stored (the write failed or did not answer in
// time) leaves the design's value and file as they were: otherwise the
// edition would name a file that exists nowhere, and the replaced picture
// would be removed from the server.
//
// Nor does a change run before the edition file has been read: a change
// made on an edition whose read failed would save a short edition over the
// stored one. It waits in the queue, the file is read again, and once a
// read succeeds the waiting changes run, in order, on what the file holds.
#include "documents/book/book.h"

#include "core/log/log.h"
#include "core/text/unique_id.h"
#include "data/jobs/hicl_jobs.h"
#include "data/manager/user_store.h"
#include "documents/book/cover_files.h"
#include "documents/book/host.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace vqm::doc {

namespace {

using path_value = hicl::item::value::path;

const path_value* path_of_(const hicl::item::value& v) {
    return std::get_if<path_value>(&v.content);
}

void log_error_(const char* function, const std::string& text) {
    log_line line(product_prefix);
    line << function << ": " << text;
    line.flush_error();
}

// The file item of the change that sends the value `name`; null when none.
const hicl::item* file_for_(const hicl::collection& files, const std::string& name) {
    for (const auto& file : files)
        if (file->id == name)
            return file.get();
    return nullptr;
}

} // namespace

void remove_server_file(bat::data_manager::connection* connection, const std::string& path) {
    if (!connection)
        return;
    using request_path = bat::data_manager::request_path;
    connection->send(bat::data_manager::request(request_path{request_path::server, path},
                                                std::string(), "remove_file", nullptr));
}

bool book::run_cover_change_(const std::string& type, std::function<void()> step) {
    const bool edition_read =
        note_change_(edition_file, std::string(), false, "vqm::doc::book::run_cover_change");
    if (uploader || !edition_read) {
        waiting_snapshots.erase(type);
        cover_changes.push_back(std::move(step));
        return true;
    }
    step();
    return false;
}

void book::run_cover_changes_() {
    while (!uploader && files[edition_file].loaded && !cover_changes.empty()) {
        const std::function<void()> next = std::move(cover_changes.front());
        cover_changes.pop_front();
        next();
    }
}

void book::upload_item_files(const std::string& type, const std::string& key,
                             const hicl::item::values_type& values, const hicl::collection& files) {
    cover_change change;
    change.type = type;
    change.key = key;
    change.values = values;
    change.files = files;
    run_cover_change_(type, [this, change] { start_upload_(change); });
}

void book::start_upload_(const cover_change& given) {
    log_info_line("vqm::doc::book::upload_item_files", product_prefix);
    cover_change change = given;
    if (change.key.empty())
        change.key = cover_item_id(edition_items, change.type);
    auto upload = std::make_shared<hicl::item>("uploads", "1");
    for (const auto& file : change.files) {
        const bool delete_local = file->values.count("delete_local") != 0;
        const auto value = change.values.find(file->id);
        const path_value* destination =
            value == change.values.end() ? nullptr : path_of_(value->second);
        const auto local = file->values.find("path");
        const std::string local_path =
            local == file->values.end() ? std::string() : hicl::item::value::text(local->second);
        if (!destination || local_path.empty()) {
            log_error_("vqm::doc::book::upload_item_files", "file error: " + file->id);
            // A value whose file is not sent would name a file that exists
            // nowhere.
            if (destination)
                change.values.erase(value);
            continue;
        }
        path_value sent = *destination;
        sent.local_path = local_path;
        sent.delete_local = delete_local;
        upload->values[file->id].content = sent;
    }
    bat::data_manager* broker = central->broker();
    if (!broker) {
        log_error_("vqm::doc::book::upload_item_files", "no data manager: the change is lost");
        return;
    }
    uploading = change;
    const std::uint64_t id = ++upload_id;
    uploader = bat::applet::make<applet::hicl_uploader>(
        broker, hicl::collection{upload},
        applet::done_callback(queue_reference(),
                              [this, id, type = change.type, key = change.key,
                               values = change.values] { on_upload_done(id, type, key, values); }));
}

void book::on_upload_done(std::uint64_t upload, const std::string& type, const std::string& key,
                          const hicl::item::values_type& values) {
    if (!uploader || upload != upload_id)
        return;
    const std::vector<std::string> not_stored = uploader->not_stored;
    uploader.reset();

    // The values of files that were not stored stay out of the design.
    hicl::item::values_type stored = values;
    bool brought_files = false;
    bool any_stored = false;
    for (auto it = stored.begin(); it != stored.end();) {
        const path_value* p = path_of_(it->second);
        const hicl::item* file = p ? file_for_(uploading.files, it->first) : nullptr;
        if (!file) {
            ++it;
            continue;
        }
        brought_files = true;
        if (std::find(not_stored.begin(), not_stored.end(), p->path) == not_stored.end()) {
            any_stored = true;
            ++it;
            continue;
        }
        log_error_("vqm::doc::book::on_upload_done",
                   "not stored, the design keeps its " + it->first + ": p=" + p->path);
        // The copy made to be sent is of no further use.
        if (file->values.count("delete_local")) {
            std::error_code ignored;
            std::filesystem::remove(hicl::item::value::text(file->values.at("path")), ignored);
        }
        it = stored.erase(it);
    }
    // The texts of a change describe its files: without any of them stored
    // the change is dropped whole.
    if (brought_files && !any_stored)
        stored.clear();
    if (!stored.empty()) {
        if (uploading.drops_snapshot)
            delete_snapshot(edition_items, key, connection);
        merge_design_(type, key, stored);
    }
    save_edition();
    log_info_line("vqm::doc::book::on_upload_done upload done", product_prefix);
    set_edition();
    uploading = cover_change();
    run_cover_changes_();
}

void book::merge_design_(const std::string& type, const std::string& key,
                         const hicl::item::values_type& values) {
    user_store* store = central->store();
    const std::string owner = store ? store->user_key() : std::string();
    if (type == "front_cover" || type == "back_cover")
        for (const auto& item : edition_items)
            if (item->type == type)
                item->values.erase("using");
    const auto target =
        std::find_if(edition_items.begin(), edition_items.end(),
                     [&](const hicl::item_pointer& i) { return i->type == type && i->id == key; });
    hicl::item_pointer design;
    if (target == edition_items.end()) {
        design = std::make_shared<hicl::item>(type, key);
        design->values = values;
        edition_items.push_back(design);
    } else {
        design = *target;
        const bool was_public = is_public_item(*design);
        // To the second, as the files keep times.
        const hicl::time now = clock();
        for (const auto& [name, value] : values) {
            const auto old = design->values.find(name);
            if (old == design->values.end()) {
                hicl::item::value added = value;
                added.created = added.modified = now;
                design->values[name] = std::move(added);
                continue;
            }
            const path_value* old_path = path_of_(old->second);
            const path_value* new_path = path_of_(value);
            // The replaced file leaves the server, unless it belongs to
            // whoever shared the design.
            if (!was_public && old_path && (!new_path || new_path->path != old_path->path))
                remove_server_file(connection, old_path->path);
            old->second.content = value.content;
            old->second.mime = value.mime;
            old->second.modified = now;
        }
        design->id = new_unique_id();
    }
    design->values["access"] = hicl::item::value("private");
    design->values["owner"] = hicl::item::value(owner);
    design->values["using"] = hicl::item::value(std::string());
}

void book::save_edition() {
    name_edition_();
    if (note_change_(edition_file, std::string(), false, "vqm::doc::book::save_edition"))
        write_file_(edition_file, edition_items);
}

void book::remove_item_files(const hicl::item& item) {
    for (const auto& [name, value] : item.values) {
        if (const path_value* p = path_of_(value)) {
            remove_server_file(connection, p->path);
        } else if (const auto list = value.nested()) {
            for (const auto& inner : *list)
                remove_item_files(*inner);
        }
    }
}

} // namespace vqm::doc
