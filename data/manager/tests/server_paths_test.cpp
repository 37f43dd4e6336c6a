/*
 * Checks the paths and addresses the manager's user_store builds: the server paths of a document
 * and of a user, the local store folder, page addresses and the id made from a book's details. The
 * path tests start a manager for a known user key and compare whole maps, so an extra entry fails
 * as much as a missing one. The id test needs no manager.
 */
#include "data/manager/tests/manager_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace manager_test;
using mode = appdata_manager::user_mode;

const std::string key = "0123456789ABCDEF0123456789ABCDEF";
const std::string doc = "d41d8cd98f00b204e9800998ecf8427e";

TEST_F(manager_fixture, document_and_user_path_maps) {
    make_known(key);
    // Set before the manager starts. The root already ends in a slash, and the page address below
    // must not gain a second one.
    test_fixtures::scoped_env root("QUARLO_SITE_ROOT", "http://127.0.0.1:8080/site/");
    auto manager = start(mode_(mode::stored_user, "", key));
    const std::string d = "/doc/" + doc + "/";
    EXPECT_EQ(manager->store().get_doc_paths(doc),
              (user_store::path_map{
                  {"private", d + "private/users/" + key + "/"},
                  {"my_public", d + "public/users/" + key + "/"},
                  {"users", d + "public/users/"},
                  {"user_list", d + "public/users.hcl"},
                  {"forum_users", d + "public/forum_users.hcl"},
                  {"forum_messages", d + "public/forum_messages.hcl"},
                  {"doc_public_file", d + "public/users/" + key + "/document.vqm"},
                  {"doc_private_file", d + "private/users/" + key + "/document.vqm"},
                  {"forum", d + "public/forum/"},
                  {"my_comments", d + "public/forum/" + key + "/"},
                  {"local_store", (user(key) / "store" / doc).string()},
              }));
    // The store folder itself must exist once the paths have been asked for.
    EXPECT_TRUE(fs::is_directory(user(key) / "store"));
    EXPECT_EQ(manager->store().get_user_paths(),
              (user_store::path_map{
                  {"my_user_info", "/user/public/" + key + "/info.hcl"},
                  {"user_public", "/user/public/"},
                  {"feedback", "/user/feedback/"},
                  {"my_library", "/user/private/" + key + "/library.hcl"},
                  {"doc_list", "/doc/all/doc_list.hcl"},
              }));
    // A doc id that is not a plain name gets no local folder.
    for (const char* bad : {"", "..", "../x", "a/b"})
        EXPECT_EQ(manager->store().get_doc_paths(bad).at("local_store"), "") << bad;
    EXPECT_EQ(manager->store().page_url("wall"), "http://127.0.0.1:8080/site/app/wall/");
    // Page names are matched by case, and an unknown one gives an empty string instead of a
    // guessed address.
    EXPECT_EQ(manager->store().page_url("Wall"), "");
    EXPECT_EQ(manager->store().page_url("forum"), "");
    finish(manager);
}

TEST(make_vqid, md5_of_title_author_and_identifier) {
    EXPECT_EQ(user_store::make_vqid("Moby Dick", "Herman Melville", "urn:uuid:1234"),
              "3842d2837276c82faa23ce66f856e280");
    // Title and author swapped: the id depends on their order.
    EXPECT_EQ(user_store::make_vqid("Herman Melville", "Moby Dick", "urn:uuid:1234"),
              "2f74b7472254b472b9018142ce4d9ac0");
}

} // namespace
