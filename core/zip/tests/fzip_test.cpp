/*
 * Exercises the archive wrapper on small archives written with libzip itself and on sample books.
 * The fixture gives each of its tests a new folder, make_zip fills it, and read_all drains an
 * opened entry the way the wrapper's users are meant to. Failures are checked by their message
 * text, so rewording an exception in the wrapper breaks these tests.
 */
#include "core/zip/fzip.h"

#include "tests/fixtures/error_of.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct zip_fixture : ::testing::Test {
    fs::path dir;
    void SetUp() override { dir = test_fixtures::fresh_test_folder("quarlo_zip_"); }
    void TearDown() override { fs::remove_all(dir); }

    // Writes an archive of (name, contents) entries, stored or deflated.
    std::string make_zip(const std::string& file,
                         const std::vector<std::pair<std::string, std::string>>& entries,
                         bool stored = false) {
        std::string p = (dir / file).string();
        int err = 0;
        zip_t* z = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        if (!z)
            throw std::runtime_error("cannot create test archive");
        for (const auto& e : entries) {
            // The final 0 leaves the buffer with the caller: libzip keeps a pointer into
            // `entries`, which must stay alive until zip_close has read it.
            zip_source_t* src = zip_source_buffer(z, e.second.data(), e.second.size(), 0);
            zip_int64_t i = zip_file_add(z, e.first.c_str(), src, ZIP_FL_ENC_UTF_8);
            if (i < 0)
                throw std::runtime_error("cannot add " + e.first);
            // Only records the method; the data is compressed when the archive is closed.
            zip_set_file_compression(z, static_cast<zip_uint64_t>(i),
                                     stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
        }
        // This is where the file is really written, so errors in the entry data also surface here.
        if (zip_close(z) != 0)
            throw std::runtime_error("cannot write test archive");
        return p;
    }
};

// Reads in pieces of up to 1000 bytes until zip_fread returns 0. A negative count ends in
// throw_read_error, which does not return, so the cast to size_t below sees only positive counts.
std::string read_all(tb::fzip::file& f) {
    std::string out;
    char buf[1000];
    for (;;) {
        zip_int64_t n = zip_fread(f.handle, buf, sizeof buf);
        if (n < 0)
            f.throw_read_error();
        if (n == 0)
            return out;
        out.append(buf, static_cast<size_t>(n));
    }
}

using test_fixtures::error_of;

// The first two names differ only in letter case, so a lookup that ignores case matches both and
// has to pick one.
TEST_F(zip_fixture, names_and_case_insensitive_whole_path_lookup) {
    std::string p = make_zip("a.zip", {{"OEBPS/Text/ch1.html", "<p>one</p>"},
                                       {"oebps/text/CH1.HTML", "second copy"},
                                       {"a/b", "ab"}});
    tb::fzip z(p);
    EXPECT_EQ(z.path, p);
    ASSERT_EQ(z.count(), 3);
    EXPECT_EQ(z.name(0), "OEBPS/Text/ch1.html");
    EXPECT_EQ(z.name(2), "a/b");
    EXPECT_EQ(z.name(3), "");
    EXPECT_EQ(z.name(-1), "");

    tb::fzip::file f(z, "oEbPs/tExT/Ch1.HtMl");
    EXPECT_EQ(f.index, 0); // the lower of the two matching indexes
    EXPECT_EQ(f.name, "oEbPs/tExT/Ch1.HtMl");
    EXPECT_EQ(read_all(f), "<p>one</p>");
    tb::fzip::file g(z, "A/B");
    EXPECT_EQ(read_all(g), "ab");

    // Each of these is close to a stored path but not equal to it: a bare file name, a partial
    // path, an extra slash at either end, a backslash or a folder prefix.
    for (const char* missing : {"ch1.html", "Text/ch1.html", "/a/b", "a\\b", "b", "a/b/", "a"})
        EXPECT_EQ(error_of([&] { tb::fzip::file(z, missing); }),
                  std::string("unable to find the file in the archive: ") + missing);
    // The length 5 keeps the zero byte in the name. Only the first 39 characters are compared, the
    // fixed text up to the colon, since the rest contains that zero byte.
    EXPECT_EQ(error_of([&] { tb::fzip::file(z, std::string("a/b\0x", 5)); }).substr(0, 39),
              "unable to find the file in the archive:");
}

