// The unpacking bounds: a small archive that inflates to a great deal (a
// ratio bomb) is refused long before the total bound, while a real book's
// ratio, and a large archive of pictures, pass.
#include "core/zip/unpack_checks.h"

#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

constexpr std::uint64_t mib = 1024 * 1024;

struct unpack_meter_test : ::testing::Test {
    std::filesystem::path dir = test_fixtures::fresh_test_folder("unpack_meter_");
    ~unpack_meter_test() override { std::filesystem::remove_all(dir); }

    // An archive file of `bytes` bytes (only its size counts here).
    std::string archive(std::uint64_t bytes) {
        const std::string path = (dir / ("a" + std::to_string(bytes) + ".zip")).string();
        std::ofstream{path};
        std::filesystem::resize_file(path, bytes);
        return path;
    }
    // Whether unpacking `total` bytes in slices of 1 MiB from `path` passes.
    static bool unpacks(const std::string& path, std::uint64_t total) {
        tb::unpack_meter meter;
        meter.limits.max_entry_bytes = total + 1;
        try {
            for (std::uint64_t done = 0; done < total; done += mib)
                meter.add(mib, "entry", path);
        } catch (const std::runtime_error&) {
            return false;
        }
        return true;
    }
};

} // namespace

TEST_F(unpack_meter_test, a_ratio_bomb_is_refused_and_real_books_pass) {
    const struct {
        const char* name;
        std::uint64_t archive_bytes;
        std::uint64_t unpacked;
        bool passes;
    } cases[] = {
        {"1 MiB inflating to 1 GiB", mib, 1024 * mib - 1, false},
        {"1 MiB inflating to 200 MiB", mib, 200 * mib, false},
        {"a MathML-heavy book, 27 times to 25 MiB", mib, 25 * mib, true},
        {"pictures, 300 MiB to 310 MiB", 300 * mib, 310 * mib, true},
        {"a small archive within the free allowance", 100 * 1024, 60 * mib, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unpacks(archive(c.archive_bytes), c.unpacked), c.passes);
    }
}
