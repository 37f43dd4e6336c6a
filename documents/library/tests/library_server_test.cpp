// The library on a real data manager: the local-only account's, and a
// signed-in user's against quarlo-server, whose answers the test switches.
#include "documents/library/library.h"

#include "core/itemtree/item_file.h"
#include "data/manager/tests/session_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

namespace {

using namespace session_test;
using namespace std::chrono_literals;
using vqm::doc::entry_text;
using vqm::doc::library;

const std::string jane = "jane";
// The same path serves three uses: tests store a library there, the failing rule matches on it,
// and the helpers read back what was uploaded.
const std::string jane_library = "/user/private/jane/library.hcl";

// Its names differ from the defaults, "Jane's books" instead of "root", so a test can tell a real
// load from an empty start. It has no recent list, so the first entry added to that list brings
// the top items from two to three.
std::string stored_library() {
    auto root = std::make_shared<hicl::item>("root_folder", "root");
    root->values["name"] = hicl::item::value("Jane's books");
    auto novels = std::make_shared<hicl::item>("folder", "novels");
    novels->values["name"] = hicl::item::value("Novels");
    novels->values["folders"].content = std::make_shared<hicl::collection>();
    novels->values["documents"].content = std::make_shared<hicl::collection>();
    root->values["folders"].content = std::make_shared<hicl::collection>(hicl::collection{novels});
    root->values["documents"].content = std::make_shared<hicl::collection>();
    auto desk = std::make_shared<hicl::item>("desk", "desk");
    desk->values["name"] = hicl::item::value("Desk");
    desk->values["documents"].content = std::make_shared<hicl::collection>();
    std::ostringstream out;
    hicl::write({root, desk}, out);
    return out.str();
}

// The docid is the digit repeated 32 times, so document("r1", '1') is the document that
// put_on_desk(std::string(32, '1')) names.
hicl::item_pointer document(const std::string& key, char digit) {
    auto e = std::make_shared<hicl::item>("document", key);
    e->values["docid"] = hicl::item::value(std::string(32, digit));
    e->values["format"] = hicl::item::value("epub");
    return e;
}

struct library_with_server : session_fixture {
    void SetUp() override { server.add_user(jane, "pw-jane"); }
    // The library holds plain pointers to the manager and its store, so it goes first, and the
    // drain runs what it still had posted while the base fixture's objects exist.
    void TearDown() override {
        lib.reset();
        drain();
        session_fixture::TearDown();
    }

    // The library of the manager's user, once its first answer is in.
    library& open_library() {
        // The old library is gone and its posted work has run before the counter returns to zero,
        // so the wait below counts only the new library's answer.
        lib.reset();
        drain();
        loaded_calls = 0;
        // The controller shares the manager; here the fixture owns it.
        std::shared_ptr<vqm::user_store> shared(&manager->store(), [](vqm::user_store*) {});
        lib = std::make_unique<library>(central, 20, shared, manager.get(),
                                        [this] { ++loaded_calls; });
        lib->add_listener(this, [this](const std::string& key) { heard.push_back(key); });
        // The callback also runs when the read fails, so this wait ends either way and callers
        // check `loaded` themselves.
        EXPECT_TRUE(pump([&] { return loaded_calls == 1; }));
        return *lib;
    }
    // Gives an empty list for an unloaded library too, since that has no root folder. Passing
    // false keeps the lookup from creating a list.
    std::vector<std::string> folder_names() {
        std::vector<std::string> out;
        if (const auto root = lib->get_root_folder())
            if (const auto folders = library::get_item_list(root, "folders", false))
                for (const auto& f : *folders)
                    out.push_back(entry_text(*f, "name"));
        return out;
    }
    // The library items on the server; empty when it has none.
    hicl::collection on_server_items() {
        const auto f = server.stored_file(jane_library);
        hicl::collection items;
        if (f) {
            std::istringstream in(f->content);
            // Stored text that does not parse fails the test here instead of passing for a shorter
            // library.
            EXPECT_TRUE(hicl::read(items, in));
        }
        return items;
    }
    // Services the queues, letting the upload queue's delayed starts come
    // due, until the server holds a library of `count` items.
    bool uploaded(std::size_t count) {
        // Each check moves the clock one second, but only while no upload is running. The count
        // covers top items only, so callers still have to compare the contents.
        return pump([&] {
            if (!manager->uploads().upload_running())
                clock.advance(1000ms);
            return on_server_items().size() == count;
        });
    }
    // Raw text, so a test can show that the stored file did not change by a single byte. The
    // "(none)" keeps an absent file apart from an empty one.
    std::string on_server() {
        const auto f = server.stored_file(jane_library);
        return f ? f->content : std::string("(none)");
    }

