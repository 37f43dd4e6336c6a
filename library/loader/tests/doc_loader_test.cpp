// The document loader's import: for a user signed in against quarlo-server
// on loopback and for the anonymous user, who stays offline, one table of
// server copies (none, the same bytes, the same size with other bytes,
// another size) and store copies; then repeated reports of the books,
// closing while the server is asked, and the cover.
#include "library/loader/tests/loader_stage.h"

#include "core/itemtree/item_file.h"
#include "documents/library/library.h"
#include "server/testing/server_process.h"
#include "shell/controller/tests/quiet_workspace.h"
#include "tests/fixtures/default_deployment.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace loader_test;
using quarlo_server::testing::server_process;

// ---- The import, against each kind of server copy ----

enum class server_copy { none, same_bytes, same_size_other_bytes, other_size };
enum class store_before { empty, the_book, other_bytes };

struct import_row {
    const char* name;
    server_copy copy;
    store_before store;
    bool uploads;
};

const std::vector<import_row> import_rows = {
    {"a new book", server_copy::none, store_before::empty, true},
    {"the same bytes on the server, the store empty", server_copy::same_bytes, store_before::empty,
     false},
    {"the same bytes on the server, the store filled", server_copy::same_bytes,
     store_before::the_book, false},
    {"the same bytes on the server, the store holding other bytes", server_copy::same_bytes,
     store_before::other_bytes, false},
    {"the same size, other bytes", server_copy::same_size_other_bytes, store_before::empty, true},
    {"another size, the store holding other bytes", server_copy::other_size,
     store_before::other_bytes, true},
};

std::string copy_content(server_copy kind, const std::string& book) {
    switch (kind) {
    case server_copy::none:
        break;
    case server_copy::same_bytes:
        return book;
    case server_copy::same_size_other_bytes: {
        std::string other = book;
        other[other.size() / 2] = static_cast<char>(other[other.size() / 2] ^ 0x5A);
        return other;
    }
    case server_copy::other_size:
        return "a shorter copy";
    }
    return std::string();
}

// The info item the loader uploads beside the document.
std::string info_text(const std::string& docid, const std::string& title) {
    auto info = std::make_shared<hicl::item>("info", docid);
    info->values["title"] = hicl::item::value(title);
    info->values["author"] = hicl::item::value(std::string("Ann Author"));
    info->values["format"] = hicl::item::value(std::string("epub"));
    std::ostringstream out;
    hicl::write(hicl::collection{info}, out);
    return out.str();
}

struct doc_loader_import : loader_stage {
    // Signs "jane" in against a fresh quarlo-server; true once signed in.
    bool sign_in() {
        server = std::make_unique<server_process>(test_fixtures::default_deployment());
        site = std::make_unique<test_fixtures::scoped_env>("QUARLO_SITE_ROOT", server->url());
        backend = std::make_unique<test_fixtures::scoped_env>("QUARLO_BACKEND_ROOT", server->url());
        server->add_user("jane", "pw-jane");
        return sign_in_as("jane", "pw-jane");
    }

    // One row: imports a book of its own and checks what the loader sent,
    // stored and reported.
    void import(const import_row& row, int number) {
        SCOPED_TRACE(row.name);
        const std::string id = "row-" + std::to_string(number);
        const std::string chosen = book_file(id + ".epub", id);
        const std::string book = test_fixtures::read_file(chosen);
        completions.clear();
        data->hold_tags = {"read_file"};
        make(chosen);
        const auto read = wait_document_read();
        ASSERT_TRUE(read);
        const std::string docid = loader->book->docid;
        auto paths = data->store().get_doc_paths(docid);
        const fs::path store = paths["local_store"];
        EXPECT_EQ(loader->remote_path, paths["doc_public_file"]);
        EXPECT_EQ(fs::path(loader->remote_path).filename(), "document.vqm");
        const fs::file_time_type old_time =
            fs::file_time_type::clock::now() - std::chrono::hours(5);
        if (row.store != store_before::empty) {
            write_file(store, row.store == store_before::the_book ? book : "an older copy");
            fs::last_write_time(store, old_time);
        }
        const std::string copy = copy_content(row.copy, book);
        if (server) {
            if (row.copy != server_copy::none)
                server->put_file(loader->remote_path, copy);
            pass(*read);
        } else if (row.copy == server_copy::none) {
            pass(*read);
        } else {
            write_file(dir / "server_copy", copy);
            read->connection->on_reply(read->id,
                                       answer(status::ok, (dir / "server_copy").string()));
        }
        ASSERT_TRUE(run_passing([&] { return !completions.empty(); })) << log();
        drain();
        EXPECT_EQ(completions, std::vector<std::string>{loader->remote_path});
        EXPECT_EQ(requests("write_file", loader->remote_path), row.uploads ? 1u : 0u);
        const std::string info_path = paths["my_public"] + "doc_info.hcl";
        // A write without a reply handler is sent on by the data manager
        // itself, so it may be seen twice.
        EXPECT_EQ(requests("write_file", info_path) > 0, row.uploads);
        EXPECT_EQ(test_fixtures::read_file(store), book);
        if (row.store == store_before::the_book) {
            EXPECT_EQ(fs::last_write_time(store), old_time);
        }
        const auto what = loader->imported();
        EXPECT_EQ(what.docid, docid);
        EXPECT_EQ(what.title, "Imported " + id);
        EXPECT_EQ(what.author, "Ann Author");
        EXPECT_EQ(what.format, "epub");
        EXPECT_EQ(what.file_path, chosen);
        EXPECT_EQ(what.remote_path, loader->remote_path);
        EXPECT_TRUE(what.drm.empty());
        if (row.uploads) {
            const auto* sent = request("write_file", loader->remote_path);
            ASSERT_TRUE(sent);
            EXPECT_EQ(sent->params.at("local_file"), chosen);
            EXPECT_TRUE(sent->params.count("auto_create"));
            const auto* info = request("write_file", info_path);
            ASSERT_TRUE(info);
            EXPECT_EQ(info->params.at("local_text"), info_text(docid, "Imported " + id));
            EXPECT_TRUE(info->params.count("auto_create"));
        }
        if (server && row.uploads) {
            // The upload queue sends both to the server.
            EXPECT_TRUE(run_passing([&] {
                const auto stored = server->stored_file(loader->remote_path);
                const auto info = server->stored_file(info_path);
                return stored && stored->content == book && info &&
                       info->content == info_text(docid, "Imported " + id);
            }));
        }
        loader.reset();
        drain();
    }

