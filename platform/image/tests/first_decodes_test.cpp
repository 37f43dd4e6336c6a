// The image loader's first use in a process, on two threads at once.
#include "platform/image/image.h"
#include "platform/image/tests/encoded_picture.h"
#include "tests/fixtures/child_program.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

// The first pictures a process decodes, on two threads that start at once:
// the loader's list of formats and the MIME database it tells a format by
// are made on whichever comes first and read by the other, and each picture
// comes out as it does alone; under the thread checker, with no race seen.
// Run by a process of its own, which has decoded nothing before.
TEST(image_threads, a_process_decodes_its_first_pictures_on_two_threads_at_once) {
    const std::string role = "image_first_decodes";
    if (test_fixtures::running_role() != role) {
        const pid_t pid = test_fixtures::spawn_program(
            "/proc/self/exe",
            test_fixtures::child_environment({"QUARLO_TEST_RUN=" + role}, {"QUARLO_TEST_RUN="}),
            {"--gtest_filter=image_threads.a_process_decodes_its_first_pictures_on_two_threads_at_"
             "once"});
        ASSERT_NE(pid, -1);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The child's failures, and any race the thread checker saw, are in
        // its output above.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child's status " << status;
        return;
    }
    struct row {
        std::string bytes;
        int width, height;
    };
    // 1 x 1, its one colour red.
    const unsigned char gif[] = {'G', 'I',  'F', '8', '9', 'a', 1, 0,    1,    0, 0x80, 0,
                                 0,   0xFF, 0,   0,   0,   0,   0, 0x2C, 0,    0, 0,    0,
                                 1,   0,    1,   0,   0,   2,   2, 0x44, 0x01, 0, 0x3B};
    const std::vector<row> rows = {
        {image_test::encoded_picture("image/png", 30, 20, 0xFFFF0000), 30, 20},
        {image_test::encoded_picture("image/jpeg", 30, 20, 0xFF00FF00), 30, 20},
        {image_test::encoded_picture("image/bmp", 30, 20, 0xFF0000FF), 30, 20},
        {std::string(reinterpret_cast<const char*>(gif), sizeof gif), 1, 1},
    };
    // The flag that starts them orders nothing (a relaxed atomic): the
    // thread checker sees the two threads as unordered as a program's.
    std::atomic<int> ready{0};
    auto decode_all = [&](std::size_t first, std::vector<platform::image::status>& statuses,
                          std::vector<int>& widths) {
        ready.fetch_add(1, std::memory_order_relaxed);
        while (ready.load(std::memory_order_relaxed) < 2)
            std::this_thread::yield();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const row& r = rows[(first + i) % rows.size()];
            platform::image::bitmap out;
            statuses.push_back(platform::image::load_memory(r.bytes.data(), r.bytes.size(), out));
            widths.push_back(out.width * 1000 + out.height);
        }
    };
    std::vector<platform::image::status> statuses_a, statuses_b;
    std::vector<int> sizes_a, sizes_b;
    std::thread a(decode_all, 0, std::ref(statuses_a), std::ref(sizes_a));
    std::thread b(decode_all, 2, std::ref(statuses_b), std::ref(sizes_b));
    a.join();
    b.join();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const row& ra = rows[i];
        const row& rb = rows[(2 + i) % rows.size()];
        EXPECT_EQ(statuses_a[i], platform::image::status::ok) << i;
        EXPECT_EQ(statuses_b[i], platform::image::status::ok) << i;
        EXPECT_EQ(sizes_a[i], ra.width * 1000 + ra.height) << i;
        EXPECT_EQ(sizes_b[i], rb.width * 1000 + rb.height) << i;
    }
}
