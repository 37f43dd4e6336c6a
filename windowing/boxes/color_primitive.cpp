#include "windowing/boxes/color_primitive.h"

#include "windowing/boxes/gdi_error.h"

namespace pui {

color_primitive::color_primitive(notus_layout* layout_, const std::string& id_)
    : primitive_base(id_, layout_, false) {}

void color_primitive::prepare() {
    const box_variant e = element();
    update(e);
    if (width == 0 || height == 0) {
        composed.reset();
        return;
    }
    image::color c;
    if (auto* box = std::get_if<ref<color_box>>(&e); box && *box)
        c = (*box)->color;
    if (c != color) {
        color = c;
        changes = look_changed;
    }
    if (!(changes & (look_changed | size_changed)))
        return;
    // One row of the colour stands for the box: a box the size of the window
    // costs a row of pixels, not a window-size bitmap to fill and keep.
    composed = std::make_shared<bmp_cache>(width, height, bmp_cache::alike_rows{});
    const image_status s =
        platform::image::fill(*composed->bitmap, {color.red, color.green, color.blue}, alpha);
    if (s != image_status::ok) {
        const std::string text = draw_error_text_("pui::color_primitive::prepare", s);
        raise_gdi_error_(text, text);
    }
    if (const auto& slot = std::get<rendered_slot>(element_of(e)->attributes.callbacks))
        slot(id);
}

} // namespace pui
