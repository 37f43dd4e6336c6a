#pragma once
// Pictures decoded ahead: a page that is going to be shown hands the bytes
// of its pictures, as its layout reads their sizes, to a thread that
// decodes them, so that drawing the page finds them decoded instead of
// decoding them itself (a large JPEG takes a good part of a second).
// Drawing a picture whose decoding has not ended waits for it. The bytes
// are read by the page as before (its file rules apply); only the decoding
// moves, and it decodes exactly as decode_image does (with its pixel bound),
// at the size the page's layout draws the picture.
//
// The decoding thread starts with the first picture and is one of the
// threads that work for pages ahead: without those (page_threads() is 0)
// nothing is decoded ahead and pictures are decoded where they are drawn.
#include <cairo.h>

#include <functional>
#include <memory>
#include <string>

namespace platform::pictures {
class picture_budget;
}

namespace platform::html {

struct picture_job;

// Queues the decoding of `bytes` within the box `fit_width` x `fit_height`
// (device pixels; 0: the picture's own size) as decode_image does it (any
// thread); null when nothing is decoded ahead. A job that nobody holds any
// more is dropped undecoded.
// The decoding spends the page's `budget` (none: only the limit of one
// picture holds).
std::shared_ptr<picture_job>
decode_picture_ahead(std::string bytes, int fit_width = 0, int fit_height = 0,
                     std::shared_ptr<pictures::picture_budget> budget = nullptr);

// The decoded picture, waiting for the decoding when it has not ended; null
// when the bytes are no picture. The caller owns the surface. A job gives
// its picture once; later calls return null.
// `later`, when given, is set as decode_image sets it.
cairo_surface_t* take_decoded_picture(picture_job& job, bool* later = nullptr);

// Called on the decoding thread after each picture is decoded, with the
// size it was decoded at (0 x 0 when it is no picture) (tests).
void set_picture_decode_hook(std::function<void(int width, int height)> hook);

// Ends the decoding thread once its running picture is done; queued jobs
// are decoded where they are drawn. Starts again with the next picture
// when pages are prepared ahead.
void stop_decoding_pictures();

} // namespace platform::html
