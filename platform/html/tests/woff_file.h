// A WOFF 1.0 file of an OpenType/TrueType font, for tests of the fonts books
// carry.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

namespace font_test {

// Reads n bytes at `at`, most significant first, so the bytes 01 02 give 258; n is at most 4, and
// the caller keeps the range inside b.
inline std::uint32_t be(const std::string& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// Appends the low n bytes of v, most significant first; higher bits are dropped.
inline void put_be(std::string& b, std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i)
        b += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The WOFF file of `sfnt`, each table compressed where that makes it
// smaller.
inline std::string woff_of(const std::string& sfnt) {
    const std::uint32_t count = be(sfnt, 4, 2);
    std::string directory, data;
    // The header takes 44 bytes and each directory entry 20, so table offsets are known before the
    // directory is complete: 10 tables put the data at 244.
    const std::size_t data_start = 44 + 20 * static_cast<std::size_t>(count);
    // Size of the font once unpacked: its header and records, then each table padded to 4 bytes
    // (10 counts as 12).
    std::uint32_t total = 12 + 16 * count;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t record = 12 + 16 * static_cast<std::size_t>(i);
        const std::string table = sfnt.substr(be(sfnt, record + 8, 4), be(sfnt, record + 12, 4));
        uLongf size = compressBound(table.size());
        std::string packed(size, '\0');
        compress(reinterpret_cast<Bytef*>(&packed[0]), &size,
                 reinterpret_cast<const Bytef*>(table.data()), table.size());
        // compress() has replaced the capacity in size with the length it wrote.
        packed.resize(size);
        // On a tie the raw table is kept, since equal stored and original lengths mark a table as
        // uncompressed.
        const std::string& stored = packed.size() < table.size() ? packed : table;
        directory += sfnt.substr(record, 4);
        put_be(directory, static_cast<std::uint32_t>(data_start + data.size()), 4);
        put_be(directory, static_cast<std::uint32_t>(stored.size()), 4);
        put_be(directory, static_cast<std::uint32_t>(table.size()), 4);
        put_be(directory, be(sfnt, record + 4, 4), 4);
        data += stored;
        // Padding follows the recorded length, so it isn't counted there, yet the next table
        // starts on a multiple of 4.
        while (data.size() % 4)
            data += '\0';
        total += static_cast<std::uint32_t>((table.size() + 3) / 4 * 4);
    }
    std::string woff = "wOFF";
    woff += sfnt.substr(0, 4);
    put_be(woff, static_cast<std::uint32_t>(data_start + data.size()), 4);
    put_be(woff, count, 2);
    put_be(woff, 0, 2);
    put_be(woff, total, 4);
    // These 24 bytes bring the 20 written so far to the 44 that data_start counts on.
    woff += std::string(24, '\0'); // versions, metadata and private data: none
    return woff + directory + data;
}

} // namespace font_test
