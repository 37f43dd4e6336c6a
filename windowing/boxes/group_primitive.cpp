#include "windowing/boxes/group_primitive.h"

#include "windowing/boxes/composition.h"
#include "windowing/boxes/gdi_error.h"
#include "windowing/boxes/image.h"
#include "windowing/boxes/mem_dc.h"
#include "windowing/boxes/notus_layout.h"

#include "core/log/log.h"
#include "platform/html/common/work_times.h"

#include <sstream>

namespace gdi = platform::gdi;

namespace pui {

std::shared_ptr<bmp_cache> blank_bitmap;

namespace {

const char* const compose_name = "pui::group_primitive::compose";

// Room to grow, so that a group growing a little reuses the blank bitmap.
constexpr std::int32_t blank_margin = 100;

void ensure_blank_(const bmp_cache& composed) {
    if (blank_bitmap && blank_bitmap->width >= composed.width &&
        blank_bitmap->height >= composed.height)
        return;
    const std::int32_t w = composed.width + blank_margin;
    const std::int32_t h = composed.height + blank_margin;
    auto blank = std::make_shared<bmp_cache>(w, h);
    auto picture =
        make_color_image({0, 0, 0}, static_cast<unsigned>(w), static_cast<unsigned>(h), 0.0f);
    {
        // A new bitmap is transparent already, so a failed draw loses
        // nothing; it is logged and the composition goes on.
        mem_dc dc(blank->bitmap);
        const image_status s =
            draw_image(*picture, nullptr, dc.hdc, {0, 0, w, h}, 0.0f, {0, 0, w, h});
        if (s != image_status::ok)
            log_error_line(draw_error_text_(compose_name, s), "pui");
    }
    blank_bitmap = std::move(blank);
}

} // namespace

group_primitive::group_primitive(notus_layout* layout_, const std::string& id_)
    : primitive_base(id_, layout_, false) {}

void group_primitive::prepare() {
    const box_variant e = element();
    const ref<group_box>& box = std::get<ref<group_box>>(e);
    update(e);
    if (box->virtual_group)
        return;
    if (recompose) {
        compose();
        recompose = false;
        changes = look_changed;
        return;
    }
    if (changes & (look_changed | size_changed)) {
        compose();
        return;
    }
    const auto& views = layout->views;
    for (const auto& child : box->children) {
        auto found = views.find(child.id);
        if (found == views.end() || notus_layout::entry_window(found->second))
            continue;
        if (entry_needs_recompose(found->second)) {
            compose();
            if (const auto& slot = std::get<rendered_slot>(box->attributes.callbacks))
                slot(id);
            return;
        }
    }
}

bool group_primitive::is_virtual() const {
    const box_variant e = element();
    const auto* box = std::get_if<ref<group_box>>(&e);
    return box && *box && (*box)->virtual_group;
}

void group_primitive::compose() {
    const platform::html::work_timer timed(platform::html::work_kind::compose);
    if (width == 0 || height == 0 || (!visible && !std::get<rendered_slot>(callbacks))) {
        composed.reset();
        spare.reset();
        return;
    }
    const box_variant e = element();
    auto* boxp = std::get_if<ref<group_box>>(&e);
    if (!boxp || !*boxp)
        return;
    const group_box& box = **boxp;
    if (box.virtual_group)
        return;
    if (box.children.empty()) {
        composed.reset();
        spare.reset();
        return;
    }
    const auto& views = layout->views;
    bool any = false;
    for (const auto& child : box.children) {
        auto found = views.find(child.id);
        if (found != views.end() && entry_contributes(found->second)) {
            any = true;
            break;
        }
    }
    if (!any) {
        if (composed) {
            changes |= look_changed;
            composed.reset();
            spare.reset();
        }
        return;
    }

    // A bitmap that nothing else holds (a layered window showing it holds
    // it) is drawn again in place when it is larger (only its top-left
    // width x height is read) or of the same size; a smaller or shared one
    // is replaced, by the spare when that one is free and fits.
    const auto sized = [this](const std::shared_ptr<bmp_cache>& b) {
        return b && ((b->width > width && b->height > height) ||
                     (b->width == width && b->height == height));
    };
    const auto fits = [&](const std::shared_ptr<bmp_cache>& b) {
        return sized(b) && b.use_count() == 1;
    };
    if (!fits(composed)) {
        std::shared_ptr<bmp_cache> before = std::move(composed);
        if (fits(spare))
            composed = std::move(spare);
        else
            composed = std::make_shared<bmp_cache>(width, height);
        spare.reset();
        if (sized(before))
            spare = std::move(before);
    }
    ensure_blank_(*composed);
    {
        // A failed clearing copy leaves the old pixels; it is logged and the
        // blending goes on.
        mem_dc blank(blank_bitmap->bitmap);
        mem_dc dc(composed->bitmap);
        if (!gdi::bit_blt(dc.hdc, 0, 0, composed->width, composed->height, blank.hdc, 0, 0,
                          gdi::srccopy)) {
            std::ostringstream text;
            text << compose_name << " BitBlt error err=" << gdi::get_last_error()
                 << " bc.w=" << composed->width << " bc.h=" << composed->height;
            log_error_line(text.str(), "pui");
        }
    }
    for (const auto& child : box.children) {
        auto found = views.find(child.id);
        if (found != views.end())
            blend_entry(*this, found->second);
    }
    composed->redrawn(); // a kept bitmap holds a new picture
    changes |= look_changed;
}

} // namespace pui
