// The controller's start-up chain, closing and notifications, on the
// test's thread with a queue clock and doubles of the data managers, the
// download caches and the main window.
#include "shell/controller/tests/controller_stage.h"

#include "core/net/settings.h"
#include "core/sqlite/db.h"
#include "core/text/string_table.h"
#include "shell/frames/main_window.h"
#include "windowing/app/tool_info.h"
#include "windowing/app/ui_call_queue.h"

#include <stdexcept>
#include <thread>

namespace {

using namespace controller_test;
using mode = appdata_manager::user_mode;

// The value itself does not matter, only that it differs from the anonymous account's key: a
// stored user with this key gets a data manager of its own beside the anonymous account's.
const std::string other_key = "0123456789ABCDEF0123456789ABCDEF";

// Loads the account on each call, so the key is read while the stage's environment settings are in
// force; a namespace-scope constant would be read before a stage exists.
std::string anonymous_key() {
    return tb::ft::load_anonymous_account().key;
}

using central_chain = stage;

// Ends a table row's controller and starts the next row with no requests
// and an empty log.
void start_over(stage& s) {
    // The controller goes first and the drain then runs what it left on the queue, so the "gone"
    // lines of this row still land in the old log and not in the next row's.
    s.controller.reset();
    s.drain();
    s.requests.clear();
    // The log is closed before its file is removed and opened again after, so that sequence() of
    // the next row starts from an empty file.
    shutdown_logging();
    fs::remove(s.dir / "log.txt");
    init_logging((s.dir / "log.txt").string());
}

TEST_F(central_chain, StartModesChooseTheDataManagers) {
    struct row {
        const char* what;
        std::int32_t mode;
        std::string key, name, password;
        std::vector<std::string> made; // the managers, as the doubles note them
    };
    // The expected lines have the form "data made mode=M online=O [key and name]". The anonymous
    // manager is made first in each row. It is online when it also serves the user; otherwise it
    // is offline and a second, online manager follows. A stored key equal to the anonymous one
    // gives a single manager in mode 1 with an empty key, just as the anonymous mode does.
    const std::vector<row> rows = {
        {"anonymous account", mode::anonymous, "", "", "", {"data made mode=1 online=1 []"}},
        {"stored anonymous key",
         mode::stored_user,
         anonymous_key(),
         "",
         "",
         {"data made mode=1 online=1 []"}},
        {"stored user",
         mode::stored_user,
         other_key,
         "",
         "",
         {"data made mode=1 online=0 []", "data made mode=0 online=1 [" + other_key + "]"}},
        {"signing in",
         mode::signing_in,
         "",
         "jane",
         "pw 1",
         {"data made mode=1 online=0 []", "data made mode=2 online=1 [jane]"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        start(r.mode, r.key, r.name, r.password);
        // One expected manager means that it serves both the start-up screen and the user; two
        // mean that the user has a separate one at index 1.
        const bool anonymous = r.made.size() == 1;
        // The anonymous account's manager hears everything when it serves
        // the user; otherwise only whether it is ready.
        auto& notes = data(0).notifications();
        // A stand-in for the start-up screen leaves "app.cfg" to the user
        // who signs in.
        EXPECT_EQ(data(0).names_last_user, anonymous);
        EXPECT_EQ(static_cast<bool>(notes.token_expired), anonymous);
        EXPECT_EQ(static_cast<bool>(notes.upload_error), anonymous);
        EXPECT_EQ(static_cast<bool>(notes.signed_in), anonymous);
        EXPECT_TRUE(notes.started && notes.unknown_user);
        EXPECT_TRUE(requests.empty());

        ready(0);
        EXPECT_TRUE(controller->startup_frame);
        if (anonymous) {
            EXPECT_EQ(controller->current_data, controller->default_data);
            EXPECT_FALSE(data(0).notifications().started); // it reports once
        } else {
            // Stops the test here if the user's manager is absent, since data(1) below would index
            // past the end of the list.
            ASSERT_EQ(managers.size(), 2u);
            auto& user = data(1);
            EXPECT_EQ(user.mode().mode, r.mode);
            EXPECT_EQ(user.mode().user_name, r.name);
            EXPECT_EQ(user.mode().password, r.password);
            // The user's manager hears everything, its upload errors too.
            for (bool set : {static_cast<bool>(user.notifications().token_expired),
                             static_cast<bool>(user.notifications().upload_error),
                             static_cast<bool>(user.notifications().signed_in),
                             static_cast<bool>(user.notifications().page_access_changed)})
                EXPECT_TRUE(set);
            EXPECT_TRUE(requests.empty()); // the user's data are not ready yet
            ready(1);
        }
        // Collected after both managers have reported, so a manager made late in the chain would
        // show up as an extra line.
        std::vector<std::string> made;
        for (const auto& line : sequence())
            if (line.rfind("data made", 0) == 0)
                made.push_back(line);
        EXPECT_EQ(made, r.made);
        // The settings are the one request out at this point: the strings and the skin are asked
        // for as the replies come in.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].request.tag, "cfg");
        EXPECT_TRUE(controller->workspace);
        // The cover resources wait for the user's configuration.
        EXPECT_FALSE(controller->resources);

        start_over(*this);
    }
}

TEST_F(central_chain, AnUnknownUserGoesOnAsTheAnonymousAccount) {
    start(mode::stored_user, other_key);
    ready(0);
    // The notification is posted on the manager's own queue and run by the drain, not called
    // directly. Handling it destroys that very manager, so data(1) must not be used afterwards.
    data(1).report(data(1).notifications().unknown_user);
    drain();
    // The user's manager is gone; the anonymous account's serves.
    ASSERT_EQ(managers.size(), 1u);
    // The list holds raw pointers that the doubles' destructors take out, so a size of one shows
    // that the user's manager was really destroyed and not merely set aside.
    EXPECT_EQ(controller->current_data.get(), managers[0]);
    EXPECT_EQ(controller->current_data, controller->default_data);
    EXPECT_TRUE(controller->current_data->names_last_user);
    ASSERT_EQ(requests.size(), 1u);
    // The anonymous account's manager reported ready before, in ready(0). The chain therefore goes
    // on from it at once, with no second report and no new "data made" line.
    EXPECT_EQ(
        sequence_from("::on_unknown_user"),
        (std::vector<std::string>{"::on_unknown_user", "data gone " + other_key,
                                  "::on_data_started", "window made", "request user_config cfg"}));
}

TEST_F(central_chain, SettingsStringsAndSkinInTurnThenTheSkinsLayout) {
    start(mode::anonymous);
    ready(0);
    EXPECT_EQ(requests.size(), 1u);
    reply settings = ok_reply(bat::data_manager::reply_type::data);
    settings.data = std::make_shared<std::stringstream>(
        "<user xmlns=\"http://quarlo.example/schema/cfg\"><view><left>5</left><top>6</top>"
        "<width>700</width><height>500</height></view></user>");
    // Each answer drains the queue before and after it, so the next request of the chain has been
    // sent when the call returns.
    answer("user_config", settings);
    EXPECT_EQ(controller->user_config->width, 700);
    // The cover resources come before the request for the strings. The settings in this reply say
    // nothing of the site, and the switch is then on, shown as the final 1.
    EXPECT_EQ(
        sequence_from("cover resources made"),
        (std::vector<std::string>{"cover resources made en-us 1", "request init_strings strings"}));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].request.tag, "strings");

    reply strings = ok_reply(bat::data_manager::reply_type::data);
    strings.data = std::make_shared<std::stringstream>(
        "<strings xmlns=\"http://quarlo.example/schema/rsd\"><string id=\"x:chain\">Chained"
        "</string></strings>");
    answer("init_strings", strings);
    EXPECT_EQ(vqm::string_table::find("x:chain").value_or(""), "Chained");
    ASSERT_EQ(requests.size(), 3u);
    const auto& skin = requests[2].request;
    EXPECT_EQ(skin.tag, "skin");
    EXPECT_EQ(skin.path.kind, 0);
    EXPECT_EQ(skin.path.path, "default");
    EXPECT_EQ(skin.params, (std::map<std::string, std::string>{{"timeout", "2000"}}));

    // A reply of type path names a local file instead of carrying a stream; the controller takes
    // that path over as its skin path and asks the cache for the layout inside the archive.
    reply archive = ok_reply(bat::data_manager::reply_type::path);
    archive.path = (dir / "skins" / "default.zip").string();
    answer("workspace_skin", archive);
    EXPECT_EQ(controller->skin_path, archive.path);
    const auto layout_requests = data(0).cache->requests();
    ASSERT_EQ(layout_requests.size(), 1u);
    EXPECT_EQ(layout_requests[0].key.path, archive.path);
    EXPECT_EQ(layout_requests[0].key.item, "layout.bcf");
    // The token of the layout request is kept while the request is out, which lets the controller
    // match it to its cancellation or its end.
    EXPECT_EQ(controller->storage_tokens->tokens,
              std::vector<tb::owner_token>{layout_requests[0].cookie});
    // The string table is shared by the whole process and outlives the controller, so the test's
    // entry is taken out again for the tests that follow.
    vqm::string_table::clear();
}

// The cover resources are made once the user's settings are read, with
// their site switch: a user who switched the site off has nothing fetched
// from the host.
TEST_F(central_chain, TheCoverResourcesTakeTheSiteSwitchOfTheUsersSettings) {
    struct row {
        const char* settings; // null: the settings cannot be read
        const char* made;
    };
    // Only an explicit false turns the site off. Settings without the element, as in the row with
    // the empty text, and settings that were refused both leave it on.
    const row rows[] = {
        {"<root_url><enable>false</enable></root_url>", "cover resources made en-us 0"},
        {"<root_url><enable>true</enable></root_url>", "cover resources made en-us 1"},
        {"", "cover resources made en-us 1"},
        {nullptr, "cover resources made en-us 1"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.settings ? r.settings : "(refused)");
        start(mode::anonymous);
        ready(0);
        // Checked before the reply, so that resources made too early, without knowing the switch,
        // would be noticed.
        EXPECT_FALSE(controller->resources);
        if (r.settings) {
            reply settings = ok_reply(bat::data_manager::reply_type::data);
            settings.data = std::make_shared<std::stringstream>(
                std::string("<user xmlns=\"http://quarlo.example/schema/cfg\">") + r.settings +
                "</user>");
            answer("user_config", settings);
        } else {
            answer("user_config", refused());
        }
        EXPECT_TRUE(controller->resources);
        std::vector<std::string> made;
        for (const auto& line : sequence())
            if (line.rfind("cover resources made", 0) == 0)
                made.push_back(line);
        // Comparing the whole list also shows that the resources were made once, and not first
        // with a default and again with the user's switch.
        EXPECT_EQ(made, std::vector<std::string>{r.made});
        start_over(*this);
    }
}

TEST_F(central_chain, RepliesThatFail) {
    // Settings not read: the chain goes on with the defaults.
    start(mode::anonymous);
    ready(0);
    answer("user_config", refused());
    EXPECT_TRUE(logged("ERROR  : quarlo:vqm::central::on_user_config: status=2"));
    // A width of -1 is what the configuration holds when no settings were read.
    EXPECT_EQ(controller->user_config->width, -1);
    ASSERT_EQ(requests_of("init_strings").size(), 1u);

    // Strings not read: the table stays, the skin is asked for.
    vqm::string_table::clear();
    // The table was emptied just before, so that it can be seen to stay empty: a refused reply
    // puts nothing into it.
    answer("init_strings", refused());
    EXPECT_TRUE(logged("ERROR  : quarlo:vqm::central::on_cached_strings"));
    EXPECT_TRUE(vqm::string_table::snapshot()->empty());
    ASSERT_EQ(requests_of("workspace_skin").size(), 1u);

    // The default skin refused: the program cannot go on.
    reply none = refused();
    none.path = "/res/default.zip";
    // The queue is served on the test's thread, so an exception thrown while the reply is handled
    // comes out of answer() and can be caught here.
    try {
        answer("workspace_skin", none);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "unable to ope application skin definition");
    }
    EXPECT_TRUE(logged("ERROR  : quarlo:vqm::central::on_open_skin_zip: /res/default.zip"));
    // The error comes before a layout is asked for, so nothing is left waiting in the cache.
    EXPECT_TRUE(data(0).cache->requests().empty());
}

