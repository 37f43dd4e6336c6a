// The scene loader of the 3D module: a scene description turned into what
// the renderer draws from (one model per "obj" object, one texture per
// loaded texture, the parsed translation, rotation and background), with
// only the changed parts rebuilt when a new description is loaded.
//
// UI thread only, with the OpenGL context current.
#pragma once

#include "cover3d/gl/obj_model.h"
#include "cover3d/gl/texture.h"
#include "windowing/scene/scene_loader.h"

#include <array>
#include <map>
#include <memory>
#include <string>

namespace grap {

class gl_scene_loader : public scene_loader {
public:
    struct translation {
        std::array<float, 3> values{};
    };
    struct rotation {
        std::array<float, 16> values{}; // column-major
    };
    struct color {
        std::array<float, 4> values{}; // red, green, blue, alpha from 0 to 1
    };

    // A loader that has loaded `description`; errors of the load propagate.
    static std::unique_ptr<scene_loader> create(const std::shared_ptr<scene>& description);

    // Brings the loader up to date with `description`: models when the
    // objects changed, transform and background when the params changed,
    // textures when the texture keys or sources changed. Textures made here
    // take the description's pixels away. Throws std::runtime_error "grap:
    // model not found" when an OBJ file cannot be used; the current scene
    // then stays as it was.
    void load(const std::shared_ptr<scene>& description) override;

    // Each reads its params of `description`; a missing param or a text
    // that does not hold the numbers leaves the previous value.
    void set_transform(const scene& description);
    void set_background(const scene& description);
    // Makes a texture of every texture entry that holds pixels and drops the
    // entry's pixels; an entry without pixels is logged and skipped.
    void set_textures(scene& description);

    std::shared_ptr<scene> current;
    std::map<std::string, std::shared_ptr<obj_model>> models;
    std::map<std::string, std::shared_ptr<tex2d>> textures;
    std::shared_ptr<translation> translation_value;
    std::shared_ptr<rotation> rotation_value;
    std::shared_ptr<color> color_value;
};

} // namespace grap
