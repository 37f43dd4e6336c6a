// A handle to an image that lives on the UI side. Queue threads hold it
// through a shared pointer whose deleter hands the proxy back to the UI
// thread (bat::uiproxy::release_image); nobody deletes a proxy directly.
#pragma once

#include "windowing/boxes/image.h"

#include <memory>
#include <string>

namespace bat {

class image_proxy {
public:
    image_proxy() = default;
    image_proxy(std::string proxy_name, std::shared_ptr<pui::image> picture);
    image_proxy(const image_proxy&) = delete;
    image_proxy& operator=(const image_proxy&) = delete;
    virtual ~image_proxy();

    std::string name;                  // the file path; empty for a snapshot
    std::shared_ptr<pui::image> image; // the picture
    unsigned width = 0;                // pixels, taken from the image when made
    unsigned height = 0;
    // The picture's own size, when it is known and the image was decoded
    // smaller (a picture from outside, within the box it is shown in);
    // 0 x 0 otherwise.
    pui::picture_size own;
};

} // namespace bat
