// The description of a 3D scene: what the frames that build a scene hand to
// the UI side, which loads its texture images, renders it off-screen and
// keeps a copy to tell whether a later description changed anything.
// It lives in the window system, with the loader and mapper interfaces, so
// that the UI side needs nothing of the 3D module that implements them.
//
// Plain and copyable. A copy shares the texture pixels of the original
// (they are loaded once and only read); everything else is copied whole.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace grap {

struct scene {
    // One texture: where its image comes from and, once the UI side has
    // loaded it, its pixels.
    struct texture_source {
        // A file path, or an element id when it begins with "#".
        std::string source;
        // width x height x 4 bytes R, G, B, A, rows from the bottom of the
        // image upwards; none until loaded.
        std::shared_ptr<std::vector<std::uint8_t>> pixels;
        unsigned width = 0;
        unsigned height = 0;
    };

    // A parameter or model object. Parameters are read by their text only;
    // model objects are those whose name is "obj" (the text is the path of
    // the OBJ file).
    struct entry {
        entry() = default;
        explicit entry(std::string entry_text) : text(std::move(entry_text)) {}
        entry(std::string entry_name, std::string entry_text)
            : name(std::move(entry_name)), text(std::move(entry_text)) {}

        std::string name;
        std::string text;
    };

    // The book cover's scene is named "book_cover": it is the one scene the
    // renderer draws again on repeated requests.
    std::string name;
    // Two further texts that nothing sets; they only take part in equals.
    std::string first_text;
    std::string second_text;
    std::map<std::string, texture_source> textures;
    // "background", "translation", "rotation", "page_num".
    std::map<std::string, entry> params;
    // Model objects by key ("model").
    std::map<std::string, entry> objects;

    // True when both describe the same scene: same name and texts, the same
    // texture keys with the same sources (pixels and sizes are not
    // compared), and the same params and objects (keys, names and texts).
    static bool equals(const scene& a, const scene& b);
};

inline bool operator==(const scene::entry& a, const scene::entry& b) {
    return a.name == b.name && a.text == b.text;
}
inline bool operator!=(const scene::entry& a, const scene::entry& b) {
    return !(a == b);
}

inline bool scene::equals(const scene& a, const scene& b) {
    if (&a == &b)
        return true;
    if (a.name != b.name || a.first_text != b.first_text || a.second_text != b.second_text)
        return false;
    if (a.textures.size() != b.textures.size())
        return false;
    for (auto i = a.textures.begin(), j = b.textures.begin(); i != a.textures.end(); ++i, ++j) {
        if (i->first != j->first || i->second.source != j->second.source)
            return false;
    }
    return a.params == b.params && a.objects == b.objects;
}

} // namespace grap
