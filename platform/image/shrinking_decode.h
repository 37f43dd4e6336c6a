// Decoding a large PNG or JPEG straight into a smaller box, row by row: each
// decoded row is added into the rows of the smaller picture (a box filter,
// in premultiplied colour) and dropped, so the decoding holds the small
// picture, a few rows of the large one and the decoder's own state, never
// the whole large picture. A JPEG is first decoded at the smallest of the
// decoder's own reduced sizes that still covers the box (1/8 to 8/8), and
// its rows are then shrunk the same way to the exact size.
#pragma once

#include "platform/image/image.h"

#include <cstddef>

namespace platform::image {

// Decodes `data` (a PNG or JPEG of `width` x `height` pixels, as its header
// says) at `fit_width` x `fit_height`, which must not be larger than the
// picture. Returns false, with `out` untouched, for a picture this path
// does not decode (another kind, an interlaced PNG, a CMYK JPEG): the
// caller decodes it whole instead. `result` is the outcome when true.
bool decode_shrinking(const void* data, std::size_t size, int fit_width, int fit_height,
                      bitmap& out, status& result);

// The most bytes the last decoding on this thread held at once (picture
// rows, the decoder's own state as far as it is allocated through us);
// for measuring, 0 before any decoding.
std::size_t last_decode_peak_bytes();
// Records a whole decoding's bytes as the last decoding's.
void note_whole_decode_bytes(std::size_t bytes);

} // namespace platform::image