    std::unique_ptr<library> lib;
    int loaded_calls = 0;
    // Not cleared by open_library, so it gathers the keys of each library a test opens.
    std::vector<std::string> heard;
    moved_clock clock;
};

TEST_F(library_with_server, the_local_only_account_starts_empty_and_keeps_what_it_saved) {
    start("", false);
    open_library();
    EXPECT_TRUE(lib->loaded);
    EXPECT_EQ(entry_text(*lib->get_root_folder(), "name"), "root");
    EXPECT_TRUE(lib->find_top_item("desk"));
    EXPECT_TRUE(heard.empty());
    lib->create_folder(lib->get_root_folder(), "Poems");
    // The save has to finish before the library is opened again, because the second one knows only
    // what was stored.
    drain();

    open_library();
    EXPECT_TRUE(lib->loaded);
    EXPECT_EQ(folder_names(), std::vector<std::string>{"Poems"});
}

TEST_F(library_with_server, a_user_without_a_library_on_the_server_starts_empty_and_uploads_it) {
    ASSERT_TRUE(sign_in(jane, "pw-jane"));
    open_library();
    EXPECT_TRUE(lib->loaded);
    EXPECT_EQ(entry_text(*lib->get_root_folder(), "name"), "root");
    // The defaults exist in memory only; it takes an edit to send them.
    EXPECT_EQ(on_server(), "(none)");
    lib->create_folder(lib->get_root_folder(), "Poems");
    // Two items: the root, with the new folder inside it, and the desk.
    ASSERT_TRUE(uploaded(2));
    const auto items = on_server_items();
    EXPECT_EQ(items[0]->id, lib->get_root_folder()->id);
    EXPECT_EQ(items[1]->id, lib->get_desk_folder());
}

// The server fails the library's read: the library stays unloaded and
// nothing is written over the stored one; once the server answers again,
// the next edit brings the real items in.
TEST_F(library_with_server, a_failing_server_never_gets_an_empty_library_written_over_its_own) {
    ASSERT_TRUE(sign_in(jane, "pw-jane"));
    const std::string stored = stored_library();
    server.put_file(jane_library, stored);
    rule failing;
    // The rule answers 500 to calls about the library's path. It is added after signing in, so the
    // sign-in is not affected.
    failing.path = "/api/";
    failing.call_path = jane_library;
    failing.status = 500;
    server.add_rule(failing);

    open_library();
    EXPECT_FALSE(lib->loaded);
    // Both edits are refused, but they make the library ask for its file again. The wait below
    // lets that second read fail as well.
    lib->add_to_recent(document("r1", '1'));
    lib->put_on_desk(std::string(32, '1'));
    EXPECT_TRUE(pump([&] { return !lib->reading; }));
    EXPECT_FALSE(lib->loaded);
    drain();
    // Nothing may be left queued either, or the empty library could still go up later.
    EXPECT_TRUE(manager->internal.empty());
    EXPECT_TRUE(upload_rows().empty());
    EXPECT_EQ(on_server(), stored);
    EXPECT_TRUE(heard.empty());

    server.reset(); // the server answers again
    // This edit is refused like the earlier ones and only sets off the read that now succeeds. No
    // "recent" is heard below and the server's text stays the same, so the same entry is added
    // again afterwards.
    lib->add_to_recent(document("r1", '1'));
    ASSERT_TRUE(pump([&] { return lib->loaded; }));
    EXPECT_EQ(entry_text(*lib->get_root_folder(), "name"), "Jane's books");
    EXPECT_EQ(folder_names(), std::vector<std::string>{"Novels"});
    drain();
    EXPECT_EQ(heard, (std::vector<std::string>{"root", "desk"}));
    EXPECT_EQ(on_server(), stored);

    lib->add_to_recent(document("r1", '1'));
    ASSERT_TRUE(uploaded(3));
    const auto items = on_server_items();
    EXPECT_EQ(items[0]->id, "root");
    EXPECT_EQ(items[1]->id, "desk");
    // The recent list was created by this edit under a key of its own, so its type is compared and
    // not its id.
    EXPECT_EQ(items[2]->type, "recent");
}

} // namespace