    std::unique_ptr<server_process> server;
    std::unique_ptr<test_fixtures::scoped_env> site;
    std::unique_ptr<test_fixtures::scoped_env> backend;
};

TEST_F(doc_loader_import, SignedInAgainstTheServer) {
    ASSERT_TRUE(sign_in());
    int number = 0;
    for (const import_row& row : import_rows)
        import(row, ++number);
}

TEST_F(doc_loader_import, AnonymousAndOffline) {
    int number = 0;
    for (const import_row& row : import_rows)
        import(row, ++number);
}

// A book whose edition already has a custom front: the cover the import
// shows is that front, not the book's own picture, so the completion waits
// for the edition's designs.
TEST_F(doc_loader_import, TheCoverIsTheCustomFrontTheBookAlreadyHas) {
    ASSERT_TRUE(sign_in());
    const std::string chosen = book_file("custom.epub", "custom-front");
    data->hold_tags = {"read_file"};
    make(chosen);
    const auto read = wait_document_read();
    ASSERT_TRUE(read);
    auto paths = data->store().get_doc_paths(loader->book->docid);
    auto design = std::make_shared<hicl::item>("front_cover", "f1");
    design->values["using"] = hicl::item::value();
    design->values["html"] = hicl::item::value("<p>My own front</p>");
    std::ostringstream edition;
    hicl::write(hicl::collection{design}, edition);
    server->put_file(paths["private"] + "edition/default/edition.hcl", edition.str());
    pass(*read);
    ASSERT_TRUE(run_passing([&] { return !completions.empty(); })) << log();
    const auto* front = loader->book->find_front_cover_item();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->href, "<p>My own front</p>");
}

// ---- Steps ----

using doc_loader_steps = loader_stage;

// A book that reports "updated" again asks the server once; the reopened
// book's repeated reports give one completion.
TEST_F(doc_loader_steps, RepeatedReportsGiveOneReadAndOneCompletion) {
    data->hold_tags = {"read_file"};
    make(book_file("book.epub", "repeated"));
    const auto read = wait_document_read();
    ASSERT_TRUE(read);
    loader->on_opened();
    drain();
    EXPECT_EQ(requests("read_file", loader->remote_path), 1u);
    EXPECT_FALSE(document_read());
    pass(*read);
    ASSERT_TRUE(run_passing([&] { return !completions.empty(); }));
    loader->on_open_cached();
    loader->on_opened();
    drain();
    EXPECT_EQ(completions.size(), 1u);
    EXPECT_EQ(requests("read_file", loader->remote_path), 1u);
}

// Closed while the server is asked: the reply is dropped with the
// connection, nothing is written and nothing completes.
TEST_F(doc_loader_steps, ClosingDuringTheReadDropsEverything) {
    data->hold_tags = {"read_file"};
    make(book_file("book.epub", "closed"));
    ASSERT_TRUE(wait_document_read());
    const std::string remote = loader->remote_path;
    loader.reset();
    data->held.clear();
    advance(1000);
    EXPECT_EQ(requests("write_file", remote), 0u);
    EXPECT_TRUE(completions.empty());
}

