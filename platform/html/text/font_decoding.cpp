#include "platform/html/text/font_decoding.h"

#include "platform/shell/percent_coding.h"

#include <glib.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace platform::html {
namespace {

// Big-endian, as both font formats store numbers: the bytes 01 02 give 258. Nothing is checked
// here, so the caller must know that `at` + `bytes` lies inside the string.
std::uint32_t read_be_(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

void write_be_(std::string& b, std::size_t at, std::uint32_t v, int bytes) {
    // Filled from the last byte back, so that the low bits land last; bits beyond `bytes` are
    // dropped.
    for (int i = bytes - 1; i >= 0; --i) {
        b[at + static_cast<std::size_t>(i)] = static_cast<char>(v & 0xFF);
        v >>= 8;
    }
}

// The 20-byte key of the IDPF algorithm: SHA-1 of the identifier without
// its blanks (space, tab, CR, LF).
std::vector<unsigned char> idpf_key_(const std::string& identifier) {
    std::string id;
    for (char c : identifier)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            id += c;
    std::vector<unsigned char> key(20);
    GChecksum* sha1 = g_checksum_new(G_CHECKSUM_SHA1);
    g_checksum_update(sha1, reinterpret_cast<const guchar*>(id.data()),
                      static_cast<gssize>(id.size()));
    // GLib takes the room in the buffer here and gives back the digest's length, 20 for SHA-1.
    gsize length = key.size();
    g_checksum_get_digest(sha1, key.data(), &length);
    g_checksum_free(sha1);
    return key;
}

// The 16-byte key of Adobe's algorithm: the identifier's UUID as bytes
// (its hex digits, "urn:uuid:", dashes and colons left out).
std::vector<unsigned char> adobe_key_(const std::string& identifier) {
    std::string id = identifier;
    const std::string urn = "urn:uuid:";
    // The prefix goes first, because its letters are not hex digits and would make the loop below
    // refuse the identifier.
    if (id.compare(0, urn.size(), urn) == 0)
        id.erase(0, urn.size());
    std::string digits;
    for (char c : id) {
        if (c == '-' || c == ':' || c == ' ')
            continue;
        if (platform::shell::hex_digit_value(c) < 0)
            return {};
        digits += c;
    }
    if (digits.size() != 32)
        return {};
    std::vector<unsigned char> key(16);
    for (std::size_t i = 0; i < 16; ++i)
        key[i] = static_cast<unsigned char>(platform::shell::hex_digit_value(digits[2 * i]) * 16 +
                                            platform::shell::hex_digit_value(digits[2 * i + 1]));
    return key;
}

} // namespace

font_obfuscation obfuscation_of_algorithm(const std::string& algorithm) {
    if (algorithm == "http://www.idpf.org/2008/embedding")
        return font_obfuscation::idpf;
    if (algorithm == "http://ns.adobe.com/pdf/enc#RC")
        return font_obfuscation::adobe;
    return font_obfuscation::none;
}

bool deobfuscate_font(std::string& bytes, font_obfuscation how, const std::string& identifier) {
    if (how == font_obfuscation::none)
        return true;
    // Only the Adobe key can come back empty; the SHA-1 of the other always fills 20 bytes.
    const std::vector<unsigned char> key =
        how == font_obfuscation::idpf ? idpf_key_(identifier) : adobe_key_(identifier);
    if (key.empty())
        return false;
    // A font shorter than the mixed stretch is mixed to its end: 600 bytes give a count of 600.
    const std::size_t count =
        std::min<std::size_t>(bytes.size(), how == font_obfuscation::idpf ? 1040 : 1024);
    // XOR is its own inverse, so a second call with the same key would mix the bytes again. The
    // key repeats: with 20 bytes, byte 20 meets key[0].
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) ^ key[i % key.size()]);
    return true;
}

