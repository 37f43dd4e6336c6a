// Images of files (shared per path through a counted registry), snapshots
// of composed boxes and the image sources of image boxes.
#include "windowing/uiproxy/uiproxy.h"

#include "core/log/log.h"
#include "core/shell/folders.h"
#include "windowing/app/ui_call_queue.h"
#include "windowing/app/ui_thread.h"
#include "windowing/boxes/layout_update.h"
#include "windowing/boxes/notus_layout.h"

#include <exception>

namespace bat {

std::shared_ptr<image_proxy> uiproxy::share_(image_proxy* proxy) {
    // Each call starts a separate reference count with its own deleter, so one proxy may have
    // several independent groups of pointers. The registry's count is the number of those groups,
    // not of pointer copies: copying a pointer leaves it alone, and the last copy of a group posts
    // one release.
    return std::shared_ptr<image_proxy>(
        proxy, [owner = this](image_proxy* p) { release_image(owner, p); });
}

image_origin image_origin_of(const std::string& source, const pui::picture_size& box) {
    image_origin origin;
    origin.own = in_resources_folder(source);
    // For the program's own pictures the box keeps its default and load_picture never reads it.
    if (!origin.own)
        origin.box = box;
    return origin;
}

std::shared_ptr<pui::image> load_picture(const std::string& path, const image_origin& origin,
                                         pui::picture_size* own) {
    // `own` is passed on only for pictures from outside; otherwise the caller's value stays as it
    // was.
    return origin.own ? pui::load_image(path) : pui::load_outside_image(path, origin.box, own);
}

void uiproxy::get_image(const std::string& path, const image_origin& origin,
                        const owner_reference& owner, image_callback callback) {
    post_ui_call(false, [this, path, origin, owner, callback = std::move(callback)] {
        get_image_(owner, callback, path, origin);
    });
}

void uiproxy::get_snapshot(const std::string& id, const owner_reference& owner,
                           image_callback callback) {
    post_ui_call(false, [this, id, owner, callback = std::move(callback)] {
        get_snapshot_(owner, callback, id);
    });
}

void uiproxy::release_image(uiproxy* owner, image_proxy* proxy) {
    // The last pointer may go on any thread, while the registry belongs to the UI thread, so only
    // the two addresses travel there.
    post_ui_call(false, [owner, proxy] { owner->release_image_(proxy); });
}

namespace {

// Posts the callback with the proxy to the owner's queue; dropped (and the
// proxy released) when that queue is gone.
void answer_(const uiproxy::owner_reference& owner, const uiproxy::image_callback& callback,
             std::shared_ptr<image_proxy> proxy) {
    if (!owner)
        return;
    // The lambda holds the pointer, so the proxy cannot be released before the callback has
    // received it.
    owner->post([callback, proxy = std::move(proxy)] { callback(proxy); });
}

} // namespace

void uiproxy::get_image_(const owner_reference& owner, const image_callback& callback,
                         const std::string& path, const image_origin& origin) {
    assert_ui_thread("bat::uiproxy::get_image_");
    if (!callback)
        return;
    std::shared_ptr<image_proxy> shared;
    auto found = images.find(path);
    if (found != images.end()) {
        // Counted before sharing, so that the new group's release finds its share. The picture is
        // not decoded again, and `origin` is ignored on a hit.
        ++found->second.count;
        shared = share_(found->second.proxy);
    } else {
        std::shared_ptr<pui::image> picture;
        pui::picture_size own;
        try {
            picture = load_picture(path, origin, &own);
        } catch (const std::exception& failure) {
            // The asker still gets an answer, an empty one, so that nobody
            // waits for an image that will never come.
            log_line line(product_prefix);
            line << "bat::uiproxy::get_image_"
                 << ": " << failure.what() << ", " << path;
            line.flush_error();
        }
        if (picture) {
            auto* proxy = new image_proxy(path, std::move(picture));
            // Compares the file's own size with the decoded one: a 3000 x 4000 file that comes
            // back as 1200 x 1600 has 3000 x 4000 recorded in the proxy.
            if (static_cast<unsigned>(own.width) != proxy->width ||
                static_cast<unsigned>(own.height) != proxy->height)
                proxy->own = own;
            // Only a loaded picture is registered, so a failed path is tried again at the next
            // request.
            images[path] = image_entry{1, proxy};
            shared = share_(proxy);
        }
    }
    answer_(owner, callback, std::move(shared));
}

void uiproxy::get_snapshot_(const owner_reference& owner, const image_callback& callback,
                            const std::string& id) {
    assert_ui_thread("bat::uiproxy::get_snapshot_");
    if (!callback)
        return;
    std::shared_ptr<image_proxy> shared;
    if (layout) {
        std::shared_ptr<pui::image> picture = pui::element_image(*layout, id);
        // Snapshots are never registered: each is a proxy of its own.
        if (picture)
            shared = share_(new image_proxy(std::string(), std::move(picture)));
    }
    answer_(owner, callback, std::move(shared));
}

void uiproxy::release_image_(image_proxy* proxy) {
    assert_ui_thread("bat::uiproxy::release_image_");
    if (!proxy)
        return;
    auto found = images.find(proxy->name);
    // The name alone is not enough: the pointer must match too, or an unregistered snapshot could
    // lower the count of another proxy.
    if (found != images.end() && found->second.proxy == proxy) {
        // With two requests for one file the count is 2: the first release leaves 1 and returns,
        // the second reaches 0 and deletes. A request served while a release is still queued has
        // raised the count, so the proxy survives.
        if (--found->second.count > 0)
            return;
        images.erase(found);
    }
    delete proxy;
}

pui::image_source uiproxy::make_image_source(const std::shared_ptr<image_proxy>& proxy) {
    // Takes the picture, not the proxy, so a long-lived image source does not hold up the proxy's
    // release. Without a proxy the source gives an empty pointer.
    std::shared_ptr<pui::image> picture = proxy ? proxy->image : nullptr;
    return [picture](unsigned, unsigned) { return picture; };
}

} // namespace bat