// The cover: one cover frame of 150 pages in mode 5 in "cover_box", shown;
// its cover-ready report reaches the creator 100 ms later. A second request
// makes no second cover.
TEST_F(doc_loader_steps, TheCoverIsMadeOnceAndReportsAHundredMillisecondsAfterItIsDrawn) {
    make(book_file("book.epub", "cover"));
    ASSERT_TRUE(run_until([&] { return !completions.empty(); }));
    const auto box = bat::bc::find_box(loader->element, "cover_box");
    ASSERT_TRUE(box);
    EXPECT_FALSE(bat::bc::is_visible(box));
    int ready = 0;
    loader->show_cover([&ready] { ++ready; });
    loader->show_cover([&ready] { ready += 10; });
    ASSERT_EQ(covers.size(), 1u);
    EXPECT_TRUE(bat::bc::is_visible(box));
    EXPECT_EQ(covers[0].place.name, "book_cover");
    EXPECT_EQ(covers[0].place.definition, "book_cover_view");
    EXPECT_EQ(covers[0].place.owner, box);
    EXPECT_EQ(covers[0].document, loader->book);
    EXPECT_EQ(covers[0].pages, 150);
    EXPECT_EQ(covers[0].mode, 5);
    EXPECT_TRUE(loader->find_child("book_cover"));
    covers[0].further();
    drain();
    advance(99);
    EXPECT_EQ(ready, 0);
    advance(1);
    EXPECT_EQ(ready, 1);
}

// The server cannot be reached during the import: the edition read fails
// without saying the file is missing. For a book new to the reader's
// library the cover snapshot made at the end of the import is written all
// the same (the data manager sends it later); for one her library holds,
// whose edition may hold her designs, it waits for a read as before.
TEST_F(doc_loader_steps, UnreachedTheSnapshotsOfABookNewToTheLibraryAreWritten) {
    struct library_workspace : controller_test::quiet_workspace {
        using quiet_workspace::quiet_workspace;
        std::shared_ptr<vqm::doc::library> user_library() override { return library; }
        std::shared_ptr<vqm::doc::library> library;
    };
    const std::string snapshot = (dir / "snapshot.jpg").string();
    write_file(snapshot, "jpeg");
    for (const bool held_by_library : {false, true}) {
        SCOPED_TRACE(held_by_library ? "in the library" : "new to the library");
        completions.clear();
        data->hold_tags = {"read_file"};
        make(book_file("offline.epub", held_by_library ? "offline-held" : "offline-new"));
        const auto read = wait_document_read();
        ASSERT_TRUE(read);
        const std::string docid = loader->book->docid;
        const std::string edition =
            data->store().get_doc_paths(docid)["private"] + "edition/default/edition.hcl";
        auto workspace = std::make_unique<library_workspace>(*controller);
        workspace->model = layout;
        workspace->library = std::make_shared<vqm::doc::library>(controller->own_queue, 10, nullptr,
                                                                 data.get(), nullptr);
        auto entry = std::make_shared<hicl::item>("document", "e1");
        entry->values["docid"] = hicl::item::value(held_by_library ? docid : std::string(32, 'f'));
        auto root = std::make_shared<hicl::item>("root_folder", "root");
        root->values["documents"].content =
            std::make_shared<hicl::collection>(hicl::collection{entry});
        workspace->library->items = {root};
        controller->workspace = std::move(workspace);
        pass(*read);
        // Every edition read answers that the server cannot be reached.
        const auto unreached = [&] {
            auto held = std::move(data->held);
            data->held.clear();
            for (auto& h : held) {
                if (h.r.path.path == edition)
                    h.connection->on_reply(h.id, answer(status::failed, ""));
                else
                    pass(h);
            }
        };
        ASSERT_TRUE(run_until([&] {
            unreached();
            return !completions.empty();
        })) << log();
        // Reads stay held: the edition's is answered as unreached.
        loader->book->set_front_cover_snapshot(snapshot);
        if (held_by_library) {
            // The change waits for a read of the edition, sending nothing.
            unreached();
            drain();
            unreached();
            drain();
            EXPECT_FALSE(loader->book->cover_changes.empty());
            EXPECT_EQ(requests("write_file", edition), 0u);
        } else {
            EXPECT_TRUE(run_until([&] {
                unreached();
                return requests("write_file", edition) > 0;
            })) << log();
        }
        loader.reset();
        covers.clear();
        drain();
    }
}

TEST_F(doc_loader_steps, WithoutACoverBoxThereIsNoCoverAndNoReport) {
    make(book_file("book.epub", "no_cover"));
    ASSERT_TRUE(run_until([&] { return !completions.empty(); }));
    reading_test::rename_box(loader->element, "cover_box", "elsewhere");
    bool ready = false;
    loader->show_cover([&ready] { ready = true; });
    advance(1000);
    EXPECT_TRUE(covers.empty());
    EXPECT_FALSE(loader->find_child("book_cover"));
    EXPECT_FALSE(ready);
}

} // namespace
