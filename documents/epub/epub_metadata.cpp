// Bibliographic metadata of the package document, EPUB 2 attributes and
// EPUB 3 refinements alike.
#include "core/log/log.h"
#include "documents/epub/epub_reader.h"
#include "documents/epub/epub_xml.h"

#include <map>

namespace vqm::applet {

namespace {

// Logs at error level but stops nothing: the caller skips the one refinement it does not know and
// still keeps the title or creator it belongs to.
void log_unknown_(const char* function, const std::string& property) {
    log_line line(product_prefix);
    line << function << ": unknown, " << property;
    line.flush_error();
}

// The text of the first direct child named `name`; null when there is none.
const std::string* first_child_text_(const jj::xml::dom& parent, const std::string& name) {
    // Null and empty are different answers here: an element that is present without text gives a
    // pointer to an empty string. The pointer leads into the node's own text, so callers copy from
    // it while the document still stands.
    auto child = parent.find_child(name);
    return child ? &child->text() : nullptr;
}

// The direct meta elements whose "property" is `property`.
epub_reader::node_list metas_with_property_(const epub_reader::node_list& metas,
                                            const std::string& property) {
    // Keeps document order, which lets callers take front() as the first such element of the book.
    epub_reader::node_list out;
    for (const auto& m : metas)
        if (attribute_or_empty(*m, "property") == property)
            out.push_back(m);
    return out;
}

// An element's id for refinements: "id", else "prefer".
std::string refinement_id_(const jj::xml::dom& element) {
    const std::string& id = attribute_or_empty(element, "id");
    return id.empty() ? attribute_or_empty(element, "prefer") : id;
}

} // namespace

// Fields with a single value take the first matching element, while titles, creators,
// contributors, dates and subjects are appended, so a second run on the same package would list
// them twice. Must run before process_spine, which takes pre_paginated_ as the layout of every
// entry that names none of its own.
void epub_reader::process_metadata(const node_ptr& metadata) {
    const auto& md = *metadata;
    // Gathered once and passed on, since this one list holds the EPUB 2 name/content pairs, the
    // EPUB 3 properties and the refinements that find_refines searches.
    const node_list metas = md.select_children(q(opf_ns, "meta"));

    process_titles(metadata, metas);
    if (const std::string* text = first_child_text_(md, q(dc_ns, "language")))
        package.language = *text;
    process_creators(metadata, q(dc_ns, "creator"), package.creators, metas);
    process_creators(metadata, q(dc_ns, "contributor"), package.contributors, metas);

    const node_list dates = md.select_children(q(dc_ns, "date"));
    for (const auto& d : dates)
        package.dates.push_back({d->text(), attribute_or_empty(*d, q(opf_ns, "event"))});
    // The modification date only stands in when the book has no dc:date at all; it is then stored
    // under the event name "modified", in the place where an EPUB 2 date carries its opf:event.
    if (dates.empty()) {
        const node_list modified = metas_with_property_(metas, "dcterms:modified");
        if (!modified.empty())
            package.dates.push_back({modified.front()->text(), "modified"});
    }

    if (const std::string* text = first_child_text_(md, q(dc_ns, "source")))
        package.source = *text;
    for (const auto& s : md.select_children(q(dc_ns, "subject")))
        package.subjects.push_back(s->text());
    if (const std::string* text = first_child_text_(md, q(dc_ns, "description")))
        package.description = *text;
    // The choice rests on the element being there, not on its text: an empty dc:publisher still
    // keeps the dcterms:publisher metas from being consulted.
    if (const std::string* text = first_child_text_(md, q(dc_ns, "publisher"))) {
        package.publisher = *text;
    } else {
        const node_list publishers = metas_with_property_(metas, "dcterms:publisher");
        if (!publishers.empty())
            package.publisher = publishers.front()->text();
    }
    if (const std::string* text = first_child_text_(md, q(dc_ns, "rights")))
        package.rights = *text;

    for (const auto& m : metas_with_property_(metas, "rendition:layout")) {
        // A layout that refines something describes that one element, so it must not become the
        // default for the whole spine.
        if (!attribute_or_empty(*m, "refines").empty())
            continue;
        std::string layout = m->text();
        // Text of nothing but blanks is handled too: the first search gives npos, so erase removes
        // everything; the second then gives npos as well, and npos + 1 wraps to 0, which is a
        // valid position in the empty string.
        layout.erase(0, layout.find_first_not_of(" \t\r\n"));
        layout.erase(layout.find_last_not_of(" \t\r\n") + 1);
        pre_paginated_ = layout == "pre-paginated";
        // The first layout for the whole package decides; later ones are not read.
        break;
    }

    for (const auto& m : metas) {
        if (attribute_or_empty(*m, "name") != "cover")
            continue;
        const std::string& content = attribute_or_empty(*m, "content");
        // Works on either side of process_manifest. If the item is already listed it gets its flag
        // now; otherwise the id waits in cover_id, and process_manifest flags the first item whose
        // id equals it and then clears it.
        if (auto* item = package.find_item(content))
            item->properties |= doc::package::cover_image;
        else
            cover_id = content;
        break;
    }
}

// Returns the metas that point at `id`, in document order, so where a property is given twice the
// callers' loops end up with the later value.
epub_reader::node_list epub_reader::find_refines(const std::string& id, const node_list& metas) {
    node_list out;
    // Without this, a reference of just "#" would be cut down to an empty string below and match
    // every element that has no id.
    if (id.empty())
        return out;
    for (const auto& m : metas) {
        std::string target = attribute_or_empty(*m, "refines");
        if (target.empty())
            target = attribute_or_empty(*m, "about");
        if (target.empty())
            continue;
        // "#t1" and "t1" both lead to the element with id t1; only one leading # is removed.
        if (target[0] == '#')
            target.erase(0, 1);
        if (target == id)
            out.push_back(m);
    }
    return out;
}

void epub_reader::process_titles(const node_ptr& metadata, const node_list& metas) {
    node_list candidates = metadata->select_children(q(dc_ns, "title"));
    if (candidates.empty())
        candidates = metas_with_property_(metas, "dcterms:title");

    // One title per display sequence; a later title replaces an earlier one
    // of the same sequence. The main title picked from this list feeds the
    // stored document ids, so the rule must stay as it is.
    std::map<int, doc::package::title> ordered;
    for (const auto& element : candidates) {
        doc::package::title title;
        title.text = element->text();
        // A title without a display-seq stays at 0 and so sorts before one marked 1. With
        // sequences 2, none and 1 in the document, the list comes out as none, 1, 2.
        int sequence = 0;
        for (const auto& meta : find_refines(refinement_id_(*element), metas)) {
            const std::string& property = attribute_or_empty(*meta, "property");
            if (property.empty())
                continue;
            if (property == "title-type")
                title.title_type = meta->text();
            else if (property == "display-seq")
                sequence = leading_int(meta->text());
            else
                log_unknown_("vqm::applet::epub_compiler::process_titles", property);
        }
        ordered[sequence] = title;
    }
    for (auto& [sequence, title] : ordered)
        package.titles.push_back(std::move(title));
}

void epub_reader::process_creators(const node_ptr& metadata, const std::string& element_name,
                                   std::vector<doc::package::creator>& target,
                                   const node_list& metas) {
    node_list candidates = metadata->select_children(element_name);
    if (candidates.empty()) {
        // Taken from the element name, so the one function serves both lists; any name other than
        // dc:creator falls back to the contributor property.
        const bool creators = element_name == q(dc_ns, "creator");
        candidates =
            metas_with_property_(metas, creators ? "dcterms:creator" : "dcterms:contributor");
    }

    std::multimap<int, doc::package::creator> ordered;
    for (const auto& element : candidates) {
        doc::package::creator creator;
        creator.name = element->text();
        // The EPUB 2 attributes are read first as starting values; a role or file-as refinement
        // found below overwrites them.
        creator.role = attribute_or_empty(*element, q(opf_ns, "role"));
        creator.file_as = attribute_or_empty(*element, q(opf_ns, "file-as"));
        int sequence = 0;
        for (const auto& meta : find_refines(refinement_id_(*element), metas)) {
            const std::string& property = attribute_or_empty(*meta, "property");
            if (property.empty())
                continue;
            if (property == "role")
                creator.role = meta->text();
            else if (property == "display-seq")
                sequence = leading_int(meta->text());
            else if (property == "file-as")
                creator.file_as = meta->text();
            else
                log_unknown_("vqm::applet::epub_compiler::process_creators", property);
        }
        // Equal sequences keep document order: multimap inserts at the upper bound.
        ordered.emplace(sequence, std::move(creator));
    }
    for (auto& [sequence, creator] : ordered)
        target.push_back(std::move(creator));
}

} // namespace vqm::applet
