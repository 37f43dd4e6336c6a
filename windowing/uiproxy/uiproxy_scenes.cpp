// Pictures of 3D scenes: the scene renderer with its cache by element id,
// which renders again only when a scene's description or size changed.
#include "windowing/uiproxy/uiproxy.h"

#include "core/log/log.h"
#include "windowing/app/tool_window.h"
#include "windowing/boxes/layout_update.h"
#include "windowing/boxes/notus_layout.h"

#include <exception>
#include <vector>

namespace bat {

pui::image_source uiproxy::make_scene_source(const std::string& id,
                                             const grap::scene& description) {
    return [this, id, description](unsigned width, unsigned height) {
        return render_scene(id, description, width, height);
    };
}

void uiproxy::load_textures(const std::shared_ptr<grap::scene>& description) {
    std::vector<std::string> missing;
    for (auto& [key, texture] : description->textures) {
        std::shared_ptr<pui::image> picture;
        if (!texture.source.empty() && texture.source[0] == '#') {
            if (layout)
                picture = pui::element_image(*layout, texture.source);
        } else {
            // The 3D book's own textures come with the program; a cover is
            // decoded at no more than a texture's size.
            picture = load_picture(texture.source, image_origin_of(texture.source, texture_box));
        }
        if (picture) {
            auto pixels = std::make_shared<std::vector<std::uint8_t>>();
            picture->pixels(*pixels);
            texture.pixels = std::move(pixels);
            texture.width = picture->width();
            texture.height = picture->height();
        } else {
            texture.pixels.reset();
            log_line line(product_prefix);
            line << "bat::uiproxy::load_textures"
                 << ":ERROR, unable to load the image, " << texture.source;
            line.flush_debug();
            missing.push_back(key);
        }
    }
    for (const std::string& key : missing)
        description->textures.erase(key);
}

namespace {

// The textures of `loaded` can stand in for those of `wanted`: the same keys
// with the same sources, and every one of them loaded or taken from the
// layout.
bool textures_reusable(const grap::scene& loaded, const grap::scene& wanted) {
    if (loaded.textures.size() != wanted.textures.size())
        return false;
    for (const auto& [key, texture] : loaded.textures) {
        auto other = wanted.textures.find(key);
        if (other == wanted.textures.end() || other->second.source != texture.source)
            return false;
        bool from_layout = !texture.source.empty() && texture.source[0] == '#';
        if (!texture.pixels && !from_layout)
            return false;
    }
    return true;
}

} // namespace

void uiproxy::render_(item3d& item) {
    item.mapper->map(*item.loader,
                     [&item](const std::vector<std::uint8_t>& pixels, unsigned w, unsigned h) {
                         item.image = pui::make_pixel_image(pixels, w, h);
                     });
}

std::shared_ptr<pui::image> uiproxy::render_scene(const std::string& id,
                                                  const grap::scene& description, unsigned width,
                                                  unsigned height) {
    if (width == 0 || height == 0)
        return nullptr;
    // The program's OpenGL context is the tool window's scene surface,
    // made (and current on this thread) on the first scene; the start-up
    // check kept none. Without a tool window (a test's own context) there
    // is nothing to make. Without a surface no GL call is made: its entry
    // points may not even be loaded, and the scene shows no picture.
    if (tool_window_view* tool = tool_view.load())
        if (!tool->strategy<0>().scene_surface())
            return nullptr;
    try {
        auto found = scenes.find(id);
        if (found == scenes.end()) {
            auto copy = std::make_shared<grap::scene>(description);
            load_textures(copy);
            auto item = std::make_shared<item3d>();
            item->scene = copy;
            item->width = width;
            item->height = height;
            item->loader = grap::scene_loader::create(copy);
            item->mapper = grap::mapper::make(width, height);
            render_(*item);
            scenes[id] = item;
            return item->image;
        }
        item3d& item = *found->second;
        bool equal = grap::scene::equals(description, *item.scene);
        bool same_size = item.width == width && item.height == height;
        // A mapper that failed to be made last time is made again now.
        if (equal && same_size && item.mapper)
            return item.image;
        if (!same_size || !item.mapper) {
            item.width = width;
            item.height = height;
            item.mapper.reset();
            item.mapper = grap::mapper::make(width, height);
        }
        if (!equal) {
            auto copy = std::make_shared<grap::scene>(description);
            if (textures_reusable(*item.scene, *copy))
                copy->textures = item.scene->textures;
            else
                load_textures(copy);
            item.loader->load(copy);
            item.scene = copy;
        }
        render_(item);
        return item.image;
    } catch (const std::exception& failure) {
        log_line line(product_prefix);
        line << "ERROR: " << failure.what();
        line.flush_debug();
        return nullptr;
    }
}

} // namespace bat
