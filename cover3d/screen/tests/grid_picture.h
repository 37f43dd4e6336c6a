#pragma once
// The test's custom front picture: 3 x 3 cells, rows top first, a colour of
// its own in each corner and in the middle, black between them, so that a
// screen shows whether the whole picture is on the front and which way
// round.
#include "platform/image/image.h"

#include <cstdint>
#include <filesystem>

struct grid_picture {
    static constexpr int width = 300, height = 450;
    // The colour of a cell as 0xRRGGBB.
    static std::uint32_t cell(int column, int row) {
        const std::uint32_t colours[3][3] = {{0xDC1E1E, 0x000000, 0x1EC828},
                                             {0x000000, 0xD228D2, 0x000000},
                                             {0x283CDC, 0x000000, 0xE6DC28}};
        return colours[row][column];
    }
    // Saved as PNG at `path`; false when it cannot be.
    static bool save(const std::filesystem::path& path) {
        platform::image::bitmap b;
        if (platform::image::create(width, height, platform::image::pixel_format::argb32, b) !=
            platform::image::status::ok)
            return false;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::uint32_t c = cell(x * 3 / width, y * 3 / height);
                std::uint8_t* p = b.pixel(x, y);
                p[0] = c & 0xFF;
                p[1] = (c >> 8) & 0xFF;
                p[2] = (c >> 16) & 0xFF;
                p[3] = 0xFF;
            }
        return platform::image::save_file(b, path.string(), "image/png") ==
               platform::image::status::ok;
    }
};
