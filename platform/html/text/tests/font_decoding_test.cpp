// Fonts as books carry them: obfuscated by the IDPF's and Adobe's
// algorithms, and wrapped as WOFF, made plain again.
#include "platform/html/tests/woff_file.h"
#include "platform/html/text/font_decoding.h"

#include "tests/fixtures/read_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

namespace {

using namespace platform::html;
using font_test::be;
using font_test::woff_of;
using test_fixtures::read_file;

const char* const test_font = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// The tables of an OpenType/TrueType file, by tag.
std::map<std::string, std::string> tables_of(const std::string& sfnt) {
    // The table count is the two bytes at offset 4, and 16-byte records follow the 12-byte header.
    // Record 1 therefore starts at 28, with its tag there, its table's offset at 36 and its length
    // at 40. The checksum at +4 is left out, so two fonts compare equal when their tags and table
    // bytes agree, whatever their table order or padding.
    std::map<std::string, std::string> out;
    const std::uint32_t count = be(sfnt, 4, 2);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t record = 12 + 16 * static_cast<std::size_t>(i);
        out[sfnt.substr(record, 4)] =
            sfnt.substr(be(sfnt, record + 8, 4), be(sfnt, record + 12, 4));
    }
    return out;
}

TEST(font_decoding, obfuscation_is_undone_with_the_books_identifier) {
    const std::string plain = read_file(test_font);
    ASSERT_TRUE(is_sfnt(plain));
    struct row {
        const char* name;
        font_obfuscation how;
        const char* identifier;
        const char* key_identifier; // how the book may write the same identifier
        std::size_t mixed;          // bytes the algorithm mixes
    };
    const row rows[] = {
        {"IDPF", font_obfuscation::idpf, "urn:isbn:9780000000001", " urn:isbn:\t9780000000001\n",
         1040},
        {"Adobe", font_obfuscation::adobe, "urn:uuid:0DC9E2AB-3C4F-4A33-9D1E-1234567890AB",
         "0dc9e2ab3c4f4a339d1e1234567890ab", 1024},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string bytes = plain;
        // Mixing is an XOR with a key made from the identifier, so the first call hides the plain
        // font and a second with an equal key restores it.
        ASSERT_TRUE(deobfuscate_font(bytes, r.how, r.identifier)); // the same mixing hides it
        EXPECT_FALSE(is_sfnt(bytes));
        EXPECT_NE(bytes.substr(0, r.mixed), plain.substr(0, r.mixed));
        // Bytes from r.mixed on must stay as they were, which catches a mixer that runs too far.
        EXPECT_EQ(bytes.substr(r.mixed), plain.substr(r.mixed));
        // The other spelling must give the same key: blanks do not count for IDPF, nor do the
        // prefix, hyphens and letter case for Adobe.
        ASSERT_TRUE(deobfuscate_font(bytes, r.how, r.key_identifier));
        EXPECT_EQ(bytes, plain);
    }
    std::string bytes = plain;
    EXPECT_FALSE(deobfuscate_font(bytes, font_obfuscation::adobe, "urn:isbn:9780000000001"))
        << "an Adobe key needs a UUID";
    // A refused identifier must leave the font's bytes untouched.
    EXPECT_EQ(bytes, plain);
    EXPECT_EQ(obfuscation_of_algorithm("http://www.idpf.org/2008/embedding"),
              font_obfuscation::idpf);
    EXPECT_EQ(obfuscation_of_algorithm("http://ns.adobe.com/pdf/enc#RC"), font_obfuscation::adobe);
    EXPECT_EQ(obfuscation_of_algorithm("http://www.w3.org/2001/04/xmlenc#aes128-cbc"),
              font_obfuscation::none);
}

TEST(font_decoding, a_woff_file_gives_back_the_font_it_wraps) {
    const std::string plain = read_file(test_font);
    const std::string woff = woff_of(plain);
    ASSERT_TRUE(is_woff(woff));
    std::string made;
    ASSERT_TRUE(woff_to_sfnt(woff, made));
    EXPECT_TRUE(is_sfnt(made));
    // Tables are compared rather than whole files, since the rebuilt file may lay them out
    // differently.
    EXPECT_EQ(tables_of(made), tables_of(plain));

    struct row {
        const char* name;
        std::string bytes;
    };
    std::string beyond = woff;
    // The WOFF header takes 44 bytes and each directory entry 20: tag, offset, compressed length,
    // original length. Byte 48 is the offset's highest, so 0x7F points about 2 GB in.
    beyond[44 + 4] = '\x7F'; // the first table's offset far past the end
    std::string bad_length = woff;
    // Offset 8 holds the file's total length; flipping a bit in its top byte puts it 16 MiB off.
    bad_length[8] ^= 1;
    std::string broken_data = woff;
    for (std::size_t entry = 44; entry < 44 + 20 * be(woff, 12, 2); entry += 20)
        if (be(woff, entry + 8, 4) < be(woff, entry + 12, 4)) { // a compressed table
            // Two bytes of 0x55 are no valid zlib header, so inflating fails at once while the
            // directory stays intact.
            for (std::size_t i = 0; i < 8; ++i)
                broken_data[be(woff, entry + 4, 4) + i] = '\x55';
            break;
        }
    for (const row& r :
         {row{"cut short", woff.substr(0, woff.size() / 2)},
          row{"a table outside the file", beyond}, row{"a length that disagrees", bad_length},
          row{"data that does not inflate", broken_data}, row{"no WOFF", plain}}) {
        SCOPED_TRACE(r.name);
        // The marker shows that a failed conversion leaves the caller's output alone.
        std::string out = "kept";
        EXPECT_FALSE(woff_to_sfnt(r.bytes, out));
        EXPECT_EQ(out, "kept");
    }
}

} // namespace
