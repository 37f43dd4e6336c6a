// Save-as from the document grid's menu, through the headless file dialog:
// where the copy comes from, where it goes, and what the user is told.
#include "library/grids/tests/grids_stage.h"

#include "shell/frames/message_popup.h"
#include "tests/fixtures/read_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace grids_test;

// Runs the document grid's save-as command and checks the bytes on disk, the error line and the
// message box for the different places a copy can come from. The fixture's dialog responder
// records each request and answers with `chosen`, which `save` sets before it opens the entry's
// menu and runs the command. The entries share this docid, so `store_locally` decides whether a
// local copy exists for them. The download test skips the dialog and hands the grid its reply
// directly.
const std::string docid(32, 'a');

struct save_as : stage {
    void SetUp() override {
        stage::SetUp();
        out = dir / "out";
        fs::create_directories(out);
        // The responder captures the fixture, so it must not outlive it; the stage's TearDown
        // clears it.
        platform::shell::headless_shell::set_dialog_responder(
            [this](const platform::shell::file_dialog_request& r) {
                asked.push_back(r);
                return chosen;
            });
    }
    // Runs the entry's "save_as_file" command with `path` chosen.
    std::shared_ptr<library_documents> save(const hicl::item_pointer& e, const std::string& path) {
        // Must be set before the command runs, as the responder returns whatever it holds when the
        // dialog asks. An empty path stands for a cancelled dialog.
        chosen = path;
        library_documents::params p(library, false);
        p.documents = {e};
        auto grid = make_grid(p);
        grid->on_navigate("#event?act_=menu&id_=" + e->id, mouse_fields());
        grid->on_popup_menu(e->id, "save_as_file");
        // Both run before the return, so a test can check the disk and the grid straight away.
        run_ui();
        drain();
        return grid;
    }
    std::string local_store() { return data->store().get_doc_paths(docid)["local_store"]; }
    void store_locally(const std::string& bytes) {
        // An output stream does not create folders; without this the write would fail silently and
        // the test would run with no local copy.
        fs::create_directories(fs::path(local_store()).parent_path());
        std::ofstream(local_store(), std::ios::binary) << bytes;
    }
    // The text counts only while its box is visible, so an empty result means the user sees no
    // error, even if a hidden box still holds some text.
    static std::string error_line(const library_documents& grid) {
        const auto box = bat::bc::find_box(grid.element, "text_error");
        const auto html = box ? bat::bc::find_box(box, "html") : nullptr;
        return bat::bc::is_visible(box) && html && html->tag.html ? *html->tag.html : "";
    }
    // Counts from the start of the test, over the requests the data manager has seen. Reads of
    // other files are left out, so they do not upset a check for zero.
    std::size_t document_reads() const {
        std::size_t n = 0;
        for (const auto& r : data->seen)
            if (r.tag == "read_file" && r.path.path.find("document.vqm") != std::string::npos)
                ++n;
        return n;
    }

    // Only saved copies belong here; source files are put elsewhere, so an empty `out` shows that
    // nothing was saved.
    fs::path out;
    std::string chosen;
    std::vector<platform::shell::file_dialog_request> asked;
};

TEST_F(save_as, TheFiltersFollowTheEntrysFormat) {
    using filters = bat::uiproxy::file_filters;
    EXPECT_EQ(library_documents::save_filters("epub", true),
              (filters{{"Document (*.epub)", "*.epub"}, {"All Files (*.*)", "*.*"}}));
    EXPECT_EQ(library_documents::save_filters("mobi", true),
              (filters{{"Document (*.mobi)", "*."}, {"All Files (*.*)", "*.*"}}));
    EXPECT_EQ(library_documents::save_filters("", false), (filters{{"All Files (*.*)", "*.*"}}));
    // The dialog gets them, and a cancelled dialog saves nothing.
    store_locally("book");
    // The request is recorded before the empty answer goes back, so the filters can be checked
    // although nothing is saved.
    save(entry("e1", docid, {{"format", "epub"}}), "");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, platform::shell::dialog_kind::save);
    EXPECT_EQ(asked[0].filters.size(), 2u);
    EXPECT_TRUE(fs::is_empty(out));
}

// The bytes tell the source: "opened" is the file named by `local_file`, "stored" is the store's
// copy. When both exist, "opened" must win.
TEST_F(save_as, TheCopyComesFromTheOpenedFileOrTheLocalStoreAndGoesWhereItShould) {
    const std::string opened = (dir / "opened.epub").string();
    struct save_case {
        const char* name;
        values entry_values;
        bool in_store;
        const char* chosen;  // below `out`
        const char* written; // below `out`; "" for none
        const char* bytes;
    };
    // The format is added only to a name without an extension: "book" with epub becomes book.epub,
    // while "book.txt" stays as chosen. The format "../x" holds path characters, so "evil" is
    // written as it is.
    for (const auto& c : std::vector<save_case>{
             {"the extension added", {{"format", "epub"}}, true, "book", "book.epub", "stored"},
             {"the extension kept", {{"format", "epub"}}, true, "book.txt", "book.txt", "stored"},
             {"no format, nothing added", {}, true, "plain", "plain", "stored"},
             {"a format that is no plain name is not added",
              {{"format", "../x"}},
              true,
              "evil",
              "evil",
              "stored"},
             {"the file it was opened from, when there",
              {{"format", "epub"}, {"local_file", opened}},
              false,
              "from_disk",
              "from_disk.epub",
              "opened"},
             {"the opened file before the local store",
              {{"format", "epub"}, {"local_file", opened}},
              true,
              "both",
              "both.epub",
              "opened"},
         }) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out);
        fs::create_directories(out);
        // A store copy left by the case before would let a case with `in_store` false pass through
        // the wrong source. Removing a file that is not there is no error.
        fs::remove(local_store());
        std::ofstream(opened, std::ios::binary) << "opened";
        if (c.in_store)
            store_locally("stored");
        auto grid = save(entry("e1", docid, c.entry_values), (out / c.chosen).string());
        EXPECT_EQ(test_fixtures::read_file(out / c.written), c.bytes);
        EXPECT_FALSE(fs::exists(out / "x")) << "nothing written beside the chosen file";
        EXPECT_FALSE(grid->find_child("message_box"));
        EXPECT_EQ(error_line(*grid), "");
        grids.clear();
        drain();
    }
    // A local copy never asks the data manager (nor the server) for the
    // document.
    EXPECT_EQ(document_reads(), 0u);
}

