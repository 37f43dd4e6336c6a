#include "windowing/uiproxy/uiproxy.h"

#include "core/log/log.h"
#include "core/tasks/post_callback.h"
#include "windowing/uiproxy/notus_layout_windows.h"

namespace bat {

uiproxy ui_proxy;

image_proxy::image_proxy(std::string proxy_name, std::shared_ptr<pui::image> picture)
    : name(std::move(proxy_name)), image(std::move(picture)) {
    if (image) {
        width = image->width();
        height = image->height();
    }
}

image_proxy::~image_proxy() = default;

pui::mouse_callback uiproxy::relay_mouse_event(const owner_reference& owner,
                                               pui::mouse_callback callback) {
    return post_callback<void(const pui::mouse_event&)>(owner, std::move(callback));
}

pui::state_callback uiproxy::relay_state_change(const owner_reference& owner,
                                                pui::state_callback callback) {
    return post_callback<void(const pui::state_change&)>(owner, std::move(callback));
}

pui::selection_callback uiproxy::relay_selection(const owner_reference& owner,
                                                 pui::selection_callback callback) {
    return post_callback<void(const pui::selection&)>(owner, std::move(callback));
}

std::function<void()> uiproxy::relay_call(const owner_reference& owner,
                                          std::function<void()> callback) {
    // Nothing to copy: the owner's callback itself is posted.
    return [owner, callback = std::move(callback)] {
        if (owner && callback)
            owner->post(callback);
    };
}

pui::navigate_callback uiproxy::relay_navigate(const owner_reference& owner,
                                               pui::navigate_callback callback) {
    return post_callback<void(const std::string&, const std::map<std::string, std::string>&)>(
        owner, std::move(callback));
}

pui::extent_callback uiproxy::relay_extent_info(const owner_reference& owner,
                                                pui::extent_callback callback) {
    return post_callback<void(const pui::extent_info&)>(owner, std::move(callback));
}

pui::pagination_callback uiproxy::relay_pagination_count(const owner_reference& owner,
                                                         pui::pagination_callback callback) {
    return post_callback<void(const pui::pagination_count&)>(owner, std::move(callback));
}

std::function<void(const std::string&)>
uiproxy::relay_string(const owner_reference& owner,
                      std::function<void(const std::string&)> callback) {
    return post_callback<void(const std::string&)>(owner, std::move(callback));
}

// The dialogs and the minimising run by the proxy look up the layout's
// windows through this registration.
uiproxy::uiproxy() {
    register_layout_windows(std::make_shared<notus_layout_windows>());
}

uiproxy::~uiproxy() {
    {
        log_line line(product_prefix);
        line << "bat::uiproxy::~uiproxy";
        line.flush_info();
    }
    if (!images.empty()) {
        log_line line(product_prefix);
        line << "bat::uiproxy::~uiproxy"
             << ": " << images.size() << " images still registered";
        line.flush_error();
    }
    // Images still registered now have holders that outlived the UI; their
    // pictures must not outlive the image library, so they go here. Late
    // releases only post (and are dropped), they never touch the proxy.
    for (auto& entry : images)
        delete entry.second.proxy;
    images.clear();
}

} // namespace bat