bool is_sfnt(const std::string& b) {
    if (b.size() < 12)
        return false;
    // The length 4 is given because the first signature starts with a zero byte, which would
    // otherwise end the string at once.
    return b.compare(0, 4, std::string("\0\1\0\0", 4)) == 0 || b.compare(0, 4, "OTTO") == 0 ||
           b.compare(0, 4, "true") == 0 || b.compare(0, 4, "ttcf") == 0;
}

bool is_woff(const std::string& b) {
    return b.size() >= 44 && b.compare(0, 4, "wOFF") == 0;
}

bool woff_to_sfnt(const std::string& woff, std::string& sfnt) {
    // Header: signature, flavor, length, numTables, reserved, totalSfntSize, ...
    if (!is_woff(woff) || read_be_(woff, 8, 4) != woff.size())
        return false;
    const std::uint32_t tables = read_be_(woff, 12, 2);
    const std::uint32_t total = read_be_(woff, 16, 4);
    // Checked before the loop, which reads a 20-byte entry for each table after the 44-byte
    // header.
    if (tables == 0 || woff.size() < 44 + 20 * static_cast<std::size_t>(tables))
        return false;
    // The rebuilt file: offset table, one record per table, the tables
    // each padded to four bytes. It may not exceed the size the header
    // gives (so that a small file cannot claim a huge font).
    const std::size_t directory = 12 + 16 * static_cast<std::size_t>(tables);
    if (total < directory || total > 64u * 1024 * 1024)
        return false;
    std::string out(directory, '\0');
    write_be_(out, 0, read_be_(woff, 4, 4), 4); // the wrapped font's own version tag
    write_be_(out, 4, tables, 2);
    std::uint32_t power = 1, log2 = 0;
    while (power * 2 <= tables) {
        power *= 2;
        ++log2;
    }
    // The directory's binary search fields: 10 tables give power 8 and log2 3, so 128, 3 and 32
    // are written.
    write_be_(out, 6, power * 16, 2);
    write_be_(out, 8, log2, 2);
    write_be_(out, 10, tables * 16 - power * 16, 2);
    for (std::uint32_t i = 0; i < tables; ++i) {
        const std::size_t entry = 44 + 20 * static_cast<std::size_t>(i);
        const std::uint32_t offset = read_be_(woff, entry + 4, 4);
        const std::uint32_t compressed = read_be_(woff, entry + 8, 4);
        const std::uint32_t original = read_be_(woff, entry + 12, 4);
        // Summed in 64 bits, since an offset of 0xFFFFFFF0 plus 0x20 would wrap to 0x10 in 32 bits
        // and pass.
        if (static_cast<std::uint64_t>(offset) + compressed > woff.size() ||
            compressed > original || out.size() + original > total)
            return false;
        const std::size_t at = out.size();
        // Equal lengths mark a table stored as it is, without zlib.
        if (compressed == original) {
            out.append(woff, offset, compressed);
        } else {
            out.resize(at + original);
            // Goes in as the room available and comes back as the bytes inflated, so a table that
            // inflates short is caught too.
            uLongf made = original;
            if (uncompress(reinterpret_cast<Bytef*>(&out[at]), &made,
                           reinterpret_cast<const Bytef*>(woff.data() + offset),
                           compressed) != Z_OK ||
                made != original)
                return false;
        }
        const std::size_t record = 12 + 16 * static_cast<std::size_t>(i);
        out.replace(record, 4, woff, entry, 4);                       // tag
        write_be_(out, record + 4, read_be_(woff, entry + 16, 4), 4); // checksum
        write_be_(out, record + 8, static_cast<std::uint32_t>(at), 4);
        write_be_(out, record + 12, original, 4);
        // The next table must start on a multiple of four: after 45 bytes three zeros follow. The
        // record keeps the length without them.
        while (out.size() % 4)
            out += '\0';
    }
    // Handed over only here, so a failed call leaves `sfnt` as it was.
    sfnt = std::move(out);
    return true;
}

} // namespace platform::html