TEST_F(central_chain, AnotherSkinRefusedGoesOnWithTheRepliedPath) {
    start(mode::anonymous);
    ready(0);
    // The user chose another skin.
    auto& manager = data(0);
    // The double's init_database opens no database, so the test gives the store one of its own. It
    // must be there before the chain is answered, because the name in the skin request comes from
    // its "skin_name" row.
    manager.store().use_user_db(std::make_unique<tb::db>((dir / "user.db").string()));
    tb::db::stm(*manager.store().user_db(), "CREATE TABLE usercfg (key TEXT, value TEXT)").commit();
    tb::db::stm(*manager.store().user_db(), "INSERT INTO usercfg VALUES ('skin_name', 'dusk')")
        .commit();
    // An accepted reply without data is enough to move the chain on to the strings.
    answer("user_config", ok_reply());
    answer("init_strings", refused());
    EXPECT_EQ(requests_of("workspace_skin").at(0).request.path.path, "dusk");
    reply none = refused();
    none.path = "/res/dusk.zip";
    answer("workspace_skin", none);
    // Unlike the default skin, whose refusal ends the start with an error, a chosen skin that is
    // refused still leads to a layout request, for the path that came with the refusal.
    ASSERT_EQ(data(0).cache->requests().size(), 1u);
    EXPECT_EQ(data(0).cache->requests()[0].key.path, "/res/dusk.zip");
}

