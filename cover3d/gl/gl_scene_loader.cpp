/*
 * Keeps models, textures and transform values in step with a scene description by comparing it
 * with the copy kept from the last successful load. Models come first because an unreadable one
 * throws, and at that point nothing else has changed. Parameters are parsed into fresh objects
 * that replace the old ones only when complete. Textures come last and take the pixels out of the
 * caller's description.
 */
#include "cover3d/gl/gl_scene_loader.h"

#include "core/log/log.h"

#include <exception>
#include <sstream>

namespace grap {

namespace {

const char* const loader_prefix = "grap";

// The text of the param `key`, or null when the scene has none.
const std::string* param_text(const scene& description, const char* key) {
    auto found = description.params.find(key);
    return found == description.params.end() ? nullptr : &found->second.text;
}

// Reads `count` numbers of type T from `text` into `out`; false, with `out`
// unspecified, when the text does not hold them.
template <class T> bool read_numbers(const std::string& text, T* out, int count) {
    std::istringstream in(text);
    for (int i = 0; i < count; ++i)
        if (!(in >> out[i]))
            return false;
    return true;
}

// Walks both containers in step; the size check above the loop keeps the second iterator from
// running past its end. Pixels are not compared, so new pixels under an unchanged key and source
// do not cause a reload.
bool same_textures(const scene& a, const scene& b) {
    if (a.textures.size() != b.textures.size())
        return false;
    for (auto i = a.textures.begin(), j = b.textures.begin(); i != a.textures.end(); ++i, ++j)
        if (i->first != j->first || i->second.source != j->second.source)
            return false;
    return true;
}

} // namespace

std::unique_ptr<scene_loader> gl_scene_loader::create(const std::shared_ptr<scene>& description) {
    auto loader = std::make_unique<gl_scene_loader>();
    loader->load(description);
    return loader;
}

void gl_scene_loader::load(const std::shared_ptr<scene>& description) {
    scene& wanted = *description;
    if (!current || current->objects != wanted.objects) {
        // Built aside and swapped in whole, so that a model that cannot be
        // read leaves the loader as it was, in step with its current scene.
        std::map<std::string, std::shared_ptr<obj_model>> made;
        for (const auto& [key, object] : wanted.objects)
            if (object.name == "obj")
                made[key] = std::make_shared<obj_model>(object.text);
        models.swap(made);
    }
    if (!current || current->params != wanted.params) {
        set_transform(wanted);
        set_background(wanted);
    }
    if (!current || !same_textures(*current, wanted))
        set_textures(wanted);
    // Copied after set_textures, so the kept scene does not hold on to pixels already handed to
    // textures.
    current = std::make_shared<scene>(wanted);
}

void gl_scene_loader::set_transform(const scene& description) {
    if (const std::string* text = param_text(description, "translation")) {
        auto read = std::make_shared<translation>();
        // A text with too few numbers, such as "1 2", fails here and the half-filled object is
        // dropped, leaving the previous translation in place.
        if (read_numbers(*text, read->values.data(), 3))
            translation_value = read;
    }
    if (const std::string* text = param_text(description, "rotation")) {
        auto read = std::make_shared<rotation>();
        if (read_numbers(*text, read->values.data(), 16))
            rotation_value = read;
    }
}

void gl_scene_loader::set_background(const scene& description) {
    const std::string* text = param_text(description, "background");
    if (!text)
        return;
    std::istringstream in(*text);
    int red = 0, green = 0, blue = 0;
    float alpha = 0.0f;
    if (!(in >> red >> green >> blue >> alpha))
        return;
    // Only the three colours are scaled; alpha is already given from 0 to 1. "255 128 0 1" becomes
    // about 1, 0.502, 0 and 1.
    const float scale = 0.003921569f; // 1 / 255
    auto read = std::make_shared<color>();
    read->values = {float(red) * scale, float(green) * scale, float(blue) * scale, alpha};
    color_value = read;
}

void gl_scene_loader::set_textures(scene& description) {
    textures.clear();
    try {
        for (auto& [key, entry] : description.textures) {
            if (!entry.pixels) {
                log_error_line("grap::scene_loader::set_textures: no data", loader_prefix);
                continue;
            }
            // The texture is built from a bare pointer, so the length is checked first: 2 x 3
            // pixels must be 24 bytes.
            if (entry.pixels->size() != std::size_t(entry.width) * entry.height * 4)
                throw std::runtime_error("texture " + key + " does not hold its size's pixels");
            textures[key] =
                std::make_shared<tex2d>(entry.width, entry.height, entry.pixels->data());
            entry.pixels.reset();
        }
    } catch (const std::exception& failure) {
        log_error_line(std::string("grap::scene_loader::set_textures: ") + failure.what(),
                       loader_prefix);
    }
}

} // namespace grap
