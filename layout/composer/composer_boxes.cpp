// The creators of groups, colour boxes, image boxes, base layers and 3D
// boxes, and the readers of their picture options.
#include "layout/composer/composer.h"

#include "core/log/log.h"
#include "core/shell/product_names.h"
#include "core/xml/dom_search.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_readers.h"
#include "layout/bcf/number_text.h"
#include "windowing/scene/scene.h"
#include "windowing/uiproxy/uiproxy.h"

#include <sstream>

namespace bat::bc {

namespace {

// Builds the box for the element being composed. A creator first checks that its picture or scene
// is ready, has read_box_attributes fill the placement, and stores the new box in created_box as
// its last step, so a false return leaves created_box as it was. Image boxes and base layers share
// create_picture_box_; 3D boxes take the same picture options from their `scene` child. compose_()
// picks the creator and sets the id beforehand, except for base layers, and compose() catches what
// the readers throw.
pui::box_attributes fresh_attributes_() {
    return pui::box_attributes(pui::corner{}, pui::corner{}, 1.f);
}

// A null node counts as not ready, so the result of find_child can be passed in unchecked.
bool ready_(const jj::xml::layout_pointer& node) {
    return node && node->tag.state == node_state::ready;
}

} // namespace

// Reads hexadecimal RRGGBB with or without a leading '#': "#ff8000" gives red 255, green 128, blue
// 0. Short text fills from the low end, so "ff" is pure blue, and digits above the lowest six are
// dropped.
pui::image::color composer::parse_color(const std::string& text) {
    std::istringstream in(!text.empty() && text[0] == '#' ? text.substr(1) : text);
    unsigned long long n = 0;
    // Empty or unreadable text gives black. The reset also matters for a number too long for 64
    // bits, where the stream stores the largest value, which would come out white.
    if (!(in >> std::hex >> n))
        n = 0;
    pui::image::color c;
    c.red = static_cast<std::uint8_t>((n >> 16) & 255);
    c.green = static_cast<std::uint8_t>((n >> 8) & 255);
    c.blue = static_cast<std::uint8_t>(n & 255);
    return c;
}

// Each half of the key is optional; a missing attribute leaves that member as color_key
// initialises it.
color_key composer::read_color_key(const jj::xml::layout_pointer& element) {
    color_key key;
    if (const auto* alpha = get_attribute(element, "key_alpha"))
        key.alpha = vqm::frame::string_to_float(alpha->value);
    if (const auto* color = get_attribute(element, "key_color"))
        key.color = std::make_shared<pui::image::color>(parse_color(color->value));
    return key;
}

// The two switches are child elements and default to false, while the colour key comes from
// attributes of the same element.
image_options composer::read_image_options(const jj::xml::layout_pointer& element) {
    image_options options;
    options.repeat = get_child_bool(bcf_name("repeat"), element, false);
    options.aspect_ratio = get_child_bool(bcf_name("aspect_ratio"), element, false);
    color_key key = read_color_key(element);
    options.key_color = std::move(key.color);
    options.key_alpha = key.alpha;
    return options;
}

bool composer::create_group(bool virtual_group) {
    pui::box_attributes attributes = fresh_attributes_();
    // Passing true lets coordinates that refer to "self" take their size from the largest loaded
    // image among the descendants, as a group has no picture of its own.
    if (!read_box_attributes(attributes, true))
        return false;
    created_box = pui::make_box<pui::group_box>(attributes, virtual_group);
    return true;
}

bool composer::create_color_box() {
    pui::box_attributes attributes = fresh_attributes_();
    if (!read_box_attributes(attributes, true))
        return false;
    // Only a missing attribute is an error here; an unreadable colour still makes a box, a black
    // one.
    const auto* color = get_attribute(node, "color");
    if (!color) {
        log_line line("bat");
        line << "bat::bc::composer::create_color_box"
             << " id=" << id;
        line.flush_error();
        return false;
    }
    created_box = pui::make_box<pui::color_box>(attributes, parse_color(color->value));
    return true;
}

bool composer::create_image_box() {
    auto image = node->find_child(bcf_name("image"));
    // An image box cannot do without its picture: a missing child fails just like one that is not
    // ready.
    if (!ready_(image))
        return false;
    return create_picture_box_(image, false);
}

bool composer::create_base_layer() {
    auto image = node->find_child(bcf_name("image"));
    // A base layer may have no `image` at all, but one that is present must be ready.
    if (image && !ready_(image))
        return false;
    return create_picture_box_(image, true);
}

bool composer::create_picture_box_(const jj::xml::layout_pointer& image, bool base_layer) {
    // `image` is null only for a base layer without a picture, which then gets default options.
    const image_options options = image ? read_image_options(image) : image_options{};
    pui::box_attributes attributes = fresh_attributes_();
    // Passing false sizes "self" coordinates from the element's direct `image` child.
    if (!read_box_attributes(attributes, false))
        return false;
    // Without a picture the source gives none (an empty function would
    // fail when the box is drawn).
    pui::image_source source = uiproxy::make_image_source(image ? image->tag.image : nullptr);
    if (base_layer) {
        auto box = pui::make_box<pui::base_layer>(attributes, std::move(source), options.key_color,
                                                  options.repeat, options.aspect_ratio,
                                                  std::string(company_name));
        // The key alpha is not a constructor argument, so it is set on the typed pointer before
        // the box is stored.
        box->key_alpha = options.key_alpha;
        created_box = box;
        return true;
    }
    // Only image boxes get this far, and create_image_box has checked `image`, so it can be
    // dereferenced.
    if (options.repeat) {
        const auto* direction = get_attribute(image->find_child(bcf_name("repeat")), "direction");
        // Has to follow read_box_attributes, which overwrites the style with the element's own
        // attribute and would discard an earlier addition.
        if (direction && !direction->value.empty())
            attributes.style += "repeat_direction:" + direction->value + ";";
    }
    auto box = pui::make_box<pui::image_box>(attributes, std::move(source), options.key_color,
                                             options.repeat, options.aspect_ratio);
    box->key_alpha = options.key_alpha;
    created_box = box;
    return true;
}

bool composer::create_3d_box() {
    auto scene = node->find_child(bcf_name("scene"));
    if (!ready_(scene))
        return false;
    // Yields null when the tag holds no grap::scene, so a ready node alone is not enough to go on.
    const auto* description = scene->tag.scene.get<grap::scene>();
    if (!description)
        return false;
    const image_options options = read_image_options(scene);
    pui::box_attributes attributes = fresh_attributes_();
    if (!read_box_attributes(attributes, false))
        return false;
    // A 3D box is an ordinary image box whose source is made by ui_proxy from the scene
    // description, so colour key, repeat and aspect ratio are passed just as for a picture.
    auto box =
        pui::make_box<pui::image_box>(attributes, ui_proxy.make_scene_source(id, *description),
                                      options.key_color, options.repeat, options.aspect_ratio);
    box->key_alpha = options.key_alpha;
    created_box = box;
    return true;
}

} // namespace bat::bc
