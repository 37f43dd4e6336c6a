// The primitive of a colour box: a picture of one colour at the box's alpha,
// held as one row that stands for all of its rows.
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
