// Manifest, spine and the table-of-contents labels of manifest items.
#include "core/log/log.h"
#include "core/net/url_text.h"
#include "core/text/text_checks.h"
#include "documents/epub/book_path.h"
#include "documents/epub/epub_reader.h"
#include "documents/epub/epub_xml.h"

namespace vqm::applet {

namespace {

std::string file_part_(const std::string& href) {
    return href.substr(0, href.find('#'));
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
    ncx_id = attribute_or_empty(*spine, "toc");
    for (const auto& element : spine->select_children(q(opf_ns, "itemref")))
        package.spine.push_back({attribute_or_empty(*element, "idref"),
                                 string_to_bool(attribute_or_empty(*element, "linear"))});
}

bool epub_reader::matches_href(const doc::package::item& item, const std::string& link) {
    return item.is_file &&
           (item.href.find(link) != std::string::npos || link.find(item.href) != std::string::npos);
}

std::size_t epub_reader::find_toc_target_(const std::string& link,
                                          const std::string& link_folder) const {
    const auto& manifest = package.manifest;
    // The file the link names, compared as decoded, normalised book paths.
    const std::string target = normalise_book_path(link_folder, link);
    if (!target.empty()) {
        for (std::size_t i = 0; i < manifest.size(); ++i)
            if (manifest[i].is_file && item_book_path_(manifest[i]) == target)
                return i;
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

    // Pass over the item and the fragment items already made from it: they
    // all name the same file.
    const std::string file = file_part_(manifest[index].href);
    std::size_t stop = index + 1;
    while (stop < manifest.size() && file_part_(manifest[stop].href) == file)
        ++stop;

    if (fragment.empty()) {
        manifest[index].title = label;
        return;
    }

    doc::package::item fragment_item = manifest[index];
    fragment_item.id = manifest[index].id + "#" + fragment;
    fragment_item.title = label;
    // Relative to the package folder like every other href, whatever folder
    // the navigation document sits in.
    fragment_item.href = file + "#" + fragment;

    doc::package::itemref entry{fragment_item.id, true};
    auto& spine = package.spine;
    if (stop == manifest.size()) {
        spine.push_back(entry);
    } else {
        const std::string& next_id = manifest[stop].id;
        auto at = spine.begin();
        while (at != spine.end() && !(at->linear && at->idref == next_id))
            ++at;
        spine.insert(at, entry);
    }
    manifest.insert(manifest.begin() + static_cast<std::ptrdiff_t>(stop), std::move(fragment_item));
}

void epub_reader::pass_labels_() {
    std::string running;
    for (const auto& ref : package.spine) {
        if (!ref.linear)
            continue;
        auto* item = package.find_item(ref.idref);
        if (!item)
            continue;
        if (item->title.empty())
            item->title = running;
        else
            running = item->title;
    }
}

} // namespace vqm::applet
