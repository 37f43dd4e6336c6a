// The UI proxy: the one process-wide object through which queue threads
// (frames, layout controls, applets) ask the UI thread for work without
// waiting for it, and the callback relays that bring the UI side's answers
// and events back to the asking thread's own queue.
//
// Every operation comes in two halves. The public half may be called on any
// thread: it binds the UI-side half with copies of its arguments, hands it
// to post_ui_call without waiting and returns. The UI-side half, whose name
// ends in an underscore, runs later on the UI thread and alone touches the
// proxy's state; the only exception is `pending`, the queue of layout
// updates, which is reachable only under its own lock.
//
// While no tool window exists (before start-up, after shutdown) posted
// halves are dropped: no answer arrives.
#pragma once

#include "core/tasks/aqueue.h"
#include "windowing/boxes/box.h"
#include "windowing/boxes/box_events.h"
#include "windowing/boxes/image.h"
#include "windowing/boxes/world_params.h"
#include "windowing/scene/mapper.h"
#include "windowing/scene/scene.h"
#include "windowing/scene/scene_loader.h"
#include "windowing/uiproxy/image_proxy.h"

#include "core/tasks/guarded.h"

#include <boost/function.hpp>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pui {
struct notus_layout;
}

namespace tb {
struct queue_thread;
}

namespace bat {

// Where a picture file comes from, which says where it is decoded. The
// program's own pictures (its built-in skins, the 3D book's model) are
// decoded in the program, bound only in size, so that its window comes
// whatever becomes of the picture helper; every other picture is decoded in
// the helper, within the box it is shown in.
struct image_origin {
    bool own = false;
    // From outside: the largest size the picture is shown at.
    pui::picture_size box;
};

// The origin of a picture read from `source`, the file itself or the
// archive it was taken from: the program's own when `source` lies in the
// program's resource folder (in_resources_folder), else from outside,
// shown within `box`. The one place that tells the two apart.
image_origin image_origin_of(const std::string& source, const pui::picture_size& box);
// The picture of the file `path` of `origin`: pui::load_image for the
// program's own, pui::load_outside_image within the box for one from
// outside (`own`, when given, gets its own size as that tells it). Throws
// as they do.
std::shared_ptr<pui::image> load_picture(const std::string& path, const image_origin& origin,
                                         pui::picture_size* own = nullptr);

struct uiproxy {
    using owner_reference = std::shared_ptr<tb::aqueue::safe_reference>;
    using image_callback = std::function<void(std::shared_ptr<image_proxy>)>;
    // The answer of a file dialog: the chosen path, "" when cancelled.
    using path_callback = boost::function<void(const std::string&)>;
    // {description, pattern}, e.g. {"All (*.*)", "*.*"}.
    using file_filters = std::vector<std::pair<std::string, std::string>>;

    // A layout update waiting for the UI thread: a private deep copy of a
    // frame's root box and its world-to-pixel scale.
    struct pending_update {
        pui::box_variant root;
        pui::scale_function scale;
    };

    // The mouse trap of one open popup: its relayed mouse handler and the
    // popup frame's name. An overlay's trap has no mouse handler but an
    // Escape handler: presses pass it by, Escape closes the overlay while
    // no popup stands above it.
    struct mouse_trap_item {
        pui::mouse_callback callback;
        std::string name;
        std::function<void()> escape;
    };

    // One cached 3D scene, by the element id of its box.
    struct item3d {
        std::shared_ptr<grap::scene> scene; // the description last loaded
        unsigned width = 0;                 // render size in pixels
        unsigned height = 0;
        std::shared_ptr<pui::image> image; // the last rendered picture
        std::shared_ptr<grap::mapper> mapper;
        std::unique_ptr<grap::scene_loader> loader;
    };

    // A registered image of a file: how many shared pointers to its proxy
    // are out, and the proxy. A file is registered by its path: each file
    // is asked for with one origin (a skin's pictures with the skin's, a
    // cover with its snapshot's box), which the first asker's stands for.
    struct image_entry {
        int count = 0;
        image_proxy* proxy = nullptr;
    };

    // ---- Callback relays (any thread; they do not touch the proxy) ----
    //
    // Each wraps an owner's callback so that calling the result posts the
    // callback, with copies of the arguments, to the owner's queue through
    // its safe reference; once that queue is gone the call is dropped.
    static pui::mouse_callback relay_mouse_event(const owner_reference& owner,
                                                 pui::mouse_callback callback);
    static pui::state_callback relay_state_change(const owner_reference& owner,
                                                  pui::state_callback callback);
    static pui::selection_callback relay_selection(const owner_reference& owner,
                                                   pui::selection_callback callback);
    static std::function<void()> relay_call(const owner_reference& owner,
                                            std::function<void()> callback);
    static pui::navigate_callback relay_navigate(const owner_reference& owner,
                                                 pui::navigate_callback callback);
    static pui::extent_callback relay_extent_info(const owner_reference& owner,
                                                  pui::extent_callback callback);
    static pui::pagination_callback relay_pagination_count(const owner_reference& owner,
                                                           pui::pagination_callback callback);
    static std::function<void(const std::string&)>
    relay_string(const owner_reference& owner, std::function<void(const std::string&)> callback);

