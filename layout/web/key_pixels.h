// The pixel pass of a page picture: the box's transparency applied to every
// pixel, and pixels of the key colour turned into the key's own alpha, so
// that a page can leave holes through which what lies below shows.
#pragma once

#include "platform/gdi/gdi.h"
#include "windowing/boxes/image.h"

namespace pui {

// With `key` set, a pixel whose blue, green and red bytes equal the key's
// exactly becomes the key colour at `key_alpha` (premultiplied). Every other
// pixel gets the alpha `alpha`: kept with 255, otherwise its colour bytes
// scaled by it. Alphas are taken as trunc(value x 255) and cut to a byte.
// Nothing happens to a bitmap without pixels.
void key_pixels(platform::gdi::bitmap& bitmap, const image::color* key, float key_alpha,
                float alpha);

// Lays the picture over an opaque white canvas: a page shows white wherever
// it paints nothing, as the browser's own canvas does.
void over_white_canvas(platform::gdi::bitmap& bitmap);

} // namespace pui
