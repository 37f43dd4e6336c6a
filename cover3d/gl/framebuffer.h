// The off-screen render target of the renderer: a framebuffer object of the
// picture's size, multisampled where the driver allows it, read back
// through one pixel-pack buffer that stays with it.
//
// UI thread only, with the OpenGL context current.
#pragma once

#include "cover3d/gl/buffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace grap {

// The most samples a framebuffer asks for: 6 at start, lowered for good to
// GL_MAX_SAMPLES whenever a framebuffer finds the driver offers fewer.
extern int max_samples;

// Receives width x height x 4 bytes R, G, B, A, bottom row first. The bytes
// are valid only during the call.
using pixels_callback =
    std::function<void(const std::uint8_t* pixels, unsigned width, unsigned height)>;

class framebuffer {
public:
    // A complete render target of width x height. Throws std::runtime_error
    // when the driver allows no colour attachment ("too many color failed:
    // ...") or the framebuffer is not complete ("The framebuffer is not
    // complete -" and the status name).
    framebuffer(unsigned width, unsigned height);
    ~framebuffer();
    framebuffer(const framebuffer&) = delete;
    framebuffer& operator=(const framebuffer&) = delete;

    // Makes it the draw target, drawing into its colour attachment.
    void bind_for_drawing();
    // Reads what was drawn (resolving the samples first) and calls `done`
    // once with the pixels; not at all when the pack buffer cannot be
    // mapped.
    void read_pixels(const pixels_callback& done);

    // Throws, as the constructor does, when the framebuffer bound to
    // GL_DRAW_FRAMEBUFFER is not complete.
    static void check_complete();
    // The message of an incomplete status: "The framebuffer is not complete
    // -" followed by the status's name (nothing for an unknown status).
    static std::string incomplete_text(unsigned status);

    std::vector<unsigned> framebuffers;
    std::vector<unsigned> depth_renderbuffers;
    std::vector<unsigned> color_renderbuffers;
    unsigned width = 0;
    unsigned height = 0;
    bool multisample = false;
    std::unique_ptr<buffer> pack_buffer; // made by the first read-back
    std::vector<unsigned> resolve_framebuffers;
    std::vector<unsigned> resolve_renderbuffers;

private:
    void make_storage_();
    void release_();
};

} // namespace grap
