// The primitive of a colour box: a bitmap of one colour at the box's alpha.
#pragma once

#include "windowing/boxes/bmp_cache.h"
#include "windowing/boxes/image.h"
#include "windowing/boxes/primitive.h"

#include <memory>

namespace pui {

struct color_primitive : primitive_base {
    color_primitive(notus_layout* layout, const std::string& id);

    // Pass 1: updates, then redraws `composed` when the look or size changed.
    void prepare();

    image::color color; // 0, 0, 0 until the first preparation
};

} // namespace pui
