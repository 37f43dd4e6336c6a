// Choosing the kind and id of the element being composed, and whether it can
// be composed yet.
#include "layout/composer/composer.h"

#include "core/log/log.h"
#include "core/xml/dom_search.h"
#include "layout/bcf/bcf_names.h"

#include <exception>

namespace bat::bc {

int composer::auto_id_counter = 0;

namespace {

// Whether `text` is a prefix of `word` (the empty text is).
bool is_prefix_of_(const std::string& text, const std::string& word) {
    return text.size() <= word.size() && word.compare(0, text.size(), text) == 0;
}

// Every `path` of the element's first `dep` has its file.
bool dependencies_ready_(const jj::xml::layout_pointer& node) {
    auto dep = node->find_child(bcf_name("dep"));
    if (!dep)
        return true;
    for (const auto& path : dep->select_children(bcf_name("path")))
        if (path->tag.state != node_state::ready)
            return false;
    return true;
}

} // namespace

bool composer::compose() {
    try {
        return compose_();
    } catch (const std::exception& failure) {
        // At ERROR, not below the log's threshold: a skin element that cannot
        // be read must not vanish from the screen without a trace.
        log_line line("bat");
        line.error_prefix() << failure.what() << " id=" << id;
        line.flush_error();
        return false;
    }
}

void composer::take_auto_id_() {
    id = parent_path + "_$autoid_" + std::to_string(++auto_id_counter);
}

bool composer::compose_() {
    if (!node)
        return false;
    tag = node->name();
    if (tag != bcf_name("box")) {
        if (tag == bcf_name("base_layer")) {
            is_base_layer = true;
            return create_base_layer();
        }
        // The element forms take their id as written, even an empty one.
        if (const auto* written = get_attribute(node, "id"))
            id = written->value;
        else if (!node->tag.id.empty())
            id = node->tag.id;
        else
            take_auto_id_();
        if (tag == bcf_name("image_box"))
            return create_image_box();
        if (tag == bcf_name("group_box"))
            return create_group(false);
        return false;
    }

    const auto* type_attribute = get_attribute(node, "type");
    const std::string type = type_attribute ? type_attribute->value : "v";
    if (!dependencies_ready_(node))
        return false;
    if (type == "base") {
        is_base_layer = true; // a base layer has no id
        return create_base_layer();
    }

    const auto* written = get_attribute(node, "id");
    if (written && !written->value.empty())
        id = written->value[0] == '#' ? written->value : parent_path + "/" + written->value;
    else if (!node->tag.id.empty())
        id = node->tag.id;
    else
        take_auto_id_();

    if (type == "image" || type == "img")
        return create_image_box();
    if (is_prefix_of_(type, "physical"))
        return create_group(false);
    if (type == "web")
        return create_web_box();
    if (type == "3d")
        return create_3d_box();
    if (is_prefix_of_(type, "virtual"))
        return create_group(true);
    if (type == "color")
        return create_color_box();
    return false;
}

} // namespace bat::bc
