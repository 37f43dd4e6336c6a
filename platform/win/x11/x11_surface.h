// The picture of one of our layered top-level X windows. A window and the
// layered windows it owns make one X window: the manager sees one
// application window that moves, stacks and minimises as a whole, and the
// owned windows are composed into its picture in their z-order, so that
// they blend with what lies below them inside the application whether or
// not a compositing manager runs. The picture covers the rectangle around
// every part that is shown. No X call here: the back end puts the pixels
// and the masks on the server.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win/desktop.h"

namespace platform::win::x11 {

// Pixels at least this opaque belong to the window when no compositing
// manager blends its edges with what lies below: the rest is cut away.
constexpr int opaque_enough = 128;

class surface {
public:
    // The screen rectangle the X window covers (empty before anything shows).
    rect area() const { return area_; }
    // The layers to show, bottom first; the area becomes the rectangle
    // around them (kept when there are none). True when it changed, and then
    // the whole picture is composed again.
    bool set_layers(std::vector<const window_record*> layers);
    // The area moved as a whole (the window manager moved the window).
    void shift(int dx, int dy);
    // Something changed inside `screen` (screen coordinates).
    void damage(rect screen);
    void damage_all();
    bool damaged() const { return damage_.width() > 0 && damage_.height() > 0; }
    // Composes the damaged part again; returns it in window coordinates.
    rect compose();

    int width() const { return area_.width(); }
    int height() const { return area_.height(); }
    // Premultiplied BGRA, width() x height(), rows top-down.
    const std::vector<std::uint8_t>& pixels() const { return bgra_; }
    // The pixels for the X server in `region`: premultiplied as they are for
    // a compositing manager; without one, the colour of every pixel that is
    // opaque enough, at full opacity (partly transparent edges neither turn
    // dark nor black), and transparent black elsewhere. `out` is where the
    // region's first pixel goes, `stride` the bytes from one row to the next.
    void convert(rect region, bool compositing, std::uint8_t* out, int stride) const;
    // Which pixels are the window's: what the X server shows (the bounding
    // mask: every pixel not fully transparent under a compositing manager,
    // without one those of alpha opaque_enough and more; a window manager
    // shapes its frame after it, so that the mouse goes through the rest),
    // and where the mouse belongs to the window (a pixel of a layer the
    // mouse does not pass through, inside the bounding mask). As rectangles.
    std::vector<rect> bounding_rects(bool compositing) const;
    std::vector<rect> input_rects(bool compositing) const;

private:
    rect area_;
    rect damage_;
    std::vector<const window_record*> layers_;
    std::vector<std::uint8_t> bgra_;
    std::vector<std::uint8_t> input_; // per pixel: the most opaque alpha that takes the mouse
};

// Rectangles covering the pixels of a width x height mask that `in` accepts
// (given x and y), rows of equal runs merged.
template <class In> std::vector<rect> mask_rects(int width, int height, In in) {
    std::vector<rect> out;
    std::vector<std::pair<int, int>> prev;
    std::size_t prev_start = 0;
    for (int y = 0; y < height; ++y) {
        std::vector<std::pair<int, int>> runs;
        for (int x = 0; x < width;) {
            if (!in(x, y)) {
                ++x;
                continue;
            }
            int s = x;
            while (x < width && in(x, y))
                ++x;
            runs.emplace_back(s, x);
        }
        if (y > 0 && runs == prev) {
            for (std::size_t i = prev_start; i < out.size(); ++i)
                ++out[i].bottom;
            continue;
        }
        prev_start = out.size();
        for (auto& [s, e] : runs)
            out.push_back(rect{s, y, e, y + 1});
        prev = std::move(runs);
    }
    return out;
}

} // namespace platform::win::x11