    uiproxy();
    uiproxy(const uiproxy&) = delete;
    uiproxy& operator=(const uiproxy&) = delete;
    ~uiproxy();

    // ---- Public halves (any thread; each posts its UI-side half) ----

    // Hands a new root box to the UI thread; the proxy works on a deep copy.
    void update_layout(const pui::box_variant& root, const pui::scale_function& scale);
    // Takes the layout down (the exit chain calls it once).
    void delete_layout();
    void set_style_sheet(const std::string& text);
    void post_register_mouse_trap(const mouse_trap_item& item);
    void post_unregister_mouse_trap(const std::string& name);
    // An image proxy for a file, handed to `callback` on the owner's queue
    // (an empty pointer when the file cannot be loaded), decoded as its
    // `origin` says.
    void get_image(const std::string& path, const image_origin& origin,
                   const owner_reference& owner, image_callback callback);
    // An image proxy for the current picture of an element's box; an empty
    // pointer when there is no layout or no picture.
    void get_snapshot(const std::string& id, const owner_reference& owner, image_callback callback);
    // The deleter of every proxy's shared pointer: hands the proxy back to
    // the UI thread of `owner`. Never touches `owner` or the proxy itself.
    static void release_image(uiproxy* owner, image_proxy* proxy);
    void select_image_file(const std::string& owner_element, const std::string& initial_folder,
                           path_callback callback);
    void post_open_file_dialog(const std::string& owner_element, const std::string& initial_folder,
                               const file_filters& filters, path_callback callback);
    void post_save_file_dialog(const std::string& owner_element, const std::string& initial_folder,
                               const file_filters& filters, path_callback callback);
    void minimize();

    // Image sources for image boxes (any thread; they only copy). The
    // image source gives the proxy's picture, unscaled, at any size and
    // keeps it alive after the proxy has been released.
    static pui::image_source make_image_source(const std::shared_ptr<image_proxy>& proxy);
    // Calls render_scene with copies of the id and the scene (UI thread,
    // during the layout passes).
    pui::image_source make_scene_source(const std::string& id, const grap::scene& description);

    // ---- UI-side halves (UI thread only) ----

    void update_layout_();
    void install_root();
    void set_style_sheet_(const std::string& text);
    void register_mouse_trap(const mouse_trap_item& item);
    void unregister_mouse_trap(const std::string& name);
    void on_trapped_mouse(const pui::mouse_event& event);
    // Sends the layout's presses to the newest popup's trap, and Escape to
    // the newest trap (as a press outside a popup).
    void observe_for_traps_();
    void on_trapped_escape();
    void delete_layout_();
    void get_image_(const owner_reference& owner, const image_callback& callback,
                    const std::string& path, const image_origin& origin);
    void get_snapshot_(const owner_reference& owner, const image_callback& callback,
                       const std::string& id);
    void release_image_(image_proxy* proxy);
    void select_image_file_(const std::string& owner_element, const std::string& initial_folder,
                            const path_callback& callback);
    void open_file_(const std::string& owner_element, const std::string& initial_folder,
                    const file_filters& filters, const path_callback& callback);
    void save_file_(const std::string& owner_element, const std::string& initial_folder,
                    const file_filters& filters, const path_callback& callback);
    void minimize_();
    // The picture of a 3D scene at a size; rendered again only when the
    // description or the size changed. Empty on any failure.
    std::shared_ptr<pui::image> render_scene(const std::string& id, const grap::scene& description,
                                             unsigned width, unsigned height);
    // Loads every texture's picture into its pixels; textures whose picture
    // cannot be had are removed. A file that cannot be loaded throws. A
    // picture from outside is decoded within `texture_box`.
    void load_textures(const std::shared_ptr<grap::scene>& description);
    // The largest texture a cover picture from outside is decoded to: the
    // widest cover a book keeps (a wider custom cover is sent reduced to
    // 1200 pixels) and half as tall again, more than the book's face takes
    // on a screen.
    static constexpr pui::picture_size texture_box{1200, 1800};

    // ---- State ----
    std::string style_sheet;
    std::shared_ptr<pui::notus_layout> layout; // empty until the first install
    pui::box_variant root;
    pui::scale_function scale;
    tb::guarded<std::vector<pending_update>> pending; // oldest first
    std::vector<mouse_trap_item> mouse_traps;         // oldest first; the newest is active
    std::map<std::string, std::shared_ptr<item3d>> scenes;
    std::map<std::string, image_entry> images;
    // Set while an installation call is in the UI call queue; cleared when
    // it runs or when it is dropped unrun (a full queue, no tool window), so
    // that the next update posts again instead of waiting forever.
    std::atomic<bool> update_posted{false};

private:
    std::shared_ptr<image_proxy> share_(image_proxy* proxy);
    void render_(item3d& item);
};

// The process's UI proxy.
extern uiproxy ui_proxy;

namespace applet {

// Asks `proxy` for the image of a file of `origin` and waits for the answer
// in a nested wait of `waiting` (the calling thread). True: the answer came
// and is in `out` (empty when the file could not be loaded). False: the
// waiting thread is being stopped; `out` is unchanged.
bool get_image_sync(tb::queue_thread& waiting, std::shared_ptr<image_proxy>& out,
                    const std::string& path, const image_origin& origin, uiproxy& proxy = ui_proxy);

} // namespace applet

} // namespace bat