// The store keeps its files private to the user; a saved copy is a file of
// the user's like any new one, with the mode the umask leaves, and a copy
// saved onto the very file it comes from keeps its bytes.
TEST_F(save_as, ASavedCopyHasTheModeOfANewFile) {
    store_locally("stored");
    // With the source at 0600, a copy that took over its mode would be 0600 under each mask. The
    // expected modes are 0644 for 022, 0664 for 002 and 0600 for 077, so the first two tell the
    // difference.
    fs::permissions(local_store(), fs::perms::owner_read | fs::perms::owner_write);
    for (const mode_t mask : {022, 002, 077}) {
        SCOPED_TRACE(mask);
        // The umask belongs to the whole process, so it is changed just around the save and put
        // back before anything else is written.
        const mode_t before = ::umask(mask);
        // Each mask gets its own name, because writing over an existing file would keep that
        // file's old mode. The number is decimal: 022 gives book18.epub.
        const fs::path written = out / ("book" + std::to_string(mask) + ".epub");
        save(entry("e1", docid, {{"format", "epub"}}), written.string());
        ::umask(before);
        EXPECT_EQ(test_fixtures::read_file(written), "stored");
        EXPECT_EQ(static_cast<mode_t>(fs::status(written).permissions()), 0666 & ~mask);
        grids.clear();
        drain();
    }
    const std::string opened = (dir / "same.epub").string();
    std::ofstream(opened, std::ios::binary) << "opened";
    // Source and target are one path here: opening it for writing first would empty it before it
    // was read. The store still holds "stored", so its bytes would show up too if the wrong source
    // were taken.
    save(entry("e1", docid, {{"format", "epub"}, {"local_file", opened}}), opened);
    EXPECT_EQ(test_fixtures::read_file(opened), "opened");
}

TEST_F(save_as, SignedOutWithoutALocalCopyTheUserIsToldToSignIn) {
    for (const auto& [title, shown] : std::vector<std::pair<std::string, std::string>>{
             {"", "Document isn't found on this machine."}, {"Moby", "Moby isn't found"}}) {
        auto grid = save(entry("e1", docid, {{"format", "epub"}, {"title", title}}),
                         (out / "book").string());
        auto* box = grid->find_optional_child<vqm::frame::message>("message_box");
        ASSERT_TRUE(box);
        // The name must open the text, hence position 0; an entry with an empty title is called
        // "Document".
        EXPECT_EQ(box->text.find(shown), 0u) << box->text;
        EXPECT_EQ(box->flags, vqm::frame::message::message_kind);
        grids.clear();
        drain();
    }
    // The user is told without the data manager being asked for the document at all.
    EXPECT_EQ(document_reads(), 0u);
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(save_as, ACopyThatFailsIsShownAsAnError) {
    store_locally("stored");
    // The source is there, but the folder out/no/such is not, and save-as does not create it, so
    // it is the write that fails.
    auto grid =
        save(entry("e1", docid, {{"format", "epub"}}), (out / "no" / "such" / "book").string());
    EXPECT_NE(error_line(*grid).find("Unable to save the document."), std::string::npos);
    EXPECT_NE(log().find("vqm::frame::library_documents::on_save_file: path="), std::string::npos);
}

TEST_F(save_as, ADownloadIsCopiedAndAFailedOneShownAsAnError) {
    // The download's answer, as the data manager gives it.
    const std::string fetched = (dir / "fetched.vqm").string();
    std::ofstream(fetched, std::ios::binary) << "from the server";
    library_documents::params p(library, false);
    p.documents = {entry("e1", docid, {{"format", "epub"}})};
    auto grid = make_grid(p);
    // Called as if the download had just come back: an ok reply names the fetched file, whose
    // bytes must end up at the target path.
    grid->on_read_save_document((out / "book.epub").string(), [&] {
        reply r("", bat::data_manager::reply_type::path, status::ok);
        r.path = fetched;
        return r;
    }());
    EXPECT_EQ(test_fixtures::read_file(out / "book.epub"), "from the server");
    EXPECT_EQ(error_line(*grid), "");
    // A failed reply carries no path. The new target name keeps the book.epub saved above from
    // hiding a file written by mistake, and the error line was empty until now.
    grid->on_read_save_document((out / "other.epub").string(),
                                reply("", bat::data_manager::reply_type::nothing, status::failed));
    EXPECT_FALSE(fs::exists(out / "other.epub"));
    EXPECT_NE(error_line(*grid).find("Unable to download the document."), std::string::npos);
}

} // namespace
