/*
 * Builds ZIP archives with libzip in temporary folders and checks what unpack_archive makes of
 * them. Sound archives must come out file for file, while names that climb out of the target, an
 * unsupported method or sizes and counts over a limit must throw std::runtime_error. The tests go
 * through make_zip to write an archive and files_below to list a result, except for two that
 * unpack ready-made books from the test data.
 */
#include "documents/epub/archive_unpacker.h"

#include "book_fixture.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;
using quarlo_test::temp_folder;

namespace {

struct entry {
    std::string name;
    std::string data;
    zip_int32_t method = ZIP_CM_DEFLATE;
};

// Writes a ZIP archive holding `entries` (names stored exactly as given).
void make_zip(const fs::path& target, const std::vector<entry>& entries) {
    // A failed ASSERT in this helper returns from the helper alone, so the calling test goes on
    // and fails later on the missing archive.
    int code = 0;
    zip_t* archive = zip_open(target.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr);
    for (const auto& e : entries) {
        // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close, so the
        // entries must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
        ASSERT_NE(source, nullptr);
        const zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        // A failure gives a negative index, which the cast below would turn into a huge unsigned
        // one.
        ASSERT_GE(index, 0) << zip_strerror(archive);
        ASSERT_EQ(zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), e.method, 0),
                  0);
    }
    // Nothing is written to the target before this call, which compresses the data and puts the
    // archive on disk.
    ASSERT_EQ(zip_close(archive), 0);
}

// Every regular file below `folder`, as paths relative to it.
std::vector<std::string> files_below(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& f : fs::recursive_directory_iterator(folder))
        if (f.is_regular_file())
            out.push_back(fs::relative(f.path(), folder).string());
    // Directory iteration has no fixed order, so the list is sorted to compare with a literal one.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(archive_unpacker, unpacks_folders_and_files_of_a_sound_archive) {
    temp_folder work("unpack_ok");
    const fs::path zip = work.path / "book.epub";
    // The name ending in a slash is a folder entry. It does not show in the expected list, since
    // files_below reports regular files alone.
    make_zip(zip, {{"mimetype", "application/epub+zip", ZIP_CM_STORE},
                   {"META-INF/", ""},
                   {"META-INF/container.xml", "<container/>"},
                   {"OEBPS/text/c1.xhtml", std::string(100000, 'x')}});
    vqm::doc::unpack_archive(zip.string(), (work.path / "out").string());
    EXPECT_EQ(
        files_below(work.path / "out"),
        (std::vector<std::string>{"META-INF/container.xml", "OEBPS/text/c1.xhtml", "mimetype"}));
    EXPECT_EQ(fs::file_size(work.path / "out/OEBPS/text/c1.xhtml"), 100000u);
}

TEST(archive_unpacker, refuses_archives_that_would_write_outside_the_folder_or_cannot_be_read) {
    // The last row has a harmless name and is refused for its compression method; the others are
    // refused for their names.
    const std::vector<std::pair<std::string, std::vector<entry>>> cases = {
        {"parent segment", {{"../evil.txt", "x"}}},
        {"inner parent segment", {{"OEBPS/../../evil.txt", "x"}}},
        {"absolute path", {{"/tmp/evil.txt", "x"}}},
        {"backslash", {{"..\\evil.txt", "x"}}},
        {"drive letter", {{"C:evil.txt", "x"}}},
        {"bzip2 entry", {{"OEBPS/c1.xhtml", "some text some text", ZIP_CM_BZIP2}}},
    };
    for (const auto& [label, entries] : cases) {
        temp_folder work("unpack_bad");
        const fs::path zip = work.path / "book.epub";
        make_zip(zip, entries);
        EXPECT_THROW(vqm::doc::unpack_archive(zip.string(), (work.path / "out").string()),
                     std::runtime_error)
            << label;
        // Unpacking goes to "out", so "../evil.txt" and "OEBPS/../../evil.txt" would both land
        // here, one level up.
        EXPECT_FALSE(fs::exists(work.path / "evil.txt")) << label;
        // One level higher is the system's temporary folder, where the absolute name would land if
        // that folder is /tmp.
        EXPECT_FALSE(fs::exists(work.path.parent_path() / "evil.txt")) << label;
    }
}

TEST(archive_unpacker, bounds_what_it_inflates) {
    temp_folder work("unpack_limits");
    const fs::path zip = work.path / "bomb.epub";
    // 4 MiB of zeros deflate to a few KiB.
    make_zip(zip, {{"a.bin", std::string(4u << 20, '\0')}, {"b.bin", std::string(4u << 20, '\0')}});
    // Confirms that the archive itself is small, so a refusal below must come from the inflated
    // size or the entry count.
    ASSERT_LT(fs::file_size(zip), 64u * 1024);

    vqm::doc::unpack_limits per_entry;
    // 1 MiB is less than the 4 MiB of either entry.
    per_entry.max_entry_bytes = 1u << 20;
    EXPECT_THROW(vqm::doc::unpack_archive(zip.string(), (work.path / "o1").string(), per_entry),
                 std::runtime_error);

    vqm::doc::unpack_limits total;
    // Either entry fits into 6 MiB alone, but the two add up to 8 MiB.
    total.max_total_bytes = 6u << 20;
    EXPECT_THROW(vqm::doc::unpack_archive(zip.string(), (work.path / "o2").string(), total),
                 std::runtime_error);

    vqm::doc::unpack_limits entries;
    entries.max_entries = 1;
    EXPECT_THROW(vqm::doc::unpack_archive(zip.string(), (work.path / "o3").string(), entries),
                 std::runtime_error);

    // The same archive passes under the default limits, which ties the three refusals above to the
    // limits set there.
    EXPECT_NO_THROW(vqm::doc::unpack_archive(zip.string(), (work.path / "o4").string()));
}

TEST(archive_unpacker, default_limits_admit_a_book_that_inflates_27_times) {
    temp_folder work("unpack_big");
    vqm::doc::unpack_archive(quarlo_test::testdata_epub("linear-algebra.epub"), work.str());
    std::uintmax_t total = 0;
    for (const auto& f : fs::recursive_directory_iterator(work.path))
        if (f.is_regular_file())
            total += f.file_size();
    EXPECT_GT(total, 20u * 1024 * 1024);
}

TEST(archive_unpacker, refuses_archives_a_book_may_not_use) {
    for (const char* name : {"ocf-zip-comp.epub", "ocf-zip-mult.epub"}) {
        temp_folder work("unpack_refused");
        EXPECT_THROW(vqm::doc::unpack_archive(quarlo_test::testdata_epub(name), work.str()),
                     std::runtime_error)
            << name;
    }
}

} // namespace
