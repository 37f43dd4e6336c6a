// The primitive of an image box (and of the base layer, which is an image box
// filling the whole layout): turns the picture that the box's source
// delivers into a bitmap of the box's pixel size, cropped to the visible
// part, stretched, fitted keeping its proportions, or tiled, with the box's
// alpha and colour key. The scaled tile and the previous bitmap are kept so
// that a pass that changes nothing, or only enlarges the box, does little.
#pragma once

#include "windowing/boxes/bmp_cache.h"
#include "windowing/boxes/image.h"
#include "windowing/boxes/primitive.h"

#include <memory>
#include <string>

namespace pui {

struct image_primitive : primitive_base {
    image_primitive(notus_layout* layout, const std::string& id);

    // The base update, then `look_changed` when the source now gives another
    // picture object or other flags than the ones drawn last.
    void update(const box_variant& e) override;
    // Pass 1: updates and regenerates `composed` when the look or size
    // changed; a new picture, new flags or a new alpha force a full redraw.
    void prepare();
    // Rebuilds `composed`; `force` ignores the kept tile and previous bitmap.
    void generate_image(bool force);

    std::shared_ptr<pui::image> image; // the picture drawn last (compared by identity)
    std::shared_ptr<bmp_cache> tile;   // the picture at the tile size
    bool repeat = false;
    bool aspect_ratio = false;

protected:
    image_primitive(notus_layout* layout, const std::string& id, bool whole_world);

private:
    // How the tiles of `composed` were laid out; its pixels are reused only
    // by a generation that lays them out the same way.
    struct tiling {
        bool valid = false;
        std::int32_t tile_width = 0;
        std::int32_t tile_height = 0;
        std::int32_t phase_x = 0; // pixels cut away on the left, unreduced
        std::int32_t phase_y = 0; // pixels cut away at the top, unreduced
        std::string direction;
    };
    void generate_tiles_(bool force, std::int32_t iw, std::int32_t ih, const tiling& previous);
    void remember_tiling_(std::int32_t tw, std::int32_t th, std::int32_t cut_x, std::int32_t cut_y,
                          const std::string& direction);
    void generate_single_(std::int32_t iw, std::int32_t ih);

    tiling tiling_;
};

struct base_layer_primitive : image_primitive {
    base_layer_primitive(notus_layout* layout, const std::string& id);
};

} // namespace pui
