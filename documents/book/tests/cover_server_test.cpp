// Cover changes of a signed-in user's book against quarlo-server: the
// pictures reach their server paths and the stored edition names them; a
// picture whose upload fails or stalls leaves the design as it was.
#include "documents/book/book.h"

#include "cover_fixture.h"
#include "data/manager/tests/session_fixture.h"
#include "documents/book/cover_files.h"
#include "documents/book/host.h"
#include "documents/book/tests/manager_host.h"
#include "host_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace session_test;
using namespace std::chrono_literals;
using book_test::server_path_of;

const std::string jane = "jane";

// The controller's side, with the signed-in user's data manager.
struct session_host : book_test::manager_host {
    session_host(tb::aqueue& q, vqm::appdata_manager& m) : central(q), manager(m) {}
    tb::aqueue& queue() override { return central; }
    vqm::appdata_manager* user_manager() override { return &manager; }
    bat::data_manager::connection* central_connection() override { return nullptr; }
    jj::xml::layout_pointer layout_model() override { return {}; }

    tb::aqueue& central;
    vqm::appdata_manager& manager;
};

struct cover_uploads : session_fixture {
    void SetUp() override {
        server.add_user(jane, "pw-jane");
        ASSERT_TRUE(sign_in(jane, "pw-jane"));
        quarlo_test::use_test_log();
        host = std::make_unique<session_host>(central, *manager);
        struct vqm::doc::book::callbacks cb;
        cb.on_updated = [this] { ++updates; };
        b = std::make_unique<book_test::plain_book>(host.get(), cb);
        vqm::doc::package p;
        p.titles = {{"main", "Covers"}};
        p.identifier = "urn:covers";
        b->set_package(p, true);
        ASSERT_TRUE(pump([&] { return updates >= 2 && !b->resolver; }));
        fs::create_directories(pictures);
    }
    void TearDown() override {
        b.reset();
        drain();
        session_fixture::TearDown();
    }

    // Services the queues until every change has been uploaded and the
    // pages built again.
    bool settled() {
        return pump([&] { return !b->uploader && b->cover_changes.empty() && !b->resolver; });
    }
    // Services the queues until the upload queue has sent everything.
    bool uploads_sent() {
        return pump([&] {
            if (!manager->uploads().upload_running())
                clock.advance(1000ms);
            return !manager->uploads().upload_running() && upload_rows().empty();
        });
    }
    std::optional<quarlo_server::testing::server_process::stored> on_server(const std::string& p) {
        return server.stored_file(p);
    }
    hicl::collection server_edition() {
        const auto f = on_server(b->paths.at("private") + "edition/" + b->edition + "/edition.hcl");
        return f ? book_test::hcl_items(f->content) : hicl::collection();
    }
    std::string picture(const std::string& name, unsigned width, unsigned height) {
        return book_test::write_picture(pictures / name, width, height);
    }
    // The size of a picture stored on the server.
    std::pair<unsigned, unsigned> stored_size(const std::string& p) {
        const auto f = on_server(p);
        if (!f)
            return {0, 0};
        const fs::path copy = pictures / "from_server";
        std::ofstream(copy, std::ios::binary) << f->content;
        const auto image = pui::load_image(copy.string());
        return {image->width(), image->height()};
    }

    moved_clock clock;
    std::unique_ptr<session_host> host;
    std::unique_ptr<book_test::plain_book> b;
    int updates = 0;
    fs::path pictures = home / "pictures";
};

