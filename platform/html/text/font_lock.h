#pragma once
// The one lock every thread takes around the calls that make cairo open a
// FreeType face or load a glyph from one.
//
// cairo keeps one record per font file for the whole process, whatever the
// font map, and at most ten FreeType faces open among them: to open another
// it closes one it judges unused, without taking that face's own lock, so
// it can close a face another thread is loading a glyph from (the glyph's
// metrics are then read from a freed face). A font map of each thread does
// not help. So laying text out and measuring it, shaping it in pango's
// fonts, reading font metrics, drawing text and drawing SVG pictures (whose
// text librsvg sets with pango), also those the image loader decodes
// (platform::image::load_file and load_memory), take this lock, on every
// thread.
//
// Held only around such library calls, never while calling back into our
// own code; it is not recursive (a debug build stops a thread that takes it
// twice rather than letting it wait on itself).
#include <mutex>

namespace platform::html {

class font_lock {
public:
    font_lock();
    ~font_lock();
    font_lock(const font_lock&) = delete;
    font_lock& operator=(const font_lock&) = delete;

private:
    std::lock_guard<std::mutex> hold_;
};

} // namespace platform::html