// Brought up to the point where the main layout is asked for; `screen_up`:
// the start-up layout arrived before.
struct central_timeline : stage {
    // Leaves the clock 800 ms after the managers reported, when the start-up layout has been asked
    // for, and the main layout request unanswered. With `screen_up` false the start-up request
    // stays in the cache of manager 0, and a test can still answer it late.
    void bring_up(std::int32_t start_mode, bool screen_up) {
        start(start_mode, start_mode == mode::stored_user ? other_key : "");
        ready(0);
        if (start_mode != mode::anonymous)
            ready(1);
        advance(800);
        if (screen_up) {
            data(0).cache->answer(startup_zip(), startup_layout());
            drain();
            ASSERT_TRUE(controller->startup_frame && controller->startup_frame->controller);
        }
        answer_chain(skin);
    }
    // The user's manager is the last one made: index 1 of two for a stored user, index 0 for the
    // anonymous account, where it is also the start-up screen's. At least one manager must exist,
    // or the index wraps round.
    test_storage& user_cache() { return *data(managers.size() - 1).cache; }
    // The cache double finds requests by the archive's path and does not forget them once
    // answered, so a second call would deliver the layout again.
    void main_layout_out() {
        user_cache().answer(skin, main_layout());
        drain();
    }
    // Counts over the whole log of the test, so a check for 1 after a later event also proves that
    // the window was not given its layout twice.
    int set_bcf_calls() {
        int n = 0;
        for (const auto& line : sequence())
            n += line.rfind("window set_bcf", 0) == 0;
        return n;
    }
    // Built from the stage's own folder, which exists by now because base members are initialised
    // first. The same text goes into the skin reply and later finds the layout request, so the two
    // must agree.
    const std::string skin = (dir / "skins" / "default.zip").string();
};

