// The layout resolver: before a layout document is composed, gathers what it
// refers to on a thread of its own, so that the owner's queue stays free
// while files come out of skin archives, the download cache or the server.
//
// In order: the shared style sheet "common.css" beside the layout; the
// `include` elements, each replaced by the children of the included file's
// top-level `content` (files included again by merged content are handled
// in further passes); the pictures of the `image` elements; the files of
// the `dep` paths. Every file a layout names is the layout's own cache item
// with the item name replaced by the file name. The pictures of a layout
// whose archive lies in the program's resource folder (a built-in skin) are
// the program's own and decoded in it; those of any other (a downloaded
// skin) come from outside (bat::image_origin_of).
//
// The document is changed only through the owner's `layout_dom_proxy`, on
// the owner's queue; progress and the end are reported through callbacks
// posted to the owner's queue. Missing files are logged at ERROR and left
// unresolved; the boxes that need them are not composed.
//
// Owners hold a resolver through `bat::applet::make`, so that it is
// destroyed on its own thread; letting it go while it works ends the step
// at hand and the later ones at once, and `resolved` is still posted.
#pragma once

#include "core/tasks/applet_base.h"
#include "core/tasks/post_callback.h"
#include "core/tasks/storage_service.h"
#include "core/xml/dom_proxy.h"
#include "core/xml/layout_dom.h"
#include "windowing/uiproxy/uiproxy.h"

#include <map>
#include <memory>
#include <string>

namespace vqm::applet {

struct bcf_resolver : bat::applet::base {
    using callback = bat::post_callback<void()>;

    // Passes of the include step before merged includes are given up: a
    // real skin nests a few levels, only a cycle of includes goes on.
    static constexpr int max_include_passes = 16;
    // The largest a picture of a skin from outside (a downloaded one) is
    // decoded to: a skin's picture is shown at its own size, in a window no
    // larger than a screen. A skin of the program's own is decoded whole.
    static constexpr pui::picture_size skin_picture_box{4096, 4096};

    // Starts the thread `name` (the owner's name and "/resolver") and queues
    // the steps on it. `images` loads the pictures on the UI side.
    bcf_resolver(std::string name, bat::applet::layout_dom_proxy proxy, callback progress,
                 bat::item_path base_item, callback resolved, callback step, callback css_ready,
                 std::shared_ptr<bat::storage> storage, bat::uiproxy& images = bat::ui_proxy);

    // The steps, run in order on the resolver's thread.
    void resolve_dependencies_();
    void resolve_css();
    void resolve_includes();
    void resolve_image_dependencies();
    void resolve_deps();

    std::string css;   // "common.css", read before css_ready is posted
    callback progress; // after every fifth `image` element got its picture
    bat::applet::layout_dom_proxy proxy;
    std::shared_ptr<bat::storage> storage;
    bat::item_path base_item; // the layout file's own item
    callback resolved;        // once, when every step has ended
    callback step;            // before each include, after the include and image steps
    callback css_ready;
    // Included files by local path, each parsed once.
    std::map<std::string, jj::xml::layout_pointer> documents;
    bat::uiproxy& images;

private:
    // The item of the file `name` beside the layout.
    bat::item_path item_(const std::string& name) const;
    // One pass over the include elements; false when the step must end.
    // `nested` is set when merged content brought includes of its own.
    bool include_pass_(bool& nested);
    // The document of an included file: parsed once, null when unreadable.
    jj::xml::layout_pointer included_document_(const std::string& local_path);
};

} // namespace vqm::applet
