/*
 * Fetches the files a layout names, from where the layout itself lies, and brings them into its
 * document: the common stylesheet, included content, pictures and dependencies. The constructor
 * posts the work to the resolver's thread, which goes through these stages in that order; includes
 * come before pictures and dependencies because merged content may bring more of both. Nodes are
 * reached through the proxy, which hands out copies to work on and takes the results back for the
 * original nodes. The state on a node tells which ones are already handled, and the callbacks tell
 * the owner how far the work is.
 */
#include "layout/resolver/bcf_resolver.h"

#include "core/log/log.h"
#include "core/xml/dom_search.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_file.h"

#include <fstream>
#include <sstream>
#include <utility>

namespace vqm::applet {

namespace {

const std::string class_name = "vqm::applet::bcf_resolver::";

enum class level { debug, info, error };

// Puts nothing between the function's name and the text, so callers begin the text with a colon
// and a space.
void log_(level at, const char* function, const std::string& text) {
    log_line line(product_prefix);
    line << class_name << function << text;
    switch (at) {
    case level::debug:
        line.flush_debug();
        break;
    case level::info:
        line.flush_info();
        break;
    case level::error:
        line.flush_error();
        break;
    }
}

// Preparation counts as settled too: an include whose file was not found stays in that state, and
// trying it again in the next pass would only repeat the error.
bool settled_(const bat::node_state& state) {
    return state.state == bat::node_state::preparing || state.state == bat::node_state::ready;
}

// Whether merged content holds an `include`: the node itself or below it.
bool holds_include_(const jj::xml::layout_pointer& node) {
    const std::string include = bat::bc::bcf_name("include");
    return node->name() == include || !node->select_descendants(include).empty();
}

} // namespace

bcf_resolver::bcf_resolver(std::string name, bat::applet::layout_dom_proxy dom, callback progress_,
                           bat::item_path layout_item, callback resolved_, callback step_,
                           callback css_ready_, std::shared_ptr<bat::storage> cache,
                           bat::uiproxy& ui)
    : base(std::move(name), {}), progress(std::move(progress_)), proxy(std::move(dom)),
      storage(std::move(cache)), base_item(std::move(layout_item)), resolved(std::move(resolved_)),
      step(std::move(step_)), css_ready(std::move(css_ready_)), images(ui) {
    // Posted last, when the members the task uses are initialised. It calls the callbacks without
    // testing whether they are empty.
    thread->post([this] { resolve_dependencies_(); });
}

bat::item_path bcf_resolver::item_(const std::string& name) const {
    bat::item_path key = base_item;
    key.item = name;
    return key;
}

// The stages hand back no result: one that breaks off early is followed by the next all the same,
// and `resolved` is called in the end.
void bcf_resolver::resolve_dependencies_() {
    log_(level::info, "resolve_dependencies_", ": enter");
    resolve_css();
    resolve_includes();
    step();
    resolve_image_dependencies();
    step();
    resolve_deps();
    resolved();
    log_(level::info, "resolve_dependencies_", ": exit");
}

void bcf_resolver::resolve_css() {
    log_(level::info, "resolve_css", "");
    // Cleared first, so that a missing or unreadable stylesheet leaves it empty; `css_ready` is
    // then not called.
    css.clear();
    std::string local;
    if (!get_path_sync(local, item_("common.css"), false, storage) || local.empty())
        return;
    std::ifstream in(local, std::ios::binary);
    if (!in)
        return;
    std::ostringstream text;
    text << in.rdbuf();
    css = text.str();
    css_ready();
    log_(level::info, "resolve_css", ": ready");
}

void bcf_resolver::resolve_includes() {
    // Content merged in one pass may bring includes of its own, also when
    // it comes from a file parsed in an earlier pass: each such merge asks
    // for one more pass, up to a bound that only a cycle of includes reaches.
    for (int pass = 1;; ++pass) {
        log_(level::info, "resolve_includes", "");
        bool nested = false;
        // False means a storage or document call failed, which ends the stage; without nested
        // includes the work is done. For a layout that includes A, which includes B, pass 1 merges
        // A and sets `nested`, pass 2 merges B and the loop ends.
        if (!include_pass_(nested) || !nested)
            return;
        // Tested after the pass, so `max_include_passes` passes run in full before giving up.
        if (pass == max_include_passes) {
            log_(level::error, "resolve_includes",
                 ": includes nested deeper than " + std::to_string(max_include_passes) +
                     " levels, the rest is left unmerged (an include cycle?)");
            return;
        }
    }
}

// Only ever sets `nested` to true, so the caller has to start it as false for each pass.
bool bcf_resolver::include_pass_(bool& nested) {
    const std::string content_name = bat::bc::bcf_name("content");
    for (auto& include : proxy.select(*thread, bat::bc::bcf_name("include"))) {
        step();
        const std::string file = include.copy.text();
        if (file.empty() || settled_(include.copy.tag))
            continue;
        include.copy.tag.state = bat::node_state::preparing;
        std::string local;
        if (!get_path_sync(local, item_(file), false, storage))
            return false;
        if (local.empty()) {
            log_(level::error, "resolve_includes", ": file not found," + file);
            // Stays in the document, in preparation, so later passes skip it.
            if (!proxy.replace(*thread, include.node, include.copy))
                return false;
            continue;
        }
        log_(level::debug, "resolve_includes", ": " + local);
        include.copy.tag.state = bat::node_state::ready;
        jj::xml::layout_node::child_list merged;
        const auto document = included_document_(local);
        if (auto content = document ? document->find_child(content_name) : nullptr)
            for (const auto& [name, child] : content->children) {
                // The parsed document is kept for other includes of the same file, so the merge
                // gets copies and the originals stay with it.
                auto copy = std::make_shared<jj::xml::layout_node>(*child);
                if (holds_include_(copy))
                    nested = true;
                merged.emplace_back(name, std::move(copy));
            }
        // A file that could not be parsed, or that has no content, gives an empty list, and the
        // include vanishes from the layout; a file not found leaves its include in place.
        if (!proxy.replace_with_children(*thread, include.node, std::move(merged)))
            return false;
    }
    return true;
}

jj::xml::layout_pointer bcf_resolver::included_document_(const std::string& local_path) {
    const auto known = documents.find(local_path);
    if (known != documents.end())
        return known->second;
    jj::xml::layout_pointer document;
    try {
        document = bat::bc::load_bcf_file(local_path);
    } catch (const std::exception& failure) {
        log_(level::error, "resolve_includes",
             ": xml parsing error: " + local_path + ": " + failure.what());
        // Failures are not remembered, so each include of a broken file parses it and logs the
        // error anew.
        return nullptr;
    }
    if (!document) {
        log_(level::error, "resolve_includes",
             ": xml parsing error: " + local_path + ": no layout element");
        return nullptr;
    }
    documents[local_path] = document;
    return document;
}

void bcf_resolver::resolve_image_dependencies() {
    log_(level::info, "resolve_image_dependencies", "");
    // Pictures by the name the layout uses, so that a file named by several images is loaded once
    // and shared.
    std::map<std::string, std::shared_ptr<bat::image_proxy>> loaded;
    // The layout's pictures come from where its archive (or file) does.
    const bat::image_origin origin = bat::image_origin_of(base_item.path, skin_picture_box);
    int ordinal = 0;
    for (auto& image : proxy.select(*thread, bat::bc::bcf_name("image"))) {
        ++ordinal;
        bat::node_state& state = image.copy.tag;
        const auto* type = bat::bc::get_attribute(image.copy, "type");
        if (type && type->value == "custom") {
            // Supplied by the program at run time, never from a file.
            if (state.state == bat::node_state::not_resolved)
                state.state = bat::node_state::preparing;
            continue;
        }
        if (state.state != bat::node_state::not_resolved)
            continue;
        state.state = bat::node_state::preparing;
        auto path = image.copy.find_child(bat::bc::bcf_name("path"));
        if (!path || path->text().empty())
            continue;
        const std::string file = path->text();

        std::shared_ptr<bat::image_proxy> picture;
        if (const auto known = loaded.find(file); known != loaded.end()) {
            picture = known->second;
        } else {
            std::string local;
            if (!get_path_sync(local, item_(file), false, storage))
                return;
            if (local.empty()) {
                log_(level::error, "resolve_image_dependencies", ": image file, " + file);
                continue;
            }
            log_(level::debug, "resolve_image_dependencies", ": " + local);
            state.path = local;
            if (!bat::applet::get_image_sync(*thread, picture, local, origin, images))
                return;
            // The call can succeed and still give no picture; keeping the null would stop a later
            // image from trying the same file.
            if (picture)
                loaded[file] = picture;
        }
        if (!picture)
            continue;
        if (!proxy.set_image(*thread, image.node, picture))
            return;
        // Images passed over above count too, so progress is told only when the fifth, tenth and
        // so on of the selection got its picture.
        if (ordinal % 5 == 0)
            progress();
    }
}

void bcf_resolver::resolve_deps() {
    log_(level::info, "resolve_deps", "");
    for (auto& dep : proxy.select(*thread, bat::bc::bcf_name("dep"))) {
        // The marks made on the paths go back with the whole `dep` in one `replace` after the
        // loop. A storage call that fails returns before it, so that entry is then not written
        // back.
        for (const auto& path : dep.copy.select_children(bat::bc::bcf_name("path"))) {
            const std::string file = path->text();
            if (settled_(path->tag) || file.empty())
                continue;
            std::string local;
            if (!get_path_sync(local, item_(file), false, storage))
                return;
            if (local.empty()) {
                // The box that needs it is never composed.
                log_(level::error, "resolve_deps", ": file not found," + file);
                continue;
            }
            log_(level::info, "resolve_deps", ": " + local);
            path->tag.state = bat::node_state::ready;
            path->tag.path = local;
        }
        if (!proxy.replace(*thread, dep.node, dep.copy))
            return;
    }
}

} // namespace vqm::applet
