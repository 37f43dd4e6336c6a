// The renderer behind a mapper: a framebuffer of the picture's size and the
// book drawn into it, read back as pixels.
//
// UI thread only, with the OpenGL context current.
#pragma once

#include "cover3d/gl/book_cover_model.h"
#include "cover3d/gl/framebuffer.h"
#include "cover3d/gl/gl_scene_loader.h"

namespace grap {

// A renderer of one picture size.
class mapper_impl {
public:
    virtual ~mapper_impl() = default;
    // Draws the loader's scene and hands the pixels to `done`.
    virtual void map(const gl_scene_loader& loader, const pixels_callback& done) = 0;
};

// A renderer drawing into its own framebuffer.
class ogmapper : public mapper_impl {
public:
    ogmapper(unsigned w, unsigned h) : width(w), height(h), target(w, h) {}
    ogmapper(const ogmapper&) = delete;
    ogmapper& operator=(const ogmapper&) = delete;

    unsigned width;
    unsigned height;
    framebuffer target;
};

class book_cover_mapper : public ogmapper, public book_cover_model {
public:
    // Throws the framebuffer's and the program's runtime errors.
    book_cover_mapper(unsigned width, unsigned height);

    // Sets this renderer's GL state (the context is shared by every
    // renderer, each of its own size), draws the book and reads it back.
    void map(const gl_scene_loader& loader, const pixels_callback& done) override;

private:
    void set_state_();
};

} // namespace grap
