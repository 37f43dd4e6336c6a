// Save-as of a document that is only on the server, for a user signed in
// against quarlo-server on loopback: the download is saved, a failed one is
// shown as an error, and a local copy never reaches the server.
#include "library/grids/tests/grids_stage.h"

#include "server/testing/server_process.h"
#include "tests/fixtures/default_deployment.h"
#include "tests/fixtures/read_file.h"

#include <gtest/gtest.h>

namespace {

using namespace grids_test;
using quarlo_server::testing::server_process;

const std::string docid(32, 'b');
const std::string missing_docid(32, 'c');

struct save_as_server : stage {
    void SetUp() override {
        stage::SetUp();
        server.add_user("jane", "pw-jane");
        // The controller's user becomes jane, signed in.
        library.reset();
        ASSERT_TRUE(sign_in_as("jane", "pw-jane"));
        library = std::make_shared<vqm::doc::library>(
            controller->own_queue, 20, std::shared_ptr<vqm::user_store>(data, &data->store()),
            nullptr, nullptr);
        library->loaded = true;
        out = dir / "out";
        fs::create_directories(out);
        platform::shell::headless_shell::set_dialog_responder(
            [this](const platform::shell::file_dialog_request&) { return chosen; });
    }
    // The grid's save-as of an entry of `id` to `path`, until `done`.
    std::shared_ptr<library_documents> save(const std::string& id, const std::string& path,
                                            const std::function<bool(library_documents&)>& done) {
        chosen = path;
        library_documents::params p(library, false);
        p.documents = {entry("e1", id, {{"format", "epub"}})};
        auto grid = make_grid(p);
        grid->on_navigate("#event?act_=menu&id_=e1", mouse_fields());
        grid->on_popup_menu("e1", "save_as_file");
        EXPECT_TRUE(run_until([&] { return done(*grid); }));
        return grid;
    }
    static bool shows_error(const library_documents& grid) {
        const auto box = bat::bc::find_box(grid.element, "text_error");
        const auto html = box ? bat::bc::find_box(box, "html") : nullptr;
        return bat::bc::is_visible(box) && html && html->tag.html &&
               html->tag.html->find("Unable to download the document.") != std::string::npos;
    }
    // The requests of the server's log for `id`'s document file (the
    // grid's own read of the edition, for the cover snapshot, aside).
    std::size_t document_requests(const std::string& id) {
        std::size_t n = 0;
        for (const auto& r : server.requests()) {
            const std::string said = r.target + " " + r.body;
            if ((said.find("/doc/" + id + "/") != std::string::npos ||
                 said.find("%2Fdoc%2F" + id + "%2F") != std::string::npos) &&
                said.find("edition") == std::string::npos)
                ++n;
        }
        return n;
    }

    server_process server{test_fixtures::default_deployment()};
    test_fixtures::scoped_env site{"QUARLO_SITE_ROOT", server.url()};
    test_fixtures::scoped_env backend{"QUARLO_BACKEND_ROOT", server.url()};
    fs::path out;
    std::string chosen;
};

TEST_F(save_as_server, TheServersCopyIsSavedAFailedDownloadShownAndALocalCopyStaysLocal) {
    const std::string server_file = data->store().get_doc_paths(docid)["doc_public_file"];
    server.put_file(server_file, "the book on the server");
    save(docid, (out / "book").string(),
         [&](library_documents&) { return fs::exists(out / "book.epub"); });
    EXPECT_GT(document_requests(docid), 0u);
    EXPECT_TRUE(run_until(
        [&] { return test_fixtures::read_file(out / "book.epub") == "the book on the server"; }));

    // A document the server does not have.
    save(missing_docid, (out / "gone").string(), &shows_error);
    EXPECT_FALSE(fs::exists(out / "gone.epub"));

    // A local copy: the server hears nothing of it.
    const std::string local = data->store().get_doc_paths(docid)["local_store"];
    fs::create_directories(fs::path(local).parent_path());
    std::ofstream(local, std::ios::binary) << "the local book";
    server.reset();
    save(docid, (out / "local").string(),
         [&](library_documents&) { return fs::exists(out / "local.epub"); });
    EXPECT_EQ(test_fixtures::read_file(out / "local.epub"), "the local book");
    EXPECT_EQ(document_requests(docid), 0u) << [this] {
        std::string all;
        for (const auto& r : server.requests())
            all += r.method + " " + r.target + " " + r.body + "\n";
        return all;
    }();
}

} // namespace
