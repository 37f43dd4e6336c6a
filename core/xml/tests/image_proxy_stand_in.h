// The UI side's image handle, as the XML tests see it: core only passes it
// around by shared pointer.
#pragma once

namespace bat {
class image_proxy {
public:
    virtual ~image_proxy() = default;
};
} // namespace bat
