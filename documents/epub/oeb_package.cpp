// Packages of the Open eBook Publication Structure 1.2, and the metadata
// blocks EPUB 2 kept from it.
#include "documents/epub/epub_reader.h"

#include <algorithm>
#include <utility>

namespace vqm::applet {

namespace {

const char* const oeb_package_ns = "http://openebook.org/namespaces/oeb-package/1.0/";
// The Dublin Core namespaces an OEBPS 1.2 package may bind its "dc" prefix to.
const char* const dc_namespaces[] = {"http://purl.org/dc/elements/1.0/",
                                     "http://purl.org/dc/elements/1.1/"};
// The attributes of Dublin Core elements that OEBPS 1.2 writes without a
// namespace and OPF 2 in the package namespace.
const char* const dc_attributes[] = {"role", "file-as", "event", "scheme"};

// The local name of `name` when it lies in namespace `ns`; null otherwise.
const char* local_in_(const std::string& name, const std::string& ns) {
    if (name.size() <= ns.size() + 1 || name.compare(0, ns.size(), ns) != 0 ||
        name[ns.size()] != ':')
        return nullptr;
    return name.c_str() + ns.size() + 1;
}

std::string lower_ascii_(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

bool epub_reader::read_oeb_package_() {
    const char* root_name = opf ? local_in_(opf->name(), oeb_package_ns) : nullptr;
    if (!root_name || std::string(root_name) != "package")
        return false;
    const std::string opf_name = opf_ns + ":";
    const std::string dc_name = dc_ns + ":";
    // Gives an element of the package namespace, or a Dublin Core element,
    // its OPF 2 name, both in the element and in its parent's list.
    const auto rename_element = [&](jj::xml::dom& node, std::string* listed_as) {
        auto& element = std::get<jj::xml::event::start_element>(node.node);
        std::string name;
        if (const char* local = local_in_(element.name, oeb_package_ns))
            name = opf_name + local;
        for (const char* ns : dc_namespaces)
            if (const char* local = local_in_(element.name, ns))
                name = dc_name + lower_ascii_(local);
        if (name.empty())
            return;
        if (listed_as)
            *listed_as = name;
        element.name = std::move(name);
    };
    rename_element(*opf, nullptr);
    // Every element, with a stack of its own: a deep document costs memory,
    // not the thread's stack.
    std::vector<jj::xml::dom*> pending{opf.get()};
    while (!pending.empty()) {
        jj::xml::dom* node = pending.back();
        pending.pop_back();
        auto& element = std::get<jj::xml::event::start_element>(node->node);
        for (auto& a : element.attributes)
            if (const char* local = local_in_(a.name, oeb_package_ns))
                a.name = opf_name + local;
        if (local_in_(element.name, dc_ns))
            for (const char* bare : dc_attributes) {
                const std::string qualified = opf_name + bare;
                const auto named = [&](const char* n) {
                    return std::find_if(element.attributes.begin(), element.attributes.end(),
                                        [&](const jj::xml::attribute& a) { return a.name == n; });
                };
                const auto plain = named(bare);
                if (plain != element.attributes.end() &&
                    named(qualified.c_str()) == element.attributes.end())
                    plain->name = qualified;
            }
        for (auto& [listed_as, child] : node->children)
            if (child->is_element()) {
                rename_element(*child, &listed_as);
                pending.push_back(child.get());
            }
    }
    return true;
}

void epub_reader::open_metadata_blocks_() {
    const auto metadata = opf ? opf->find_child(q(opf_ns, "metadata")) : nullptr;
    if (!metadata)
        return;
    for (const char* block : {"dc-metadata", "x-metadata"})
        for (const auto& found : metadata->select_children(q(opf_ns, block))) {
            const jj::xml::dom::child_list inner = found->children;
            metadata->replace_child_with_list(found, inner);
        }
}

} // namespace vqm::applet
