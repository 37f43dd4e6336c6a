// Navigation: the EPUB 3 navigation document, or the NCX and the guide turned
// into a navigation XHTML of the same form.
#include "core/log/log.h"
#include "core/xml/writer.h"
#include "documents/epub/book_path.h"
#include "documents/epub/epub_reader.h"
#include "documents/epub/epub_xml.h"

#include <sstream>

namespace vqm::applet {

namespace {

// For failures that end the reading of a document; the caller passes its own name so that the line
// tells which navigation path it was.
void log_error_(const char* function, const std::string& text) {
    log_line line(product_prefix);
    line << function << ": " << text;
    line.flush_error();
}

jj::xml::attribute attr_(const std::string& name, const std::string& value) {
    return jj::xml::attribute{name, value, "\""};
}

jj::xml::event::start_element tag_(const std::string& name,
                                   std::vector<jj::xml::attribute> attributes = {}) {
    return jj::xml::event::start_element{name, std::move(attributes)};
}

// The text of the first `text_name` child of the first `parent_name` child.
std::string nested_text_(const jj::xml::dom& node, const std::string& parent_name,
                         const std::string& text_name) {
    // Only the first parent is searched: if it lacks the text, a later sibling that has it is not
    // tried. Either one missing gives an empty string.
    auto parent = node.find_child(parent_name);
    if (!parent)
        return {};
    auto text = parent->find_child(text_name);
    return text ? text->text() : std::string();
}

} // namespace

// The attribute is looked up by its namespace-qualified name, so a plain "type" does not count,
// and its whole value has to equal "toc".
bool epub_reader::is_toc_nav(const node_ptr& nav, const std::string& epub_namespace) {
    return attribute_or_empty(*nav, q(epub_namespace, "type")) == "toc";
}

bool epub_reader::is_landmarks_nav(const node_ptr& nav, const std::string& epub_namespace) {
    return attribute_or_empty(*nav, q(epub_namespace, "type")) == "landmarks";
}

// Fills `out` with two kinds of location: path is what gets opened, while folder is the document's
// folder as a book path, against which find_toc_target_ resolves the links inside it. On failure
// the error is logged under `function` and false comes back with path and folder already set, so
// callers must not use `out` then.
bool epub_reader::read_item_document_(const doc::package::item& item, const char* function,
                                      item_document& out) const {
    const std::string relative = item_book_path_(item);
    out.path = relative.empty() ? join_book_path(package.base_folder, item.href)
                                : resolve_book_path(book_root, package_folder, item.href);
    out.folder = parent_of_book_path(relative);
    try {
        // An item without a book path hands over an empty string as the first argument; the second
        // still carries the joined path.
        out.doc = read_book_document(relative.empty() ? std::string() : out.path, out.path);
    } catch (const std::exception& e) {
        log_error_(function, e.what());
        return false;
    }
    return true;
}

// Returns false when no item has the nav property, when the first that has it is not a file, or
// when its document cannot be read; the package is unchanged in these cases. Once the document is
// read the result is true, even if it holds no table of contents.
bool epub_reader::process_nav3() {
    static const char* const function = "vqm::applet::epub_compiler::process_nav3";
    std::size_t index = 0;
    while (index < package.manifest.size() &&
           !(package.manifest[index].properties & doc::package::nav_property))
        ++index;
    if (index == package.manifest.size() || !package.manifest[index].is_file)
        return false;
    // Copied, because end_toc_ can replace the whole manifest, after which `index` and any
    // reference into it no longer lead to this item.
    const std::string nav_item_id = package.manifest[index].id;
    item_document nav;
    if (!read_item_document_(package.manifest[index], function, nav))
        return false;

    package.nav.document = nav.path;
    package.nav.is_file = true;
    // The contents page is shown from its own folder: its links are
    // relative to where it lies, which may be below the package's folder.
    const std::size_t slash = nav.path.rfind('/');
    package.nav.base_folder =
        slash == std::string::npos ? package.base_folder : nav.path.substr(0, slash);

    if (const auto& root = nav.doc.root) {
        node_list navs = root->select_descendants(q(xhtml_ns, "nav"));
        // Some books may put nav in the epub namespace; it is tried only when there is no XHTML
        // nav at all, so the two are never mixed.
        if (navs.empty())
            navs = root->select_descendants(q(epub_ns, "nav"));
        for (const auto& element : navs) {
            if (!is_toc_nav(element, epub_ns))
                continue;
            package.nav.toc_id = attribute_or_empty(*element, "id");
            // Held open across the loop so that the path lookup is built once and new fragments
            // only queue up. The manifest thus keeps its size and order until end_toc_, and each
            // index from find_toc_target_ is still right when add_toc_entry uses it.
            begin_toc_();
            // Takes the links at every depth in document order, so nested lists are flattened for
            // labelling.
            for (const auto& a : element->select_descendants(q(xhtml_ns, "a"))) {
                const std::string* href = find_attribute(*a, "href");
                if (!href)
                    continue;
                const std::size_t target = find_toc_target_(*href, nav.folder);
                // An index equal to the manifest's size is find_toc_target_'s answer for "no such
                // item".
                if (target < package.manifest.size())
                    add_toc_entry(target, *href, a->text());
            }
            end_toc_();
            break;
        }
        for (const auto& element : navs) {
            if (is_landmarks_nav(element, epub_ns)) {
                package.nav.landmarks_id = attribute_or_empty(*element, "id");
                break;
            }
        }
    }

    // Fragment items may have been inserted before it: look it up again.
    auto& manifest = package.manifest;
    for (auto it = manifest.begin(); it != manifest.end(); ++it) {
        if (it->id == nav_item_id && (it->properties & doc::package::nav_property)) {
            // Moved out before the erase, which destroys the element. The erase also invalidates
            // the iterator, so the loop has to end here.
            set_aside_.push_back(std::move(*it));
            manifest.erase(it);
            break;
        }
    }
    return true;
}

void epub_reader::process_nav2() {
    static const char* const function = "vqm::applet::epub_compiler::process_nav2";
    node_list references;
    if (auto guide = opf->find_child(q(opf_ns, "guide")))
        references = guide->select_children(q(opf_ns, "reference"));

    std::string doc_title;
    node_list entries;
    node_list list_entries;
    std::string ncx_folder;
    if (!ncx_id.empty()) {
        const std::size_t index = package.find_item_index(ncx_id);
        if (index < package.manifest.size()) {
            item_document ncx;
            if (!read_item_document_(package.manifest[index], function, ncx))
                return;
            // ncx_ns is a member, so clearing it also changes the names that convert_nav_point
            // asks for: a document that does not declare the namespace is searched by names
            // without one.
            if (!ncx.doc.declares(ncx_ns))
                ncx_ns.clear();
            if (const auto& root = ncx.doc.root) {
                doc_title = nested_text_(*root, q(ncx_ns, "docTitle"), q(ncx_ns, "text"));
                if (auto map = root->find_child(q(ncx_ns, "navMap")))
                    entries = map->select_children(q(ncx_ns, "navPoint"));
                if (auto list = root->find_child(q(ncx_ns, "navList")))
                    list_entries = list->select_children(q(ncx_ns, "navList"));
            }
            ncx_folder = ncx.folder;
            // Has to happen before begin_toc_, which records items by their position: removing one
            // afterwards would leave every later position off by one.
            set_aside_.push_back(std::move(package.manifest[index]));
            package.manifest.erase(package.manifest.begin() + static_cast<std::ptrdiff_t>(index));
        }
    }

    // The finished text itself becomes package.nav.document, with is_file false; process_nav3
    // stores a path in the same field.
    std::ostringstream text;
    jj::xml::writer out(text);
    jj::xml::event::xml_decl declaration;
    declaration.version = "1.0";
    out.write_declaration(declaration);
    out.start_tag(tag_("html", {attr_("xmlns", xhtml_ns)}));
    out.start_tag(tag_("head"));
    out.start_tag(tag_("meta", {attr_("http-equiv", "Content-Type"),
                                attr_("content", "application/xhtml+xml; charset=UTF-8")}));
    out.end_tag("meta");
    out.end_tag("head");
    out.start_tag(tag_("body"));
    if (!doc_title.empty()) {
        out.start_tag(tag_("header"));
        out.start_tag(tag_("h1"));
        out.write_text(doc_title);
        out.end_tag("h1");
        out.end_tag("header");
    }
    // The id must match the toc_id set at the end, just as "guide-auto" below must match
    // landmarks_id.
    out.start_tag(tag_(
        "nav", {attr_("xmlns:epub", epub_ns), attr_("epub:type", "toc"), attr_("id", "toc-auto")}));
    // One open stretch covers both lists, so their fragments are placed together by a single
    // end_toc_ and no index found in between goes stale.
    begin_toc_();
    out.start_tag(tag_("ol"));
    for (const auto& entry : entries)
        convert_nav_point(out, entry, ncx_folder);
    out.end_tag("ol");
    out.start_tag(tag_("ol"));
    for (const auto& entry : list_entries)
        convert_nav_point(out, entry, ncx_folder);
    out.end_tag("ol");
    end_toc_();
    out.end_tag("nav");
    if (!references.empty()) {
        out.start_tag(tag_("nav", {attr_("xmlns:epub", epub_ns), attr_("epub:type", "landmarks"),
                                   attr_("id", "guide-auto")}));
        out.start_tag(tag_("ol"));
        for (const auto& reference : references)
            convert_guide_reference(reference, out);
        out.end_tag("ol");
        out.end_tag("nav");
        package.nav.landmarks_id = "guide-auto";
    }
    out.end_tag("body");
    out.end_tag("html");

    package.nav.document = text.str();
    package.nav.is_file = false;
    package.nav.toc_id = "toc-auto";
}

// Does two jobs in one walk: it writes the point as a list item, with its children in a nested
// list, and labels the manifest item the point links to. Call it between begin_toc_ and end_toc_,
// so that the fragments of the whole tree are placed at once.
void epub_reader::convert_nav_point(jj::xml::writer& out, const node_ptr& nav_point,
                                    const std::string& ncx_folder) {
    std::vector<jj::xml::attribute> attributes;
    const std::string& id = attribute_or_empty(*nav_point, "id");
    if (!id.empty())
        attributes.push_back(attr_("id", id));
    const std::string& css_class = attribute_or_empty(*nav_point, "class");
    if (!css_class.empty())
        attributes.push_back(attr_("class", css_class));
    out.start_tag(tag_("li", std::move(attributes)));

    const std::string label = nested_text_(*nav_point, q(ncx_ns, "navLabel"), q(ncx_ns, "text"));
    std::string link;
    if (auto content = nav_point->find_child(q(ncx_ns, "content")))
        link = attribute_or_empty(*content, "src");
    // The link is written as the NCX has it, empty if there is no content element; only the lookup
    // below resolves it against the NCX's folder.
    out.start_tag(tag_("a", {attr_("href", link)}));
    out.write_text(label);
    out.end_tag("a");

    // Runs before the children are visited, so labels arrive in reading order of the NCX. For
    // links without a fragment the last label wins: if "Part One" and its child "Chapter 1" both
    // link to ch1.xhtml, the item ends up titled "Chapter 1".
    const std::size_t target = find_toc_target_(link, ncx_folder);
    if (target < package.manifest.size())
        add_toc_entry(target, link, label);

    const node_list children = nav_point->select_children(q(ncx_ns, "navPoint"));
    if (!children.empty()) {
        out.start_tag(tag_("ol"));
        for (const auto& child : children)
            convert_nav_point(out, child, ncx_folder);
        out.end_tag("ol");
    }
    // Closed only after the children, since their list belongs inside this item.
    out.end_tag("li");
}

// Guide entries only become landmarks: they neither label manifest items nor start sections. The
// epub prefix used here is declared on the enclosing nav that process_nav2 writes.
void epub_reader::convert_guide_reference(const node_ptr& reference, jj::xml::writer& out) {
    std::vector<jj::xml::attribute> attributes;
    const std::string& type = attribute_or_empty(*reference, "type");
    if (!type.empty())
        attributes.push_back(attr_("epub:type", type));
    const std::string& href = attribute_or_empty(*reference, "href");
    if (!href.empty())
        attributes.push_back(attr_("href", href));
    out.start_tag(tag_("li"));
    out.start_tag(tag_("a", std::move(attributes)));
    out.write_text(attribute_or_empty(*reference, "title"));
    out.end_tag("a");
    out.end_tag("li");
}

} // namespace vqm::applet
