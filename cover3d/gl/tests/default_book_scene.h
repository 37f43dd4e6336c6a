// The scene the book cover frame builds for a book with the default covers:
// the committed model and its three pictures (the back board showing the
// front board's), 135 pages, the book 4.2 units before the camera, a grey
// transparent background and the given rotation. Shared by the rendering
// tests and the cover benchmark.
#pragma once

#include "windowing/scene/scene.h"

#include <filesystem>
#include <string>

namespace gl_test {

// `resources` is the folder of book_cover.obj and its pictures.
inline grap::scene default_book_scene(const std::filesystem::path& resources,
                                      const std::string& rotation) {
    grap::scene s;
    s.name = "book_cover";
    s.objects["model"] = grap::scene::entry("obj", (resources / "book_cover.obj").string());
    s.textures["tex_front"].source = (resources / "tex_front.jpg").string();
    s.textures["tex_back"].source = (resources / "tex_front.jpg").string();
    s.textures["tex_side"].source = (resources / "tex_side.jpg").string();
    s.textures["tex_binding"].source = (resources / "tex_binding.jpg").string();
    s.params["page_num"] = grap::scene::entry("135");
    s.params["translation"] = grap::scene::entry("0 0 -4.2");
    s.params["rotation"] = grap::scene::entry(rotation);
    s.params["background"] = grap::scene::entry("100 100 100 0.0");
    return s;
}

} // namespace gl_test