TEST_F(central_timeline, TheStartupScreenLoads800msAfterTheAnonymousAccountIsReady) {
    start(mode::stored_user, other_key);
    ready(0);
    // 799 ms bring no request and one more makes 800, which pins the delay to the millisecond on
    // the test's clock.
    advance(799);
    EXPECT_TRUE(data(0).cache->requests().empty());
    advance(1);
    const auto asked = data(0).cache->requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].key.path, fs::path(startup_zip()).string());
    EXPECT_EQ(asked[0].key.item, "layout.bcf");
    EXPECT_EQ(fs::path(startup_zip()).filename(), "startup.zip");

    // After a user switch it loads at once.
    controller.reset();
    drain();
    // The controller is made by hand instead of through start(), since the delay has to be changed
    // between making it and starting it.
    make_controller();
    controller->startup_delay = 0;
    controller->start(appdata_manager::user_mode{});
    drain();
    ready(0);
    // The clock has not moved since the start, so the request can only come from the delay of 0.
    // Index 0 is the new controller's manager, as the old ones left the list when they were
    // destroyed.
    EXPECT_EQ(data(0).cache->requests().size(), 1u);
}

TEST_F(central_timeline, TheMainWindowReplacesTheStartupScreen1500msLater) {
    bring_up(mode::stored_user, true);
    main_layout_out();
    // The clock stands still between the start-up layout and the main one, so the 1500 ms count
    // from both: nothing is swapped at 1499, and everything at 1500.
    advance(1499);
    EXPECT_TRUE(controller->startup_frame);
    EXPECT_EQ(set_bcf_calls(), 0);
    advance(1);
    EXPECT_FALSE(controller->startup_frame);
    EXPECT_FALSE(controller->default_data); // the anonymous account's manager is gone
    EXPECT_EQ(managers.size(), 1u);
    // "main" is the folder of the layout file, and the closing words "layout" and "storage" mean
    // that the window was handed both a parsed layout and a cache, neither of them null.
    EXPECT_EQ(sequence_from("::enter_setup"),
              (std::vector<std::string>{"::enter_setup",
                                        "window set_bcf main " + skin + " layout storage"}));
}

