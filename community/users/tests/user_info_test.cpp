// The user information record read into a page's values.
#include "community/users/user_info.h"

#include "core/log/log.h"

#include "tests/fixtures/read_file.h"
#include "tests/fixtures/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using values = std::map<std::string, std::string>;

// A "user_info" item with the values given (an absent optional: no value).
hicl::item_pointer record(std::optional<std::string> username, std::optional<std::string> name,
                          std::optional<std::string> avatar,
                          const std::string& type = "user_info") {
    // An absent optional adds no key at all, while an empty string adds a key with an empty text.
    // extract_user_info treats the two differently for "name", so the rows need both.
    auto item = std::make_shared<hicl::item>(type, "info");
    if (username)
        item->values["username"] = hicl::item::value(*username);
    if (name)
        item->values["name"] = hicl::item::value(*name);
    if (avatar)
        item->values["avatar"] = hicl::item::value(*avatar);
    return item;
}

// Every row makes the same call and is checked twice: the whole output map is compared, and the
// log is searched for the message about a missing name. A stray key fails a row just as a wrong
// value does.
TEST(user_info, eight_records_read_into_the_page_values) {
    // The fallback in each row, and also the display name in the fourth, where a name equal to the
    // fallback gives way to "jane_l".
    const std::string key = "jane";
    struct row {
        const char* what;
        hicl::collection info;
        values expected;
        // True just for the record without "name", the one case that logs an error.
        bool logged;
    };
    const std::vector<row> rows = {
        {"no user_info item leaves the map",
         {record("x", "X", "a", "other")},
         {{"keep", "1"}},
         false},
        {"login name, no display name, a picture",
         {record("jane_l", std::nullopt, "http://h/avatar/jane")},
         {{"keep", "1"}, {"username", "jane_l"}},
         true},
        {"a different display name wins",
         {record("jane_l", "Jane Doe", "http://h/p")},
         {{"keep", "1"}, {"username", "Jane Doe"}, {"avatar", "http://h/p"}},
         false},
        {"a display name equal to the fallback keeps the login name",
         {record("jane_l", key, "p")},
         {{"keep", "1"}, {"username", "jane_l"}, {"avatar", "p"}},
         false},
        {"an empty display name keeps the login name",
         {record("jane_l", "", "p")},
         {{"keep", "1"}, {"username", "jane_l"}, {"avatar", "p"}},
         false},
        {"no login name and an empty display name: the fallback",
         {record(std::nullopt, "", "p")},
         {{"keep", "1"}, {"username", key}, {"avatar", "p"}},
         false},
        {"no picture: the default one",
         {record("jane_l", "Jane", std::nullopt)},
         {{"keep", "1"}, {"username", "Jane"}, {"avatar", "media/no_user.png"}},
         false},
        {"only the first user_info item counts",
         {record("first", "First", "p1"), record("second", "Second", "p2")},
         {{"keep", "1"}, {"username", "First"}, {"avatar", "p1"}},
         false},
    };
    const auto dir = test_fixtures::fresh_test_folder("quarlo_user_info_");
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        init_logging((dir / "log.txt").string());
        // The entry already there shows that the call adds to the map: it must survive in each
        // row, and it is all that is left when no record is found.
        values out = {{"keep", "1"}};
        vqm::frame::extract_user_info(key, r.info, out);
        shutdown_logging();
        EXPECT_EQ(out, r.expected);
        const std::string log = test_fixtures::read_file(dir / "log.txt");
        EXPECT_EQ(log.find("vqm::frame::extract_user_info: username not found") !=
                      std::string::npos,
                  r.logged);
        // The rows share one log path, so the line logged by the second row must be gone before
        // the third row looks for it.
        std::filesystem::remove(dir / "log.txt");
    }
    std::filesystem::remove_all(dir);
}

} // namespace