TEST_F(zip_fixture, archive_errors_name_the_path) {
    std::string text = (dir / "notes.txt").string();
    std::ofstream(text) << "this is not an archive, just some text that is long enough";
    EXPECT_EQ(error_of([&] { tb::fzip z(text); }), "Not a zip archive: " + text);
    std::string missing = (dir / "missing.zip").string();
    EXPECT_EQ(error_of([&] { tb::fzip z(missing); }), "No such file: " + missing);
    std::string empty = (dir / "empty.zip").string();
    std::ofstream(empty).close();
    // Only the path part is checked here, which leaves the wording for an empty file to libzip.
    EXPECT_NE(error_of([&] { tb::fzip z(empty); }).find(": " + empty), std::string::npos);
}

// The entry is stored uncompressed so that its contents appear unchanged in the archive file and
// can be found by a plain search.
TEST_F(zip_fixture, damaged_entry_data_gives_the_read_error) {
    const std::string contents = "A stored entry whose bytes get damaged on disk.";
    std::string p = make_zip("crc.zip", {{"x.txt", contents}}, true);
    std::string bytes;
    {
        std::ifstream in(p, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    size_t at = bytes.find(contents);
    ASSERT_NE(at, std::string::npos);
    // Flips one bit, turning the "r" of "stored" into "R". The length stays the same, so the
    // archive and the entry still open and only the checksum fails during reading.
    bytes[at + 5] ^= 0x20;
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;

    tb::fzip z(p);
    tb::fzip::file f(z, "X.TXT");
    // The message carries "X.TXT", the name asked for, although the stored name is "x.txt".
    EXPECT_EQ(error_of([&] { read_all(f); }), "unable to uncompress the file, X.TXT: CRC error");
}

TEST(fzip_names, safe_entry_names) {
    struct row {
        const char* name;
        bool safe;
    } rows[] = {
        {"EPUB/package.opf", true},
        {"mimetype", true},
        {"META-INF/", true},
        {"a/..b/c", true},
        {"a/b../c", true},
        {"./a", true},
        {"", false},
        {"/etc/passwd", false},
        {"../x", false},
        {"a/../../x", false},
        {"a/..", false},
        {"..", false},
        {"a\\..\\x", false},
        {"C:/x", false},
        {"c:x", false},
        {"a\\b", false},
    };
    // The accepted rows include near misses such as "a/b../c", where the dots are only part of a
    // segment, and "META-INF/", whose last segment is empty.
    for (const auto& r : rows)
        EXPECT_EQ(tb::fzip::is_safe_entry_name(r.name), r.safe) << r.name;
    // Kept out of the table because its C strings would end at the zero byte, leaving just "a",
    // which is accepted. The explicit length 7 passes the whole name.
    EXPECT_FALSE(tb::fzip::is_safe_entry_name(std::string("a\0/../x", 7)));
}

std::string book_path(const char* book) {
    return test_paths::testdata_dir() + "/epub/" + book;
}

// Entries compressed with bzip2: read when libzip supports the method,
// otherwise the entry's open error, never a crash.
TEST(fzip_books, bzip2_entries_read_or_fail_cleanly) {
    tb::fzip z(book_path("ocf-zip-comp.epub"));
    ASSERT_EQ(z.count(), 7);
    for (int i = 0; i < z.count(); ++i) {
        std::string n = z.name(i);
        try {
            // The constructor is inside the try block because an unsupported method already fails
            // when the entry is opened.
            tb::fzip::file f(z, n);
            std::string data = read_all(f);
            if (n == "mimetype") {
                EXPECT_EQ(data, "application/epub+zip");
            } else if (n == "META-INF/container.xml") {
                EXPECT_NE(data.find("EPUB/package.opf"), std::string::npos);
            }
        } catch (const std::runtime_error& e) {
            // Only the open error is accepted. A failure during reading also lands here, but its
            // text starts with "unable to uncompress" and so fails the test.
            EXPECT_EQ(std::string(e.what()), "unable to open the file in the archive, " + n +
                                                 ": Compression method not supported");
        }
    }
}

// The refusal comes from opening the archive, before any entry is looked at.
TEST(fzip_books, multi_disk_archive_is_refused) {
    std::string p = book_path("ocf-zip-mult.epub");
    EXPECT_EQ(error_of([&] { tb::fzip z(p); }), "Multi-disk zip archives not supported: " + p);
}

} // namespace
