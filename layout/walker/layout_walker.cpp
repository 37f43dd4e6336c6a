/*
 * Composes a resolved layout document into boxes by walking it from the root down. compose_layout
 * finds and composes the root element, compose_content starts the children of its content, and
 * compose_box calls itself for each chosen child, handing down the id just composed as the parent
 * path. Node state steers the walk (selector and suppressed are read) and receives its result (the
 * composed id). The composer's automatic id counter is shared by the whole walk, so a composition
 * of the whole content resets it while a single compose_box continues it.
 */
#include "layout/walker/layout_walker.h"

#include "core/xml/dom_search.h"
#include "layout/bcf/bcf_names.h"
#include "layout/composer/composer.h"

#include <algorithm>

namespace vqm::bc {

namespace {

// The children of `content` that `box` shows now, in document order.
std::vector<jj::xml::layout_pointer> chosen_children_(const jj::xml::layout_pointer& box,
                                                      const jj::xml::layout_pointer& content) {
    std::vector<jj::xml::layout_pointer> chosen;
    selector_table table;
    read_selectors(box, table);
    const std::string& selector = box->tag.selector;
    // Without a selector and without listed sets there is nothing to choose by. The children go
    // out unfiltered, other elements and text included, because compose_box drops whatever is not
    // a box.
    if (selector.empty() && table.empty()) {
        for (const auto& child : content->children)
            chosen.push_back(child.second);
        return chosen;
    }
    // An empty selector means the set "default". A name that is not listed, such as "pressed"
    // beside only "default" and "mouse_over", shows no children, and so does a named selector on a
    // box without any sets.
    const auto listed = table.find(selector.empty() ? std::string("default") : selector);
    if (listed == table.end())
        return chosen;
    const std::vector<std::string>& ids = listed->second;
    // Walking the children instead of the ids keeps document order and yields a child once however
    // often it is listed: "c, a,a" over the children a, b, c gives a, c. Listed ids without a
    // child are ignored, and a child without an id cannot be chosen.
    for (const auto& child : content->children) {
        const auto* id = bat::bc::get_attribute(child.second, "id");
        if (id && std::find(ids.begin(), ids.end(), id->value) != ids.end())
            chosen.push_back(child.second);
    }
    return chosen;
}

} // namespace

std::vector<std::string> split_selector(const std::string& text) {
    std::vector<std::string> ids;
    std::string piece;
    for (char c : text) {
        if (c == ',' || c == ' ') {
            if (!piece.empty())
                ids.push_back(std::move(piece));
            // The move above leaves the piece in an unspecified state, so it must be emptied
            // before the next id is gathered.
            piece.clear();
        } else {
            piece += c;
        }
    }
    // The last id has no separator behind it, so the loop has not stored it yet.
    if (!piece.empty())
        ids.push_back(std::move(piece));
    return ids;
}

void read_selectors(const jj::xml::layout_pointer& box, selector_table& table) {
    auto selectors = box ? box->find_child(bat::bc::bcf_name("selectors")) : nullptr;
    if (!selectors)
        return;
    for (const auto& selector : selectors->select_children(bat::bc::bcf_name("selector"))) {
        const auto* name = bat::bc::get_attribute(selector, "name");
        if (name)
            table[name->value] = split_selector(selector->text());
    }
}

void compose_box(const std::string& layout_folder, const pui::box_variant& root_box,
                 pui::element* parent, const jj::xml::layout_pointer& node,
                 const std::string& parent_path, bool reparse, const pui::scale_function& scale) {
    if (!node || node->tag.suppressed)
        return;
    if (!node->is_element() || node->name() != bat::bc::bcf_name("box"))
        return;
    auto c = bat::bc::composer::composer_for_child(node, parent, reparse, scale, root_box,
                                                   parent_path, layout_folder);
    if (!c.compose())
        return;
    // The id has to be settled before the children are composed, since theirs are built with it as
    // parent path.
    node->tag.id = c.id;
    parent->add_child(c.id, c.created_box);

    auto content = node->find_child(bat::bc::bcf_name("content"));
    if (!content)
        return;
    pui::element* composed = pui::element_of(c.created_box);
    for (const auto& child : chosen_children_(node, content))
        compose_box(layout_folder, root_box, composed, child, c.id, reparse, scale);
}

root_layer_record compose_content(const jj::xml::layout_pointer& root, layout_fragment& fragment,
                                  const pui::box_variant& root_box, bool reparse,
                                  const pui::scale_function& scale) {
    // Also resets after compose_layout has composed the root, so that the numbers of the content
    // do not depend on whether the root took one.
    bat::bc::composer::auto_id_counter = 0;
    fragment.named_refs.clear();
    pui::element* root_element = pui::element_of(root_box);
    auto content = root ? root->find_child(bat::bc::bcf_name("content")) : nullptr;
    if (content && root_element)
        for (const auto& child : content->children)
            compose_box(fragment.folder, root_box, root_element, child.second, "", reparse, scale);
    // The record is valid even when there was no content to compose; the root box then simply
    // gains no children.
    return root_layer_record{root_box, scale, true};
}

root_layer_record compose_layout(const jj::xml::layout_pointer& document, layout_fragment& fragment,
                                 bool reparse, const pui::scale_function& scale) {
    bat::bc::composer::auto_id_counter = 0;
    auto root = bat::bc::composer::find_root(document);
    if (!root)
        return {};
    bat::bc::composer c(root, scale, fragment.folder, reparse);
    if (!c.compose())
        return {};
    root->tag.id = c.id;
    return compose_content(root, fragment, c.created_box, reparse, scale);
}

root_layer_record compose_layout(const jj::xml::layout_pointer& document,
                                 const std::string& layout_folder, bool reparse,
                                 const pui::scale_function& scale) {
    // The fragment lives only for this call; the composition needs nothing but its folder.
    layout_fragment own{layout_folder, {}};
    return compose_layout(document, own, reparse, scale);
}

} // namespace vqm::bc