TEST_F(central_timeline, AMainLayoutBeforeTheStartupLayoutShowsAtOnce) {
    bring_up(mode::anonymous, false);
    // With no start-up layout loaded there is no screen to hold, so the window gets its layout in
    // the same drain, without advancing the clock.
    main_layout_out();
    EXPECT_EQ(set_bcf_calls(), 1);
    EXPECT_FALSE(controller->startup_frame);
    // The start-up layout comes late: nobody takes it.
    data(0).cache->answer(startup_zip(), startup_layout());
    drain();
    EXPECT_FALSE(controller->startup_frame);
    EXPECT_EQ(set_bcf_calls(), 1);
}

TEST_F(central_timeline, TroublesWithTheUsersFilesAreShownOnceTheMainLayoutIsThere) {
    start(mode::stored_user, other_key);
    // Heard before there is a main window (a damaged database found at
    // start), from either account's manager, and before its layout.
    data(0).notifications().trouble("start-up account");
    ready(0);
    data(1).notifications().trouble("user");
    data(1).notifications().unsaved("unsaved");
    ready(1);
    advance(800);
    answer_chain(skin);
    // The window object exists by now but has no layout yet, so this message has to wait like the
    // earlier ones.
    controller->tell_user("document");
    drain();
    EXPECT_EQ(set_bcf_calls(), 0);
    main_layout_out();
    advance(1500);
    controller->tell_user("later");
    controller->tell_unsaved("unsaved later");
    // Starting at the layout line makes the order part of the check: a message told before it
    // would be cut off here and missing from the list below. The four early messages come in the
    // order they were reported, then the two later ones.
    const auto tail = sequence_from("window set_bcf");
    std::vector<std::string> told;
    for (const auto& line : tail)
        if (line.rfind("window on_data_", 0) == 0)
            told.push_back(line);
    // A write that did not take goes to the status line.
    EXPECT_EQ(told, (std::vector<std::string>{
                        "window on_data_trouble start-up account", "window on_data_trouble user",
                        "window on_data_unsaved unsaved", "window on_data_trouble document",
                        "window on_data_trouble later", "window on_data_unsaved unsaved later"}));
}

