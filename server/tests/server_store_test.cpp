// What the server's store keeps on disk gives nothing away: no session token
// in clear, a file only its owner reads, and no answer time that tells a
// known user name from an unknown one.
#include "server/server_store.h"

#include "core/sqlite/db.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

using quarlo_server::server_store;

namespace {

struct store_file : ::testing::Test {
    std::filesystem::path dir = test_fixtures::fresh_test_folder("server_store_");
    std::string path = (dir / "store.db").string();
    ~store_file() override { std::filesystem::remove_all(dir); }
};

} // namespace

TEST_F(store_file, tokens_are_kept_as_hashes_in_a_file_only_its_owner_reads) {
    std::string token;
    {
        server_store store(path);
        store.set_user("jane", "pw");
        token = store.new_token("jane");
        EXPECT_EQ(store.token_user(token), "jane");
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    {
        tb::db db(path);
        tb::db::stm rows(db, "SELECT token FROM tokens");
        ASSERT_TRUE(rows.next_row());
        EXPECT_EQ(rows.column_text(0).find(token), std::string::npos);
    }
    // The reopened store still knows the token, and forgets it when told.
    server_store again(path);
    EXPECT_EQ(again.token_user(token), "jane");
    EXPECT_TRUE(again.delete_token(token));
    EXPECT_FALSE(again.token_user(token));
}

TEST_F(store_file, a_password_hash_keeps_its_rounds) {
    {
        server_store fast(path, 1000);
        fast.set_user("jane", "pw");
    }
    // Reopened with the default rounds, the store still takes jane's
    // password, and only hers.
    server_store store(path);
    EXPECT_TRUE(store.check_password("jane", "pw"));
    EXPECT_FALSE(store.check_password("jane", "wrong"));
    // A hash made before hashes kept their rounds took the default.
    store.set_user("joe", "pw2");
    {
        tb::db db(path);
        tb::db::stm(db, "UPDATE users SET rounds = NULL WHERE name = 'joe'").commit();
    }
    EXPECT_TRUE(store.check_password("joe", "pw2"));
    EXPECT_FALSE(store.check_password("joe", "pw"));
}

TEST_F(store_file, an_unknown_user_takes_as_long_to_refuse_as_a_known_one) {
    server_store store(":memory:");
    store.set_user("jane", "pw");
    auto median_ms = [&](const std::string& name) {
        std::vector<double> times;
        for (int i = 0; i < 3; ++i) {
            const auto start = std::chrono::steady_clock::now();
            EXPECT_FALSE(store.check_password(name, "wrong"));
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
        std::sort(times.begin(), times.end());
        return times[1];
    };
    const double known = median_ms("jane");
    const double unknown = median_ms("nobody");
    // Both run the slow hash; without it the unknown name answers in a
    // small fraction of the time.
    EXPECT_GT(unknown, known / 4) << "known " << known << " ms, unknown " << unknown << " ms";
}