TEST_F(cover_uploads, pictures_reach_their_server_paths_and_the_stored_edition_names_them) {
    ASSERT_TRUE(b->set_front_cover_image("meta", picture("wide.png", 1201, 800)));
    const std::string back = picture("back.png", 100, 50);
    std::ifstream back_in(back, std::ios::binary);
    const std::string back_bytes((std::istreambuf_iterator<char>(back_in)), {});
    ASSERT_TRUE(b->set_back_cover_image(back));
    // The cover editor's snapshots of both sides, one right after the other.
    b->set_front_cover_snapshot(picture("front_snapshot.png", 30, 40));
    b->set_back_cover_snapshot(picture("back_snapshot.png", 30, 40));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(uploads_sent());

    const auto edition = server_edition();
    ASSERT_EQ(edition.size(), 2u);
    const auto front = vqm::doc::used_design(edition, "front_cover");
    const auto back_design = vqm::doc::used_design(edition, "back_cover");
    ASSERT_TRUE(front && back_design);
    EXPECT_EQ(stored_size(server_path_of(*front, "image")), std::make_pair(1200u, 799u));
    EXPECT_EQ(stored_size(server_path_of(*front, "snapshot")), std::make_pair(30u, 40u));
    const auto back_stored = on_server(server_path_of(*back_design, "image"));
    ASSERT_TRUE(back_stored);
    EXPECT_EQ(back_stored->content, back_bytes);
    EXPECT_EQ(stored_size(server_path_of(*back_design, "snapshot")), std::make_pair(30u, 40u));
    EXPECT_EQ(book_test::hcl_text(edition), book_test::hcl_text(b->edition_items));

    // Two quick front pictures: one design, holding the second; the first
    // picture leaves the server again.
    ASSERT_TRUE(b->set_front_cover_image("", picture("first.png", 20, 20)));
    ASSERT_TRUE(b->set_front_cover_image("", picture("second.png", 21, 21)));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(uploads_sent());
    const auto later = server_edition();
    ASSERT_EQ(later.size(), 2u);
    const auto last_front = vqm::doc::used_design(later, "front_cover");
    ASSERT_TRUE(last_front);
    EXPECT_EQ(stored_size(server_path_of(*last_front, "image")), std::make_pair(21u, 21u));
    EXPECT_TRUE(pump([&] { return !on_server(server_path_of(*front, "image")); }));
    EXPECT_EQ(server_path_of(*last_front, "snapshot"), "");
    EXPECT_FALSE(on_server(server_path_of(*front, "snapshot")));
}

TEST_F(cover_uploads, a_picture_not_stored_leaves_the_design_and_its_file) {
    ASSERT_TRUE(b->set_front_cover_image("old", picture("old.png", 20, 30)));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(uploads_sent());
    const std::string old_image = server_path_of(*b->edition_items.at(0), "image");
    ASSERT_TRUE(on_server(old_image));
    const std::string design = book_test::hcl_text(b->edition_items);
    // The design naming the old picture is written once that picture is
    // stored, and may be queued after the queue looked empty: its read of
    // the server copy must not be the one the stall below holds.
    ASSERT_TRUE(pump([&] {
        if (!manager->uploads().upload_running())
            clock.advance(1000ms);
        return book_test::hcl_text(server_edition()) == design;
    }));
    quarlo_test::log_capture log;

    // The server keeps the new picture's first read waiting past the
    // uploader's 4000 ms.
    rule stall;
    stall.path = "/api/";
    stall.call_method = "quarlo.read_file";
    stall.call_path = b->paths.at("private") + "edition/*";
    stall.stall_ms = 30000;
    stall.times = 1;
    server.add_rule(stall);
    const std::size_t reads = calls("quarlo.read_file").size();
    ASSERT_TRUE(b->set_front_cover_image("new", picture("stalled.png", 1300, 20)));
    ASSERT_TRUE(pump([&] { return calls("quarlo.read_file").size() > reads; }));
    const auto temporary = [&] {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(manager->store().net_folder()))
            n += entry.path().filename().string().rfind("stalled_", 0) == 0;
        return n;
    };
    EXPECT_EQ(temporary(), 1u);
    clock.advance(4000ms);
    ASSERT_TRUE(settled());
    EXPECT_TRUE(log.has_error("vqm::applet::hicl_uploader::on_upload_timeout"));
    EXPECT_TRUE(log.has_error("vqm::doc::book::on_upload_done: not stored, the design keeps its "
                              "image"));
    EXPECT_EQ(temporary(), 0u);
    EXPECT_EQ(book_test::hcl_text(b->edition_items), design);

    // A snapshot whose file is gone cannot be stored either.
    b->set_front_cover_snapshot((pictures / "gone.png").string());
    ASSERT_TRUE(settled());
    EXPECT_EQ(book_test::hcl_text(b->edition_items), design);

    // A picture that cannot be loaded is refused, and nothing is sent.
    const std::string text = (pictures / "text.png").string();
    std::ofstream(text) << "no picture";
    EXPECT_FALSE(b->set_front_cover_image("text", text));
    EXPECT_FALSE(b->uploader);

    ASSERT_TRUE(uploads_sent());
    EXPECT_TRUE(on_server(old_image));
    EXPECT_EQ(book_test::hcl_text(server_edition()), design);
}

} // namespace
