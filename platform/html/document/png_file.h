#pragma once
// PNG files of page drawings, for golden-image tests and the benchmark.
#include "platform/html/document/html_document.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::html {

// A premultiplied BGRA image owned in memory (rows of width * 4 bytes).
struct owned_bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    bitmap_view view() { return bitmap_view{width, height, width * 4, pixels.data()}; }
};

bool write_png(const bitmap_view& bitmap, const std::string& path);
// False when the file cannot be read as a PNG.
bool read_png(const std::string& path, owned_bitmap& out);

} // namespace platform::html
