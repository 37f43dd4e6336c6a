// The item-collection jobs with a signed-in user's data manager against
// quarlo-server: files uploaded, fetched back, copied and removed.
#include "data/jobs/hicl_jobs.h"

#include "data/manager/tests/session_fixture.h"
#include "tests/fixtures/read_file.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace session_test;
using namespace std::chrono_literals;
using path_value = hicl::item::value::path;

const std::string jane = "jane";

// The user is added to the server before the test body runs, so that sign_in finds the account.
struct jobs_with_server : session_fixture {
    void SetUp() override { server.add_user(jane, "pw-jane"); }

    // Makes a job, with the done callback as its last argument, and pumps until that callback has
    // run. `done` starts from 0 again, so several jobs can run in turn in one test. The job is
    // returned still alive, for its results to be read before the caller resets it.
    template <class T, class... A> std::shared_ptr<T> run(A&&... args) {
        done = 0;
        auto job = bat::applet::make<T>(
            manager.get(), std::forward<A>(args)...,
            vqm::applet::done_callback(owner.get_reference(), [this] { ++done; }));
        EXPECT_TRUE(pump([&] { return done == 1; }));
        return job;
    }
    // Services the queues until the upload queue is empty, letting its
    // delayed starts come due.
    bool uploads_sent() {
        // Both conditions are needed: rows may still be queued while no upload is running. Only in
        // such a pause does the clock move on, by a second per check.
        return pump([&] {
            if (!manager->uploads().upload_running())
                clock.advance(1000ms);
            return !manager->uploads().upload_running() && upload_rows().empty();
        });
    }
    // A file the server lacks gives "(none)", which the test tells apart from an empty file's "".
    std::string stored(const std::string& item) {
        const auto f = server.stored_file(item);
        return f ? f->content : std::string("(none)");
    }
    static hicl::item_pointer item_with(const std::string& id,
                                        std::vector<std::pair<std::string, path_value>> paths) {
        auto it = std::make_shared<hicl::item>("cover", id);
        for (auto& [name, p] : paths)
            it->values[name].content = p;
        return it;
    }

    tb::aqueue owner{"owner", central};
    int done = 0;
    moved_clock clock;
};

TEST_F(jobs_with_server, files_go_up_come_back_are_copied_and_removed) {
    ASSERT_TRUE(sign_in(jane, "pw-jane"));
    const std::string front = "/user/private/jane/front.jpg";
    const std::string back = "/user/private/jane/back.jpg";
    const fs::path local = home / "upload";
    fs::create_directories(local);
    std::ofstream(local / "front.jpg") << "front picture";
    std::ofstream(local / "back.jpg") << "back picture";
    auto nested = std::make_shared<hicl::collection>();
    // The second path sits one level down, under "more", so the jobs must go into nested
    // collections to reach it.
    nested->push_back(item_with("2", {{"image", {back, (local / "back.jpg").string(), true}}}));
    auto first = item_with("1", {{"image", {front, (local / "front.jpg").string(), true}}});
    first->values["more"].content = nested;
    const hicl::collection items = {first};

    auto uploader = run<vqm::applet::hicl_uploader>(items);
    EXPECT_TRUE(uploader->not_stored.empty());
    EXPECT_FALSE(fs::exists(local / "front.jpg"));
    // The job's end reflects the data manager's answers only, so the server is looked at after the
    // upload queue has emptied.
    uploader.reset();
    ASSERT_TRUE(uploads_sent());
    EXPECT_EQ(stored(front), "front picture");
    EXPECT_EQ(stored(back), "back picture");

    // `items` still names the local files that the uploader has removed, so reading the contents
    // back proves that the resolver put new paths into its own copy.
    auto resolver = run<vqm::applet::hicl_resolver>(items);
    const auto& values = resolver->items.at(0)->values;
    EXPECT_EQ(test_fixtures::read_file(std::get<path_value>(values.at("image").content).local_path),
              "front picture");
    const auto& inner = *values.at("more").nested();
    EXPECT_EQ(test_fixtures::read_file(
                  std::get<path_value>(inner.at(0)->values.at("image").content).local_path),
              "back picture");
    // `values` and `inner` refer into the resolver's items, so it is released only after the last
    // read.
    resolver.reset();

    const std::string public_front = "/user/public/jane/front.jpg";
    // The destination comes first and the source second. Both items have id "1" and a value
    // "image", which pairs them; "more" has no counterpart here.
    const hicl::collection published = {item_with("1", {{"image", {public_front, "", false}}})};
    auto copier = run<vqm::applet::hicl_copier>(published, items);
    EXPECT_TRUE(copier->not_stored.empty());
    copier.reset();
    EXPECT_EQ(stored(public_front), "front picture");

    // The remover waits for no answers, so its end proves nothing yet and the server is polled
    // until both files are gone.
    run<vqm::applet::hicl_remover>(items).reset();
    EXPECT_TRUE(pump([&] { return stored(front) == "(none)" && stored(back) == "(none)"; }));
}

} // namespace