TEST_F(central_timeline, LayoutsThatCannotBeHad) {
    start(mode::anonymous);
    ready(0);
    advance(800);
    data(0).cache->fail(startup_zip());
    drain();
    EXPECT_TRUE(logged("ERROR  : quarlo:vqm::central::on_startup_storage_status"));
    EXPECT_TRUE(controller->startup_tokens->tokens.empty());
    // The frame stays although its layout failed; it merely has no controller, the same state as
    // before the layout arrives.
    EXPECT_FALSE(controller->startup_frame->controller);
    // The start goes on; without its main layout there would never be a
    // main window (the cache cannot write it out on a full disk): the start
    // ends with the error the user is shown.
    answer_chain((dir / "skin.zip").string());
    // This only posts the failure. The handler runs, and throws, in the drain inside the try
    // block.
    data(0).cache->fail((dir / "skin.zip").string());
    try {
        drain();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), vqm::appdata_manager::start_failed_text());
    }
    EXPECT_NE(vqm::appdata_manager::start_failed_text().find("The disk may be full"),
              std::string::npos);
    EXPECT_TRUE(logged("ERROR  : quarlo:vqm::central::on_storage_status: 0"));
    // The token was dropped before the error was thrown, so no finished request is left in the
    // list.
    EXPECT_TRUE(controller->storage_tokens->tokens.empty());
    EXPECT_EQ(set_bcf_calls(), 0);
}

TEST_F(central_timeline, ClosingTwiceRunsOneEnd) {
    bring_up(mode::anonymous, false);
    main_layout_out();
    // The two continuations add different amounts, so the total tells them apart: 1 means the
    // first alone ran, 10 the second alone and 11 both.
    int ends = 0;
    controller->close(false, [&] { ++ends; });
    controller->close(false, [&] { ends += 10; });
    drain();
    EXPECT_EQ(requests_of("user_config").size(), 2u); // one load, one save
    // The end waits for the reply to the save; answering it is what lets the continuation run.
    answer("user_config", ok_reply());
    EXPECT_EQ(ends, 1);
}

TEST_F(central_timeline, ClosingBeforeTheUsersDataAreReady) {
    // The start-up screen shows, the user's manager is not ready: nothing
    // to save, the manager chosen is shut down.
    start(mode::stored_user, other_key);
    ready(0);
    advance(800);
    data(0).cache->answer(startup_zip(), startup_layout());
    drain();
    ASSERT_TRUE(controller->startup_frame && controller->startup_frame->controller);
    int ends = 0;
    controller->close(false, [&] { ++ends; });
    EXPECT_FALSE(controller->startup_frame);
    drain();
    // The user's settings were never asked for, so there are none to save, and the closing
    // finishes without a reply from the test.
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(ends, 1);
    // The shutdown follows the exit line directly. In the full exit a "connection closed" line
    // stands between them, but here no connection had been made.
    EXPECT_EQ(sequence_from("::exit").at(1), "::finish_exit");

    // No manager chosen yet: the end comes at once.
    controller.reset();
    drain();
    // Started but not reported ready, so a manager exists that the controller has not yet chosen.
    start(mode::anonymous);
    controller->close(false, [&] { ++ends; });
    drain();
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(sequence().back(), "::exit: 0"); // no shutdown follows
}

