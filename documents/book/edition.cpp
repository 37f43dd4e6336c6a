// The edition: the user's cover designs of the book, one item file in the
// document's private folder with the pictures beside it. Loading it is the
// last step of opening a book; its pictures are fetched by a resolver job,
// after which the cover pages are built again.
//
// The edition file follows the rule of the other item files: only a read
// that succeeded, or that the data manager answered with the file missing,
// makes it loaded. A failed read leaves the edition unread, and nothing is
// written over the stored file until a later read succeeds (the changes
// wait for it, see edition_uploads.cpp).
#include "documents/book/book.h"

#include "core/log/log.h"
#include "data/jobs/hicl_jobs.h"
#include "documents/book/host.h"

#include <algorithm>

namespace vqm::doc {

namespace {

// The names an edition may have: they become a folder of a server path.
bool acceptable_edition_name_(const std::string& name) {
    if (name.empty() || name == book::get_default_edition_name())
        return true;
    return name.size() == 32 && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

} // namespace

std::string book::edition_named_by(const hicl::collection& history) {
    const auto it = std::find_if(history.begin(), history.end(),
                                 [](const hicl::item_pointer& i) { return i->type == "edition"; });
    if (it == history.end())
        return get_default_edition_name();
    const auto id = (*it)->values.find("id");
    if (id == (*it)->values.end())
        return get_default_edition_name();
    const auto* name = std::get_if<std::string>(&id->second.content);
    if (name && acceptable_edition_name_(*name))
        return *name;
    log_line line(product_prefix);
    line << "vqm::doc::book::edition_named_by: not an edition name: "
         << (name ? *name : std::string("(no text)"));
    line.flush_error();
    return get_default_edition_name();
}

void book::load_edition(const std::string& name) {
    contents.clear();
    edition = name;
    file_state& state = files[edition_file];
    state.loaded = false;
    state.awaited = true;
    request_file_(edition_file, &book::on_load_edition);
}

void book::on_load_edition(const reply& r) {
    const bool loaded =
        take_file_(edition_file, r, "vqm::doc::book::on_load_edition", ": " + get_title());
    set_edition();
    // While the opening's notes or bookmarks are still to come, their
    // reply reports the book updated.
    files[edition_file].opening = false;
    if (callbacks.on_updated && opening_over_()) {
        log_info_line("vqm::doc::book::on_load_edition: updated", product_prefix);
        queue.post(callbacks.on_updated);
    }
    if (loaded)
        run_cover_changes_();
}

void book::set_edition() {
    log_info_line("vqm::doc::book::set_edition", product_prefix);
    // A resolver still running goes with its copies; its completion, if it
    // is already on its way, finds another number and does nothing.
    resolver.reset();
    const std::uint64_t id = ++resolve_id;
    bat::data_manager* broker = central->broker();
    if (!broker)
        return;
    resolver = bat::applet::make<applet::hicl_resolver>(
        broker, edition_items,
        applet::done_callback(queue_reference(), [this, id] { on_edition_resolved(id); }));
}

void book::on_edition_resolved(std::uint64_t id) {
    if (!resolver || id != resolve_id)
        return;
    remove_added_pages();
    if (const auto front = used_item_("front_cover"))
        apply_cover_item(front);
    else
        make_front_cover_page();
    if (const auto back = used_item_("back_cover"))
        apply_cover_item(back);
    else
        make_back_cover_page();
    resolver.reset();
    // During the opening the last file to come in reports the book.
    if (callbacks.on_updated && opening_over_()) {
        log_info_line("vqm::doc::book::on_edition_resolved: updated", product_prefix);
        queue.post(callbacks.on_updated);
    }
}

void book::apply_cover_item(const hicl::item_pointer& item) {
    std::map<std::string, std::string> local_files;
    if (resolver) {
        const auto& copies = resolver->items;
        const auto copy = std::find_if(copies.begin(), copies.end(), [&](const auto& c) {
            return c->type == item->type && c->id == item->id;
        });
        if (copy != copies.end())
            for (const char* name : {"image", "background"}) {
                const auto value = (*copy)->values.find(name);
                if (value == (*copy)->values.end())
                    continue;
                if (const auto* p = std::get_if<hicl::item::value::path>(&value->second.content))
                    local_files[name] = p->local_path;
            }
    }
    doc::package::item page = make_cover_page(*item, local_files);
    page.properties |= doc::package::cover_image;
    package.manifest.push_back(std::move(page));
}

hicl::item_pointer book::used_item_(const std::string& type) const {
    for (const auto& item : edition_items)
        if (item->type == type && item->values.count("using"))
            return item;
    return {};
}

} // namespace vqm::doc
