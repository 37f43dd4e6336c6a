// A small PNG encoder over zlib for screenshots of the desktop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::win {

// Writes width x height premultiplied BGRA pixels (rows top-down, `stride`
// bytes apart) as an 8-bit RGBA PNG with un-premultiplied colours.
bool write_png_bgra(const std::string& path, int width, int height, int stride,
                    const std::uint8_t* pixels);

} // namespace platform::win
