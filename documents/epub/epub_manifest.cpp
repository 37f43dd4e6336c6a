// Manifest, spine and the table-of-contents labels of manifest items.
#include "core/log/log.h"
#include "core/net/url_text.h"
#include "core/text/normal_form.h"
#include "core/text/text_checks.h"
#include "documents/epub/anchor_places.h"
#include "documents/epub/book_path.h"
#include "documents/epub/epub_reader.h"
#include "documents/epub/epub_xml.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

namespace vqm::applet {

namespace {

std::string file_part_(const std::string& href) {
    return href.substr(0, href.find('#'));
}

bool has_anchor_(const doc::package::item& item) {
    return !split_url_anchor(item.href).second.empty();
}

// The manifest position behind the item at `index` and the items after it
// that name the same file.
std::size_t behind_file_items_(const std::vector<doc::package::item>& manifest, std::size_t index) {
    const std::string file = file_part_(manifest[index].href);
    std::size_t stop = index + 1;
    while (stop < manifest.size() && file_part_(manifest[stop].href) == file)
        ++stop;
    return stop;
}

// An XML ID as a token: the white space around it does not count, though
// the parser hands the attribute over as written.
std::string id_token_(const std::string& text) {
    const char* const blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The position of each id's first linear entry in `spine`.
std::unordered_map<std::string, std::size_t>
first_linear_entries_(const std::vector<doc::package::itemref>& spine) {
    std::unordered_map<std::string, std::size_t> first;
    for (std::size_t i = 0; i < spine.size(); ++i)
        if (spine[i].linear)
            first.emplace(spine[i].idref, i);
    return first;
}

} // namespace

void epub_reader::process_manifest(const node_ptr& manifest) {
    for (const auto& element : manifest->select_children(q(opf_ns, "item"))) {
        package.manifest.emplace_back();
        auto& item = package.manifest.back();
        item.id = attribute_or_empty(*element, "id");
        if (!cover_id.empty() && item.id == cover_id) {
            item.properties |= doc::package::cover_image;
            cover_id.clear();
        }
        item.is_file = true;
        item.href = attribute_or_empty(*element, "href");
        item.media_type = attribute_or_empty(*element, "media-type");
        item.media_overlay = attribute_or_empty(*element, "media-overlay");
        fallbacks.emplace(item.id, attribute_or_empty(*element, "fallback"));

        const std::string& properties = attribute_or_empty(*element, "properties");
        std::size_t start = 0;
        while (start < properties.size()) {
            std::size_t end = properties.find_first_of(", ", start);
            if (end == std::string::npos)
                end = properties.size();
            if (end > start)
                apply_manifest_property(item, properties.substr(start, end - start));
            start = end + 1;
        }
    }
    // The ids stay as written: a book that opened before keeps its reading
    // positions and notes under them.
    manifest_ids_.clear();
    ids_by_token_.clear();
    for (const auto& item : package.manifest) {
        manifest_ids_.insert(item.id);
        ids_by_token_.emplace(id_token_(item.id), item.id);
    }
    for (auto& entry : fallbacks)
        entry.second = manifest_id_(entry.second);
}

std::string epub_reader::manifest_id_(const std::string& reference) const {
    if (reference.empty() || manifest_ids_.count(reference) > 0)
        return reference;
    const auto found = ids_by_token_.find(id_token_(reference));
    return found == ids_by_token_.end() ? reference : found->second;
}

void epub_reader::apply_manifest_property(doc::package::item& item, const std::string& token) {
    static const std::pair<const char*, std::uint32_t> bits[] = {
        {"cover-image", doc::package::cover_image},
        {"nav", doc::package::nav_property},
        {"mathml", doc::package::mathml},
        {"svg", doc::package::svg},
        {"remote-resources", doc::package::remote_resources},
        {"scripted", doc::package::scripted},
        {"switch", doc::package::switch_property},
    };
    for (const auto& [name, bit] : bits) {
        if (token == name) {
            item.properties |= bit;
            return;
        }
    }
    log_line line(product_prefix);
    line << "vqm::applet::epub_compiler::apply_manifest_property"
         << ": unknown, " << token;
    line.flush_debug();
}

void epub_reader::process_spine(const node_ptr& spine) {
    ncx_id = manifest_id_(attribute_or_empty(*spine, "toc"));
    package.right_to_left = attribute_or_empty(*spine, "page-progression-direction") == "rtl";
    std::vector<doc::package::itemref> refs;
    std::vector<bool> fixed; // the entry's page is of fixed layout
    for (const auto& element : spine->select_children(q(opf_ns, "itemref"))) {
        refs.push_back({manifest_id_(attribute_or_empty(*element, "idref")),
                        string_to_bool(attribute_or_empty(*element, "linear"))});
        // The entry's own layout property overrides the package's.
        bool pre_paginated = pre_paginated_;
        const std::string& properties = attribute_or_empty(*element, "properties");
        for (std::size_t start = 0; start < properties.size();) {
            std::size_t end = properties.find_first_of(" \t\r\n", start);
            if (end == std::string::npos)
                end = properties.size();
            const std::string token = properties.substr(start, end - start);
            if (token == "rendition:layout-pre-paginated")
                pre_paginated = true;
            else if (token == "rendition:layout-reflowable")
                pre_paginated = false;
            start = end + 1;
        }
        fixed.push_back(pre_paginated);
    }
    // A position names its item by id: an item the spine names twice would
    // be read twice, and a page turn from its second entry would go on from
    // its first. Each item keeps one entry, its first linear one (its first
    // one when none is linear).
    std::unordered_map<std::string, std::size_t> kept;
    for (std::size_t i = 0; i < refs.size(); ++i) {
        auto [at, fresh] = kept.emplace(refs[i].idref, i);
        if (!fresh && refs[i].linear && !refs[at->second].linear)
            at->second = i;
    }
    for (std::size_t i = 0; i < refs.size(); ++i) {
        if (kept[refs[i].idref] == i) {
            if (fixed[i])
                if (auto* item = package.find_item(refs[i].idref))
                    item->properties |= doc::package::pre_paginated;
            package.spine.push_back(std::move(refs[i]));
            continue;
        }
        log_line line(product_prefix);
        line << "vqm::applet::epub_compiler::process_spine: the spine names " << refs[i].idref
             << " more than once; left out its entry " << i;
        line.flush_warn();
    }
}

bool epub_reader::matches_href(const doc::package::item& item, const std::string& link) {
    return item.is_file &&
           (item.href.find(link) != std::string::npos || link.find(item.href) != std::string::npos);
}

std::size_t epub_reader::find_toc_target_(const std::string& link, const std::string& link_folder) {
    if (!toc_open_) {
        begin_toc_();
        const std::size_t found = find_toc_target_(link, link_folder);
        end_toc_();
        return found;
    }
    const auto& manifest = package.manifest;
    // The file the link names, compared as decoded, normalised book paths in
    // normal form C.
    const std::string target = to_nfc(normalise_book_path(link_folder, link));
    if (!target.empty()) {
        auto known = toc_paths_.find(target);
        if (known != toc_paths_.end())
            return known->second;
    }
    // Otherwise the looser text match, but never for a link without a file
    // part, which would match every item.
    if (file_part_(link).empty())
        return manifest.size();
    for (std::size_t i = 0; i < manifest.size(); ++i)
        if (matches_href(manifest[i], link))
            return i;
    return manifest.size();
}

void epub_reader::add_toc_entry(std::size_t index, const std::string& link,
                                const std::string& label) {
    auto& manifest = package.manifest;
    if (index >= manifest.size())
        return;
    if (link.find('#') == std::string::npos) {
        manifest[index].title = label;
        return;
    }
    const std::string fragment = split_url_anchor(link).second;
    if (fragment.empty()) {
        manifest[index].title = label;
        return;
    }
    if (!toc_open_) {
        begin_toc_();
        add_toc_entry(index, link, label);
        end_toc_();
        return;
    }

    // The fragment goes behind the item, behind the items after it that name
    // the same file, and behind the fragments already made for that file.
    const std::string file = file_part_(manifest[index].href);
    pending_fragment_ pending{behind_file_items_(manifest, index), package.spine.size(),
                              manifest[index], index, fragment};
    auto& fragment_item = pending.item;
    fragment_item.id = manifest[index].id + "#" + fragment;
    fragment_item.title = label;
    // Relative to the package folder like every other href, whatever folder
    // the navigation document sits in.
    fragment_item.href = file + "#" + fragment;
    fragments_.push_back(std::move(pending));
}

void epub_reader::place_fragments_() {
    auto& manifest = package.manifest;
    // The fragments of each file, files in the order of their first links.
    std::vector<std::size_t> files;
    std::unordered_map<std::size_t, std::vector<std::size_t>> of_file;
    for (std::size_t f = 0; f < fragments_.size(); ++f) {
        auto& list = of_file[fragments_[f].file_index];
        if (list.empty())
            files.push_back(fragments_[f].file_index);
        list.push_back(f);
    }
    const auto left_out = [](const pending_fragment_& f, const char* why) {
        log_line line(product_prefix);
        line << "vqm::applet::epub_compiler::place_fragments: " << f.item.href << " " << why
             << "; it starts no section";
        line.flush_debug();
    };

    std::vector<pending_fragment_> placed;
    placed.reserve(fragments_.size());
    for (const std::size_t file_index : files) {
        doc::package::item& file_item = manifest[file_index];
        const auto& list = of_file[file_index];
        const auto linear = first_linear_.find(file_item.id);
        if (linear == first_linear_.end()) {
            for (const std::size_t f : list)
                left_out(fragments_[f], "names a file outside the reading order");
            continue;
        }
        // Behind the file's entry: the file's sections already in the
        // reading order were taken out and are placed again among these.
        const std::size_t spine_at = linear->second + 1;

        std::string text;
        const std::string path = resolve_book_path(book_root, package_folder, file_item.href);
        std::ifstream in(path, std::ios::binary);
        if (path.empty() || !in) {
            for (const std::size_t f : list)
                left_out(fragments_[f], "names a file that cannot be read");
            continue;
        }
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const auto places = find_anchor_places(text);

        struct at_place {
            std::size_t fragment;
            anchor_place place;
        };
        std::vector<at_place> found;
        for (const std::size_t f : list) {
            const auto place = places.find(fragments_[f].anchor);
            if (place == places.end())
                left_out(fragments_[f], "names no element of its file");
            else
                found.push_back({f, place->second});
        }
        std::stable_sort(found.begin(), found.end(), [](const at_place& a, const at_place& b) {
            return a.place.offset < b.place.offset;
        });
        // The section that a place with nothing but headings shown between
        // it and the section's start joins: the file's item until a fragment
        // starts one. A chapter's heading followed by its first subsection's
        // thus keeps the subsection's text on its page.
        bool own_section = false; // else the file's item
        std::size_t shown = 0;
        for (const at_place& a : found) {
            pending_fragment_& f = fragments_[a.fragment];
            if (a.place.shown_outside_headings == shown) {
                std::string& title = own_section ? placed.back().item.title : file_item.title;
                if (title.empty())
                    title = f.item.title;
                continue;
            }
            shown = a.place.shown_outside_headings;
            f.spine_at = spine_at;
            placed.push_back(std::move(f));
            own_section = true;
        }
    }
    fragments_ = std::move(placed);
}

void epub_reader::begin_toc_() {
    toc_open_ = true;
    toc_paths_.clear();
    fragments_.clear();
    // A link names its file's own item, not a section of the file the
    // manifest lists before it.
    const auto& manifest = package.manifest;
    for (const bool sections : {false, true})
        for (std::size_t i = 0; i < manifest.size(); ++i) {
            if (!manifest[i].is_file || has_anchor_(manifest[i]) != sections)
                continue;
            const std::string& path = item_book_path_(manifest[i]);
            if (!path.empty())
                toc_paths_.emplace(path, i);
        }
    first_linear_ = first_linear_entries_(package.spine);
}

namespace {

// `items` with the made entries put in: `order` lists them sorted by the
// position they go before (`at`, items.size() or more for the end), those of
// one position in the order they were made.
template <class T, class At, class Make>
std::vector<T> merge_(std::vector<T>& items, const std::vector<std::size_t>& order, At at,
                      Make make) {
    std::vector<T> out;
    out.reserve(items.size() + order.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        while (next < order.size() && at(order[next]) == i)
            out.push_back(make(order[next++]));
        out.push_back(std::move(items[i]));
    }
    while (next < order.size())
        out.push_back(make(order[next++]));
    return out;
}

} // namespace

void epub_reader::take_placed_sections_() {
    auto& manifest = package.manifest;
    auto& spine = package.spine;
    // The files of the reading order, then their sections: items without an
    // anchor, then with one, that have a linear entry; the first item of an
    // id is the one the spine names, as find_item gives it.
    std::unordered_map<std::string, std::size_t> files;   // book path -> file item
    std::unordered_map<std::size_t, std::size_t> file_of; // section -> its file's item
    for (const bool sections : {false, true}) {
        std::unordered_set<std::string> seen;
        for (std::size_t i = 0; i < manifest.size(); ++i) {
            const auto& item = manifest[i];
            if (!seen.insert(item.id).second || !item.is_file || has_anchor_(item) != sections ||
                first_linear_.count(item.id) == 0)
                continue;
            const std::string& path = item_book_path_(item);
            if (!sections) {
                if (!path.empty())
                    files.emplace(path, i);
            } else if (const auto file = files.find(path); file != files.end()) {
                file_of.emplace(i, file->second);
            }
        }
    }
    if (file_of.empty())
        return;

    // The manifest and the spine without them; the positions the fragments
    // made so far hold move with the items that stay.
    std::vector<std::size_t> kept_before(manifest.size() + 1, 0);
    std::vector<doc::package::item> kept;
    std::vector<doc::package::item> taken;
    std::vector<std::size_t> taken_file;
    std::unordered_set<std::string> taken_ids;
    kept.reserve(manifest.size() - file_of.size());
    for (std::size_t i = 0; i < manifest.size(); ++i) {
        kept_before[i] = kept.size();
        const auto section = file_of.find(i);
        if (section == file_of.end()) {
            kept.push_back(std::move(manifest[i]));
            continue;
        }
        taken_ids.insert(manifest[i].id);
        taken.push_back(std::move(manifest[i]));
        taken_file.push_back(section->second);
    }
    kept_before[manifest.size()] = kept.size();
    manifest = std::move(kept);
    spine.erase(std::remove_if(spine.begin(), spine.end(),
                               [&](const doc::package::itemref& ref) {
                                   return taken_ids.count(ref.idref) > 0;
                               }),
                spine.end());
    first_linear_ = first_linear_entries_(spine);
    for (auto& f : fragments_) {
        f.manifest_at = kept_before[std::min(f.manifest_at, kept_before.size() - 1)];
        f.file_index = kept_before[f.file_index];
    }

    // Placed again first, so that a link to where one starts only labels it.
    std::vector<pending_fragment_> sections;
    sections.reserve(taken.size() + fragments_.size());
    for (std::size_t t = 0; t < taken.size(); ++t) {
        const std::size_t file_index = kept_before[taken_file[t]];
        std::string anchor = split_url_anchor(taken[t].href).second;
        sections.push_back({behind_file_items_(manifest, file_index), spine.size(),
                            std::move(taken[t]), file_index, std::move(anchor)});
    }
    std::move(fragments_.begin(), fragments_.end(), std::back_inserter(sections));
    fragments_ = std::move(sections);
}

void epub_reader::end_toc_() {
    toc_open_ = false;
    toc_paths_.clear();
    take_placed_sections_();
    place_fragments_();
    first_linear_.clear();
    if (fragments_.empty())
        return;
    auto& manifest = package.manifest;
    auto& spine = package.spine;
    std::vector<std::size_t> order(fragments_.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;

    const auto spine_at = [&](std::size_t f) { return fragments_[f].spine_at; };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return spine_at(a) < spine_at(b); });
    spine = merge_(spine, order, spine_at, [&](std::size_t f) {
        return doc::package::itemref{fragments_[f].item.id, true};
    });

    const auto manifest_at = [&](std::size_t f) { return fragments_[f].manifest_at; };
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return manifest_at(a) < manifest_at(b); });
    manifest = merge_(manifest, order, manifest_at,
                      [&](std::size_t f) { return std::move(fragments_[f].item); });
    fragments_.clear();
}

void epub_reader::pass_labels_() {
    // The first item of each id, as find_item would give it.
    std::unordered_map<std::string, doc::package::item*> items;
    for (auto& item : package.manifest)
        items.emplace(item.id, &item);
    std::string running;
    for (const auto& ref : package.spine) {
        if (!ref.linear)
            continue;
        auto found = items.find(ref.idref);
        if (found == items.end())
            continue;
        auto* item = found->second;
        if (item->title.empty())
            item->title = running;
        else
            running = item->title;
    }
}

} // namespace vqm::applet