TEST_F(central_timeline, ClosingDuringTheHoldCancelsIt) {
    bring_up(mode::anonymous, true);
    main_layout_out();
    int ends = 0;
    controller->close(false, [&] { ++ends; });
    // Long enough for the hold to have run out, had the close not cancelled it; the window would
    // then have received its layout.
    advance(1500);
    EXPECT_EQ(set_bcf_calls(), 0);
    EXPECT_FALSE(controller->startup_frame);
    EXPECT_TRUE(controller->delayed.tokens.empty());
    answer("user_config", ok_reply());
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(set_bcf_calls(), 0);
}

TEST_F(central_timeline, AMainLayoutAfterClosingBeganIsDropped) {
    bring_up(mode::anonymous, true);
    int ends = 0;
    controller->close(false, [&] { ++ends; });
    // The cache had answered before the close; the answer arrives after it.
    main_layout_out();
    advance(1500);
    EXPECT_EQ(set_bcf_calls(), 0);
    answer("user_config", ok_reply());
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(set_bcf_calls(), 0);
}

// The end of a program whose main window shows, as the user closes it.
struct central_exit : central_timeline {
    void SetUp() override {
        central_timeline::SetUp();
        target.queue = &calls;
        // Stands in for waking the window's thread: it writes a line, which gives the call its
        // place in the exit order, and reports success.
        target.post = [](std::intptr_t) {
            note("UI call");
            return true;
        };
        // The test's thread plays the part of the UI thread.
        target.ui_thread = std::this_thread::get_id();
        set_ui_call_target(&target);
    }
    void TearDown() override {
        // The registered target is a member of this fixture, so it must be unregistered before the
        // fixture goes. It is done first, and a controller still alive is then destroyed by the
        // base without a target.
        set_ui_call_target(nullptr);
        central_timeline::TearDown();
    }
    tool_info calls;
    ui_call_target target;
};

TEST_F(central_exit, TheExitOrder) {
    bring_up(mode::anonymous, false);
    main_layout_out();
    ASSERT_EQ(vqm::frame::current_main_window(), controller.get());
    controller->close(false, [] { note("continuation"); });
    drain();
    // The controller stays the current main window while the save is out and gives that up once
    // the reply has come.
    EXPECT_EQ(vqm::frame::current_main_window(), controller.get());
    answer("user_config", ok_reply());
    EXPECT_EQ(vqm::frame::current_main_window(), nullptr);
    // The save is sent before the connection closes, and the window goes before the data manager.
    // The continuation comes last, when the manager is already destroyed, so what it starts does
    // not meet the old one.
    EXPECT_EQ(sequence_from("window on_closing"),
              (std::vector<std::string>{
                  "window on_closing",
                  "cover resources gone",
                  "request user_config cfg data",
                  "::on_cfg_saved",
                  "::exit: 0",
                  "connection closed central_manager/central/data_manager/connection/central",
                  "::finish_exit",
                  "window gone",
                  "::finish_exit: s1",
                  "::finish_exit: s2",
                  "UI call",
                  "::finish_exit: exit",
                  "::final",
                  "data gone " + anonymous_key(),
                  "continuation",
              }));
    EXPECT_FALSE(controller->current_data || controller->user_config || controller->connection);
}

