/*
 * Runs whole data managers against a home folder on disk and checks what each start and end leaves
 * behind: the user key, the notifications, the online steps, the folders, the log and app.cfg. A
 * test starts a manager through the fixture, compares the recorded events and steps with the
 * expected lists, and hands the manager to finish. What is written at a manager's end can be
 * checked after finish alone. Events, files and the process log are shared by the managers of one
 * test, so loops that start several clear them between rounds.
 */
#include "data/manager/tests/manager_fixture.h"

#include "core/sqlite/db.h"
#include "tests/fixtures/error_of.h"
#include "tests/fixtures/file_size_limit.h"
#include "tests/fixtures/read_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace manager_test;
using mode = appdata_manager::user_mode;
using strings = std::vector<std::string>;

// The first table repeats this text as a literal where it needs a plain pointer; the two must stay
// equal, or its "known" rows prepare the wrong user.
const std::string stored_key = "0123456789ABCDEF0123456789ABCDEF";

// Covers who the user is, whether this computer knows them and whether the start is online.
// Offline, an unknown user is reported and nothing is opened; online, a sign-in only begins, so no
// event has come yet. The mode value 7 matches no mode and is treated as anonymous.
TEST_F(manager_fixture, each_mode_gives_its_key_folders_notifications_and_online_steps) {
    struct row {
        const char* name;
        appdata_manager::user_mode order;
        bool online;
        // Null leaves the user without a folder before the start.
        const char* known; // a user whose data this computer already holds
        std::string key;
        // Compared as a whole and in order, so an extra notification fails the row as a missing
        // one does.
        strings events;
        strings steps;
    } rows[] = {
        {"anonymous",
         mode_(mode::anonymous, "typed"),
         false,
         nullptr,
         anonymous_key,
         {"started"},
         {"start_services"}},
        {"stored user",
         mode_(mode::stored_user, "", stored_key),
         false,
         "0123456789ABCDEF0123456789ABCDEF",
         stored_key,
         {"started"},
         {"start_services"}},
        {"stored user unknown here",
         mode_(mode::stored_user, "", stored_key),
         false,
         nullptr,
         stored_key,
         {"unknown_user"},
         {}},
        {"signing in, unknown here",
         mode_(mode::signing_in, "jane"),
         false,
         nullptr,
         "jane",
         {"unknown_user"},
         {}},
        {"signing in, known here",
         mode_(mode::signing_in, "jane"),
         false,
         "jane",
         "jane",
         {"started"},
         {"start_services"}},
        {"unknown mode value",
         mode_(7, "typed", stored_key),
         false,
         "0123456789ABCDEF0123456789ABCDEF",
         anonymous_key,
         {"started"},
         {"start_services"}},
        {"anonymous online",
         mode_(mode::anonymous),
         true,
         nullptr,
         anonymous_key,
         {"started"},
         {"start_services", "restore_session"}},
        {"stored user online",
         mode_(mode::stored_user, "", stored_key),
         true,
         "0123456789ABCDEF0123456789ABCDEF",
         stored_key,
         {"started"},
         {"start_services", "restore_session"}},
        {"signing in online",
         mode_(mode::signing_in, "jane"),
         true,
         nullptr,
         "jane",
         {},
         {"signin_"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Two rows in succession use the same stored key, first known and then unknown. Without
        // this the folder left by the first would make the user known in the second.
        fs::remove_all(product());
        events.clear();
        if (r.known)
            make_known(r.known);
        auto manager = start(r.order, r.online);
        // The key is settled even in rows where no database is opened.
        EXPECT_EQ(manager->user_key(), r.key);
        EXPECT_EQ(events, r.events);
        EXPECT_EQ(manager->steps, r.steps);
        // The "started" event stands for an opened user: the database pointer, both database files
        // and the user's log must then exist, and in the other rows none of them may.
        const bool opened = r.events == strings{"started"};
        EXPECT_EQ(manager->store().user_db() != nullptr, opened);
        EXPECT_EQ(fs::exists(user(r.key) / "db" / "db.bin"), opened);
        EXPECT_EQ(fs::exists(user(r.key) / "db" / "pgn.bin"), opened);
        EXPECT_EQ(fs::exists(user(r.key) / "log" / "log.txt"), opened);
        // A refused or unfinished start must not leave even an empty folder. Known users are left
        // out because make_known has already created theirs.
        if (!r.known && !opened) {
            EXPECT_FALSE(fs::exists(user(r.key)));
        }
        EXPECT_EQ(manager->is_registered_user(), r.key != anonymous_key);
        // The row with mode 7 takes the other branch: it gets the anonymous key, but the name and
        // password stay as they were given.
        if (r.order.mode == mode::anonymous) {
            // The anonymous account's own name and password, whatever was typed.
            EXPECT_EQ(manager->mode().user_name, anonymous_key);
            EXPECT_EQ(manager->mode().user_key, anonymous_key);
            // Only the length is fixed here, not the password itself.
            EXPECT_EQ(manager->mode().password.size(), 6u);
        } else {
            EXPECT_EQ(manager->mode().user_name, r.order.user_name);
            EXPECT_EQ(manager->mode().password, r.order.password);
        }
        // The log now lies in this row's user folder, which the next row deletes, so it is closed
        // first.
        shutdown_logging();
        finish(manager);
    }
}

TEST_F(manager_fixture, a_second_init_database_changes_nothing) {
    auto manager = start(mode_(mode::anonymous));
    // The pointer is compared later: a database closed and opened anew should show as another
    // object.
    tb::db* opened = manager->store().user_db();
    manager->init_database();
    // Lets anything the second call has posted arrive before the events are compared; otherwise a
    // repeated "started" could go unnoticed.
    test_fixtures::drain(central);
    EXPECT_EQ(manager->store().user_db(), opened);
    EXPECT_EQ(events, strings{"started"});
    EXPECT_EQ(manager->steps, strings{"start_services"});
    finish(manager);
}

TEST_F(manager_fixture, the_process_log_moves_into_the_user_folder) {
    const fs::path first = home / "first.txt";
    init_logging(first.string());
    auto manager = start(mode_(mode::anonymous));
    // The destructor's last line is among those looked for, so the manager must be gone before the
    // files are read.
    finish(manager);
    const std::string before = test_fixtures::read_file(first);
    const std::string after = test_fixtures::read_file(user(anonymous_key) / "log" / "log.txt");
    // The three checks on init_database and start_ place the move: start_ still logs to the first
    // file, while init_database leaves no line there and ends in the user's log.
    EXPECT_NE(before.find("vqm::appdata_manager::start_: user_key=" + anonymous_key),
              std::string::npos);
    EXPECT_EQ(before.find("init_database"), std::string::npos);
    EXPECT_NE(after.find("vqm::appdata_manager::init_database: exit"), std::string::npos);
    EXPECT_NE(after.find("vqm::appdata_manager::~appdata_manager: exit"), std::string::npos);
}

// Two managers live at once, and the order in which they end decides which key stays. In the third
// row the anonymous one ends last but does not name its user, so the stored key written before it
// remains.
TEST_F(manager_fixture, app_cfg_keeps_the_key_of_the_manager_destroyed_last) {
    make_known(stored_key);
    struct row {
        const char* what;
        bool user_last;
        bool stand_in; // the anonymous manager does not name its user
    };
    for (const row& r : {row{"anonymous last", false, false}, row{"user last", true, false},
                         row{"a stand-in last", false, true}}) {
        SCOPED_TRACE(r.what);
        auto anonymous = start(mode_(mode::anonymous));
        // Set while the manager is alive, since the flag has its effect at the manager's end.
        anonymous->names_last_user = !r.stand_in;
        auto stored = start(mode_(mode::stored_user, "", stored_key));
        if (r.user_last) {
            finish(anonymous);
            finish(stored);
        } else {
            finish(stored);
            finish(anonymous);
        }
        const std::string key = r.user_last || r.stand_in ? stored_key : anonymous_key;
        // The whole content is compared, so a changed layout or an added line break fails as well
        // as a wrong key.
        EXPECT_EQ(test_fixtures::read_file(product() / "app.cfg"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><config><key>" + key +
                      "</key></config>");
    }
}

TEST_F(manager_fixture, app_cfg_is_kept_whole_when_the_disk_is_full) {
    make_known(stored_key);
    auto stored = start(mode_(mode::stored_user, "", stored_key));
    finish(stored);
    const std::string kept = test_fixtures::read_file(product() / "app.cfg");
    // Without the stored key in the file, the comparison at the end would prove nothing. The
    // second manager would write the anonymous key, so unchanged content shows that its failed
    // write left the old file alone.
    ASSERT_NE(kept.find(stored_key), std::string::npos);
    auto anonymous = start(mode_(mode::anonymous));
    {
        // Lasts for this block alone, so the limit covers the manager's end and is gone when the
        // file is read back.
        const test_fixtures::file_size_limit full_disk(0);
        finish(anonymous);
    }
    EXPECT_EQ(test_fixtures::read_file(product() / "app.cfg"), kept);
}

// Everything under `home`, as paths relative to it.
strings everything_below(const fs::path& home) {
    // Folders are listed as well as files. The order is whatever the file system gives, so a
    // comparison with more than one entry would need sorting first.
    strings found;
    for (const auto& entry : fs::recursive_directory_iterator(home))
        found.push_back(fs::relative(entry.path(), home).string());
    return found;
}

TEST_F(manager_fixture, unusable_user_names_are_refused_before_any_folder_is_made) {
    // Empty and dot names, separators of both kinds, an absolute path and control characters. The
    // name with a zero byte is built with its length, as a plain literal would end at "a".
    const std::string names[] = {"",     ".",    "..",   "../outside",           "a/b",
                                 "a\\b", "/tmp", "a\nb", std::string("a\0b", 3), "x\x7f"};
    const fs::path log = home / "log.txt";
    // Ten names, offline and online, in two modes: 40 starts, each of which has to be refused.
    for (const auto& name : names) {
        for (bool online : {false, true}) {
            for (std::int32_t m : {mode::signing_in, mode::stored_user}) {
                SCOPED_TRACE("name \"" + name + "\", mode " + std::to_string(m) +
                             (online ? ", online" : ""));
                events.clear();
                // The log lies directly in home, outside the product folder, so it can be read
                // although no user folder exists.
                init_logging(log.string());
                auto manager =
                    start(m == mode::signing_in ? mode_(m, name) : mode_(m, "", name), online);
                // The event depends on the mode alone: being online changes nothing, because the
                // name is refused before any online step.
                EXPECT_EQ(events,
                          strings{m == mode::signing_in ? "token_expired" : "unknown_user"});
                EXPECT_TRUE(manager->steps.empty());
                // The document id is a plain name, and get_doc_paths answers a bad id with an
                // empty path, so the exception comes from the unusable key.
                EXPECT_THROW(manager->store().get_doc_paths("d41d8cd98f00b204e9800998ecf8427e"),
                             std::runtime_error);
                EXPECT_THROW(manager->store().user_folder(), std::runtime_error);
                finish(manager);
                shutdown_logging();
                // Checked after finish, so it also shows that the end of a refused manager writes
                // no app.cfg.
                EXPECT_EQ(everything_below(home), strings{"log.txt"});
                EXPECT_TRUE(has_line(test_fixtures::read_file(log), "ERROR",
                                     "vqm::appdata_manager::start_: unusable user key"));
                // The next round must find its own error line, not the one from this round.
                fs::remove(log);
            }
        }
    }
}

TEST_F(manager_fixture, the_product_and_user_folders_are_private) {
    // The program's log set-up makes the product folder first, with the
    // usual rights.
    fs::create_directories(product() / "log");
    // Set explicitly, so the test does not depend on the umask. The folder already exists with
    // wider rights, and the manager has to narrow it, not merely create it well.
    fs::permissions(product(), fs::perms(0755));
    auto manager = start(mode_(mode::anonymous));
    for (const fs::path& folder : {product(), user(anonymous_key)}) {
        SCOPED_TRACE(folder.string());
        // Exact equality: a single right left to the group or to others fails.
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    }
    finish(manager);
}

TEST_F(manager_fixture, folder_table_and_temporary_files) {
    auto manager = start(mode_(mode::anonymous));
    const fs::path u = user(anonymous_key);
    EXPECT_EQ(manager->store().user_folder(), u.string());
    EXPECT_EQ(manager->store().net_folder(), (u / "net").string());
    EXPECT_EQ(manager->store().store_folder(), (u / "store").string());
    EXPECT_EQ(manager->store().cache_folder(), (u / "cache").string());
    EXPECT_EQ(manager->store().skin_folder(), (u / "skin").string());
    EXPECT_EQ(manager->store().cookie_path(), (u / "net" / "cookie.txt").string());
    EXPECT_EQ(manager->store().db_path(), (u / "db" / "db.bin").string());
    EXPECT_EQ(manager->store().pgn_path(), (u / "db" / "pgn.bin").string());
    EXPECT_EQ(manager->app_config_path(), (product() / "app.cfg").string());
    // A start must have created these, not just be able to name them.
    for (const char* sub : {"net", "store", "cache", "skin"})
        EXPECT_TRUE(fs::is_directory(u / sub)) << sub;

    // The same server path is asked for twice, as two pending changes of one file must not share a
    // temporary file.
    const std::string a = manager->store().create_temp_file("/doc/1/private/users/K/notes.hcl");
    const std::string b = manager->store().create_temp_file("/doc/1/private/users/K/notes.hcl");
    EXPECT_NE(a, b);
    for (const auto& path : {a, b}) {
        EXPECT_EQ(fs::path(path).parent_path(), u / "net");
        // The last part of the server path is kept around the unique groups: "notes" before them
        // and ".hcl" after.
        EXPECT_TRUE(fits(fs::path(path).filename().string(), "notes_####-####-####.hcl")) << path;
        // The file already exists, empty, when the name is returned, which keeps the name taken.
        EXPECT_TRUE(fs::is_regular_file(path));
        EXPECT_EQ(fs::file_size(path), 0u);
    }
    EXPECT_EQ(test_fixtures::error_of(
                  [&] { vqm::user_store::make_unique_file((home / "missing").string(), "x.hcl"); }),
              "appdata: unable create temp file");
    finish(manager);
}

TEST_F(manager_fixture, usercfg_rows_give_the_locale_and_the_skin_name) {
    // This user is unknown here and offline, so no database is opened, and the defaults have to
    // come without one.
    auto offline_unknown = start(mode_(mode::stored_user, "", stored_key));
    EXPECT_EQ(offline_unknown->store().get_locale(), "en-us");
    EXPECT_EQ(offline_unknown->store().get_skin_name(), "default");
    finish(offline_unknown);
    auto manager = start(mode_(mode::anonymous));
    EXPECT_EQ(manager->store().get_locale(), "en-us");
    EXPECT_EQ(manager->store().get_skin_name(), "default");
    tb::db::stm(*manager->store().user_db(), "UPDATE usercfg SET value='de-de' WHERE key='locale'")
        .commit();
    // The value was read once before the update, so getting "de-de" now shows that the row is read
    // again and not remembered.
    EXPECT_EQ(manager->store().get_locale(), "de-de");
    finish(manager);
}

} // namespace
