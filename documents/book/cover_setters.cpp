// The cover setters: new templates, pictures and snapshots of the designs of
// the current edition, and the resets of a side to its default page.
//
// A setter prepares what it changes (the values of the design, the local
// files to send) and queues the change; the design it changes is taken when
// the change's turn comes, so that changes made one after the other land on
// one design each in turn. A picture is loaded (and reduced) at once, so a
// picture that cannot be used is refused before anything changes.
#include "documents/book/book.h"

#include "core/log/log.h"
#include "core/text/unique_id.h"
#include "data/manager/user_store.h"
#include "documents/book/cover_files.h"
#include "documents/book/host.h"
#include "windowing/boxes/image.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

namespace vqm::doc {

namespace {

const char* const front_cover = "front_cover";
const char* const back_cover = "back_cover";
const char* const default_info = "default_info";

void log_error_(const char* function, const std::string& text) {
    log_line line(product_prefix);
    line << function << ": " << text;
    line.flush_error();
}

// The extension of `source`, with its dot and lower-cased; empty without one.
std::string lower_extension_(const std::string& source) {
    std::string extension = std::filesystem::path(source).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// The server path of a new picture of the edition: a fresh key, "_snapshot"
// for snapshots, and the source's extension.
std::string new_picture_path_(const std::map<std::string, std::string>& paths,
                              const std::string& edition, const std::string& source,
                              bool snapshot) {
    const auto private_folder = paths.find("private");
    return (private_folder == paths.end() ? std::string() : private_folder->second) + "edition/" +
           edition + "/" + new_unique_id() + (snapshot ? "_snapshot" : "") +
           lower_extension_(source);
}

hicl::item::value path_value_(const std::string& server_path) {
    hicl::item::value v;
    v.content = hicl::item::value::path{server_path, std::string(), false};
    return v;
}

// A file to send for the value `name`.
hicl::item_pointer file_item_(const std::string& type, const std::string& name,
                              const std::string& local_path, bool delete_local) {
    auto file = std::make_shared<hicl::item>(type, name);
    file->values["path"] = hicl::item::value(local_path);
    if (delete_local)
        file->values["delete_local"] = hicl::item::value(std::string());
    return file;
}

} // namespace

hicl::item_pointer used_design(const hicl::collection& items, const std::string& type) {
    for (const auto& item : items)
        if (item->type == type && item->values.count("using"))
            return item;
    return {};
}

bool resize_cover_image(const std::string& source, host& controller, hicl::item& file) {
    // Decoded no wider than a cover is sent: a camera's photograph shrinks
    // while it is decoded. Its own size decides what is sent.
    std::shared_ptr<pui::image> picture;
    pui::picture_size own;
    try {
        picture = pui::load_outside_image(source, cover_decode_box, &own);
    } catch (const std::exception& e) {
        log_error_("resize_cover_image", std::string(e.what()) + ": file=" + source);
        return false;
    }
    // Where its own size is not told (a kind whose header is not read,
    // decoded to touch its box) it may have been made smaller: what came
    // stands in for it, and a copy is sent.
    const bool told = own.width > 0 && own.height > 0;
    const unsigned width = told ? static_cast<unsigned>(own.width) : picture->width();
    const unsigned height = told ? static_cast<unsigned>(own.height) : picture->height();
    if (told && width <= max_cover_width) {
        file.values["path"] = hicl::item::value(source);
        return true;
    }
    {
        log_line line(product_prefix);
        line << "resize_cover_image: file=" << source << ": width=" << width;
        line.flush_info();
    }
    const auto new_height =
        static_cast<unsigned>(static_cast<double>(height) / width * double(max_cover_width));
    if (new_height == 0) {
        log_error_("resize_cover_image", "no reduced copy can be made: file=" + source);
        return false;
    }
    // Sending an empty (or partial) copy would replace the cover with
    // nothing: without a whole copy the change is refused.
    const std::string reduced = save_scaled_copy(*picture, max_cover_width, new_height,
                                                 controller.store(), source, "resize_cover_image");
    if (reduced.empty())
        return false;
    file.values["path"] = hicl::item::value(reduced);
    file.values["delete_local"] = hicl::item::value(std::string());
    return true;
}

std::string save_scaled_copy(const pui::image& picture, unsigned width, unsigned height,
                             user_store* store, const std::string& model, const char* function) {
    if (!store) {
        log_error_(function, "no reduced copy can be made: file=" + model);
        return std::string();
    }
    std::string reduced;
    try {
        reduced = store->create_temp_file(model);
    } catch (const std::exception& e) {
        log_error_(function, std::string(e.what()) + ": file=" + model);
        return std::string();
    }
    const auto scaled = pui::scale_image(picture, width, height);
    if (pui::save_image(*scaled, reduced) != pui::image_status::ok) {
        std::error_code ignored;
        std::filesystem::remove(reduced, ignored);
        log_error_(function, "the reduced copy cannot be saved: " + reduced);
        return std::string();
    }
    return reduced;
}

void delete_snapshot(hicl::collection& items, const std::string& key,
                     bat::data_manager::connection* connection) {
    log_info_line("delete_snapshot", product_prefix);
    const auto item = std::find_if(items.begin(), items.end(),
                                   [&key](const hicl::item_pointer& i) { return i->id == key; });
    if (item == items.end())
        return;
    auto& values = (*item)->values;
    const auto snapshot = values.find("snapshot");
    if (snapshot == values.end())
        return;
    const auto* p = std::get_if<hicl::item::value::path>(&snapshot->second.content);
    if (p && !book::is_public_item(**item)) {
        log_line line(product_prefix);
        line << "delete_snapshot: path=" << p->path;
        line.flush_info();
        remove_server_file(connection, p->path);
    }
    values.erase(snapshot);
}

void book::name_edition_() {
    if (!edition.empty())
        return;
    edition = new_unique_id();
    // The history names the edition: the next save records the new name.
    history_modified = true;
}

void book::set_front_cover_html(const std::string& html) {
    log_info_line("vqm::doc::book::set_front_cover_html", product_prefix);
    name_edition_();
    run_cover_change_(front_cover, [this, html] {
        start_upload_({front_cover, {}, {{"html", hicl::item::value(html)}}, {}, true});
    });
}

void book::set_back_cover_html(const std::string& html) {
    name_edition_();
    run_cover_change_(back_cover, [this, html] {
        start_upload_({back_cover, {}, {{"html", hicl::item::value(html)}}, {}, true});
    });
}

void book::set_front_cover_snapshot(const std::string& local_path) {
    log_info_line("vqm::doc::book::set_front_cover_snapshot", product_prefix);
    set_snapshot_(front_cover, local_path);
}

void book::set_back_cover_snapshot(const std::string& local_path) {
    log_info_line("vqm::doc::book::set_back_cover_snapshot", product_prefix);
    set_snapshot_(back_cover, local_path);
}

void book::set_default_snapshot(const std::string& local_path) {
    log_info_line("vqm::doc::book::set_default_snapshot", product_prefix);
    set_snapshot_(default_info, local_path);
}

void book::set_snapshot_(const std::string& type, const std::string& local_path) {
    name_edition_();
    cover_change change;
    change.type = type;
    change.values["snapshot"] = path_value_(new_picture_path_(paths, edition, local_path, true));
    change.files.push_back(file_item_(std::string(), "snapshot", local_path, true));
    // A snapshot of the side still waiting is out of date: the newer one
    // takes its place, so that however often the view asks while the
    // edition is unread or an upload runs, one snapshot per side waits and
    // is sent. The file made for the older one is of no further use.
    const auto waiting = waiting_snapshots.find(type);
    if (waiting != waiting_snapshots.end()) {
        for (const auto& file : waiting->second->files) {
            const auto older = file->values.find("path");
            if (older == file->values.end() || !file->values.count("delete_local"))
                continue;
            const std::string older_path = hicl::item::value::text(older->second);
            std::error_code ignored;
            if (older_path != local_path)
                std::filesystem::remove(older_path, ignored);
        }
        *waiting->second = std::move(change);
        return;
    }
    auto queued = std::make_shared<cover_change>(std::move(change));
    const bool waits = run_cover_change_(type, [this, queued] {
        const auto entry = waiting_snapshots.find(queued->type);
        if (entry != waiting_snapshots.end() && entry->second == queued)
            waiting_snapshots.erase(entry);
        start_upload_(*queued);
    });
    if (waits)
        waiting_snapshots[type] = queued;
}

bool book::set_front_cover_image(const std::string& meta, const std::string& source) {
    return set_image_(front_cover, &meta, source);
}

bool book::set_back_cover_image(const std::string& source) {
    return set_image_(back_cover, nullptr, source);
}

bool book::set_image_(const std::string& type, const std::string* meta, const std::string& source) {
    auto file = std::make_shared<hicl::item>(type, "image");
    if (!resize_cover_image(source, *central, *file)) {
        log_error_(type == front_cover ? "vqm::doc::book::set_front_cover_image"
                                       : "vqm::doc::book::set_back_cover_image",
                   "the cover is left as it is: " + source);
        return false;
    }
    name_edition_();
    cover_change change;
    change.type = type;
    change.values["image"] = path_value_(new_picture_path_(paths, edition, source, false));
    if (meta)
        change.values["meta"] = hicl::item::value(*meta);
    change.files.push_back(std::move(file));
    change.drops_snapshot = true;
    run_cover_change_(type, [this, change] { start_upload_(change); });
    return true;
}

void book::reset_front_cover() {
    run_cover_change_(front_cover, [this] { reset_cover_(front_cover); });
}

void book::reset_back_cover() {
    run_cover_change_(back_cover, [this] { reset_cover_(back_cover); });
}

hicl::item_pointer book::drop_used_design_(const std::string& type) {
    const auto design = used_design(edition_items, type);
    if (!design)
        return {};
    if (!is_public_item(*design))
        remove_item_files(*design);
    edition_items.erase(std::find(edition_items.begin(), edition_items.end(), design));
    return design;
}

void book::reset_cover_(const std::string& type) {
    if (!drop_used_design_(type))
        return;
    save_edition();
    set_edition();
}

} // namespace vqm::doc