TEST_F(central_timeline, TheWindowsPlaceIsSavedWhenAMoveEnds) {
    bring_up(mode::anonymous, false);
    main_layout_out();
    const std::size_t before = requests_of("user_config").size();
    controller->user_config->width = 700;
    controller->user_config->height = 500;
    controller->save_user_config();
    drain();
    // A copy of the list, kept in a variable because the reference below points into it.
    auto saves = requests_of("user_config");
    ASSERT_EQ(saves.size(), before + 1);
    const auto& data = saves.back().request.params;
    ASSERT_TRUE(data.count("data"));
    EXPECT_NE(data.at("data").find("<width>700</width>"), std::string::npos);
    EXPECT_NE(data.at("data").find("<height>500</height>"), std::string::npos);
    answer("user_config", ok_reply());
    // Once closing, the close's own save is the last.
    controller->close(false, {});
    drain();
    const std::size_t closing = requests_of("user_config").size();
    controller->save_user_config();
    drain();
    // The count has not grown, so a save asked for while closing sends no request and cannot come
    // after the close's own.
    EXPECT_EQ(requests_of("user_config").size(), closing);
    answer("user_config", ok_reply());
}

TEST_F(central_exit, AUserSwitchSignsOut) {
    bring_up(mode::stored_user, false);
    main_layout_out();
    // The flag true marks a user switch and shows as "::exit: 1" in the log, where an ordinary
    // close writes 0.
    controller->close(true, [] { note("continuation"); });
    answer("user_config", ok_reply());
    const auto tail = sequence_from("::exit");
    ASSERT_FALSE(tail.empty());
    EXPECT_EQ(tail[0], "::exit: 1");
    EXPECT_EQ(tail.back(), "continuation");
}

TEST_F(central_timeline, NotificationsWithAndWithoutTheMainWindow) {
    struct row {
        const char* what;
        std::int32_t start_mode;
        bool window;
        std::function<void(appdata_manager::callbacks&)> report;
        std::string seen; // the last line, or "" for none
    };
    auto expired = [](appdata_manager::callbacks& n) { n.token_expired(); };
    // An expired session goes to the window if there is one. Without it, a stored user leads to a
    // request for a new user with empty name and password, while for the anonymous account the
    // controller writes its own line and does nothing more.
    const std::vector<row> rows = {
        {"expired, window", mode::stored_user, true, expired, "window on_session_expired"},
        {"expired, user", mode::stored_user, false, expired, "new user [] []"},
        {"expired, anonymous", mode::anonymous, false, expired, "::on_token_expired"},
        {"connection", mode::anonymous, true,
         [](appdata_manager::callbacks& n) { n.connection_lost(); }, "window on_connection_lost"},
        {"upload", mode::anonymous, true,
         [](appdata_manager::callbacks& n) { n.upload_error("/doc/a"); },
         "window on_upload_error /doc/a"},
        {"a user's upload", mode::stored_user, true,
         [](appdata_manager::callbacks& n) { n.upload_error("/doc/b"); },
         "window on_upload_error /doc/b"},
        {"signed", mode::stored_user, true, [](appdata_manager::callbacks& n) { n.signed_in(); },
         "window on_signed"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        start(r.start_mode, r.start_mode == mode::stored_user ? other_key : "");
        ready(0);
        if (r.start_mode == mode::stored_user)
            ready(1);
        // Destroying the window writes its "window gone" line before the report, so it cannot be
        // mistaken for the last line checked below.
        if (!r.window)
            controller->workspace.reset();
        r.report(controller->current_data->notifications());
        drain();
        // The rows share one log, so only its last line is compared. That also shows that nothing
        // else was logged after the expected reaction.
        EXPECT_EQ(sequence().back(), r.seen);
        controller.reset();
        drain();
        requests.clear();
    }
}

TEST_F(central_timeline, PageViewSizes) {
    // Made but not started: the lookup needs no data manager.
    make_controller();
    // The 7 is a marker: a size that is not found must leave the caller's value alone.
    std::int32_t size = 7;
    EXPECT_FALSE(controller->find_page_view_size(size, 100));
    EXPECT_EQ(size, 7);
    controller->pvs_cache[100] = 412;
    EXPECT_TRUE(controller->find_page_view_size(size, 100));
    EXPECT_EQ(size, 412);
    // The key has to match exactly; the entry for 100 does not serve 125.
    EXPECT_FALSE(controller->find_page_view_size(size, 125));
}

} // namespace
