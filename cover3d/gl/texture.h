// Textures of the 3D renderer: 2D textures made from RGBA pixels, one per
// texture of a scene, each owning its GL name.
//
// UI thread only, with the OpenGL context current.
#pragma once

#include <cstdint>

namespace grap {

class texture {
public:
    texture() = default;
    texture(const texture&) = delete;
    texture& operator=(const texture&) = delete;
    // Deletes the GL name.
    virtual ~texture();

    virtual void bind() = 0;
    virtual void unbind() = 0;

    unsigned name = 0;
};

class tex2d : public texture {
public:
    // A texture of width x height from width x height x 4 bytes R, G, B, A,
    // rows from the bottom of the image upwards; stored compressed by the
    // driver, with trilinear mipmaps and the driver's highest anisotropy.
    tex2d(unsigned width, unsigned height, const std::uint8_t* rgba);

    void bind() override;
    void unbind() override;

    unsigned width = 0;
    unsigned height = 0;
};

} // namespace grap
