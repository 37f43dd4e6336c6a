/*
 * Maps the user settings to and from their XML file. Reading looks elements up by
 * namespace-qualified name and passes a fallback for each value; writing uses plain names under
 * one default namespace, so that a saved file matches the same lookups. The two halves must be
 * changed together, as an element known to just one of them is lost on the next round trip.
 */
#include "data/config/user_config.h"

#include "core/log/log.h"
#include "core/net/settings.h"
#include "core/xml/dom_parser.h"
#include "core/xml/dom_search.h"
#include "core/xml/namespaces.h"
#include "core/xml/writer.h"

#include <fstream>
#include <stdexcept>

namespace vqm {

namespace {

std::string cfg_(const char* local) {
    return jj::xml::qualified_name(cfg_namespace, local);
}

void element_(jj::xml::writer& xml, const char* name, const std::string& text) {
    xml.start_tag({name, {}});
    xml.write_text(text);
    xml.end_tag(name);
}

} // namespace

// The other fields take the defaults given in the class; only the site root has to be looked up at
// run time.
user_config::user_config() : root_url(tb::ft::load_site_root()) {}

void user_config::load(std::istream& input) {
    auto builder = jj::xml::dom_parser<std::istream, jj::xml::dom>::dom_parser_ns(input, "cfg");
    // The old document is replaced before the check below, so a load without a document element
    // drops it although the settings stay.
    document = builder.parse();
    const auto& root = document;
    if (!root)
        return;
    // A missing parent element skips the whole group, and its fields keep their values.
    if (auto url = root->find_child(cfg_("root_url"))) {
        enable = jj::xml::read_child_bool(url, cfg_("enable"), enable);
        root_url = jj::xml::get_child_string(url, cfg_("url"), root_url);
    }
    // The fallback here is an empty string and not the current value, which is what clears the
    // three texts when their elements are missing.
    image_folder = jj::xml::get_child_string(root, cfg_("image_folder"), std::string());
    document_folder = jj::xml::get_child_string(root, cfg_("document_folder"), std::string());
    last_library_node = jj::xml::get_child_string(root, cfg_("last_library_node"), std::string());
    max_recents = jj::xml::get_child_int(root, cfg_("max_recents"), max_recents);
    if (auto view = root->find_child(cfg_("view"))) {
        left = jj::xml::get_child_int(view, cfg_("left"), left);
        top = jj::xml::get_child_int(view, cfg_("top"), top);
        width = jj::xml::get_child_int(view, cfg_("width"), width);
        height = jj::xml::get_child_int(view, cfg_("height"), height);
        // The skin is looked for inside view only, so one placed directly under user has no
        // effect.
        if (auto skin_element = view->find_child(cfg_("skin")))
            skin = jj::xml::get_child_string(skin_element, cfg_("fname"), skin);
    }
}

void user_config::load_file(const std::string& path) {
    // Binary mode hands the bytes to the parser without line end translation.
    std::ifstream input(path, std::ios::binary);
    if (!input)
        throw std::runtime_error("unable to open the file: " + path);
    load(input);
}

void user_config::save(std::ostream& output) const {
    log_info_line("vqm::user_config::save", product_prefix);
    jj::xml::writer xml(output);
    xml.write_declaration({"1.0", "", -1});
    // The default namespace set here applies to all elements inside, which is why they are written
    // without a prefix.
    xml.start_tag({"user", {{"xmlns", cfg_namespace, "\""}}});
    xml.start_tag({"root_url", {}});
    element_(xml, "enable", enable ? "true" : "false");
    element_(xml, "url", root_url);
    xml.end_tag("root_url");
    element_(xml, "image_folder", image_folder);
    element_(xml, "document_folder", document_folder);
    element_(xml, "last_library_node", last_library_node);
    // Written unsigned; a negative bound would come back as a huge one, so
    // it is kept as no recent documents at all.
    element_(xml, "max_recents", std::to_string(max_recents < 0 ? 0u : unsigned(max_recents)));
    xml.start_tag({"view", {}});
    element_(xml, "left", std::to_string(left));
    element_(xml, "top", std::to_string(top));
    element_(xml, "width", std::to_string(width));
    element_(xml, "height", std::to_string(height));
    xml.start_tag({"skin", {}});
    element_(xml, "fname", skin);
    xml.end_tag("skin");
    xml.end_tag("view");
    xml.end_tag("user");
}

} // namespace vqm
