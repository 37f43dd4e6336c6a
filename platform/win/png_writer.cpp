/*
 * Turns premultiplied BGRA rows into a PNG held in memory, then writes it out in one go. The
 * pixels become RGBA scanlines, zlib packs them into a single stream, and each part is wrapped as
 * a chunk with its length and checksum. The file is opened only after the encoding has succeeded,
 * so a refused picture or a failed compression leaves an existing file as it was.
 */
#include "platform/win/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace platform::win {
namespace {

// PNG stores its integers with the high byte first, whatever the machine's order.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void chunk(std::vector<std::uint8_t>& out, const char* type,
           const std::vector<std::uint8_t>& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    // The checksum covers the type and the data but not the length, so it starts here, behind the
    // length.
    std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    put32(out, static_cast<std::uint32_t>(crc));
}

} // namespace

bool write_png_bgra(const std::string& path, int width, int height, int stride,
                    const std::uint8_t* pixels) {
    if (width <= 0 || height <= 0 || !pixels)
        return false;
    std::vector<std::uint8_t> raw;
    // Each row takes one filter byte besides its pixels: 2 x 3 pixels need 3 * (2 * 4 + 1) = 27
    // bytes.
    raw.reserve(static_cast<std::size_t>(height) * (width * 4 + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0); // filter: none
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = row + x * 4;
            int a = p[3];
            // Divides by alpha with rounding: 64 at alpha 128 gives (16320 + 64) / 128 = 128. The
            // cap holds a colour larger than its alpha at 255, and alpha 0 gives 0 instead of a
            // division by zero.
            auto un = [a](int c) {
                return a ? static_cast<std::uint8_t>(std::min(255, (c * 255 + a / 2) / a)) : 0;
            };
            raw.push_back(un(p[2]));
            raw.push_back(un(p[1]));
            raw.push_back(un(p[0]));
            raw.push_back(static_cast<std::uint8_t>(a));
        }
    }
    // compress2 takes the buffer's capacity in zlen and leaves the packed size there, to which the
    // buffer is then cut.
    uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> z(zlen);
    if (compress2(z.data(), &zlen, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
        return false;
    z.resize(zlen);

    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    put32(ihdr, static_cast<std::uint32_t>(width));
    put32(ihdr, static_cast<std::uint32_t>(height));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA, deflate, no filter set, no interlace
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!f)
        return false;
    return std::fwrite(out.data(), 1, out.size(), f.get()) == out.size();
}

} // namespace platform::win
