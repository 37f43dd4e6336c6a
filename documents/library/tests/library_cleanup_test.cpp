// What the library removes when a document leaves it for good, seen
// request by request.
#include "documents/library/library.h"

#include "library_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace library_test;

struct cleanup : library_fixture {
    void SetUp() override { load({root({}), desk({})}); }

    // Every request sent so far as "tag user_id kind:path".
    names requests() {
        names out;
        for (const auto& r : sent())
            out.push_back(r.tag + " " + r.user_id + " " + std::to_string(r.path.kind) + ":" +
                          r.path.path);
        return out;
    }
    names expected_for(const std::string& d, const std::string& local_file,
                       const std::string& document_file) {
        names out;
        if (!local_file.empty())
            out.push_back("remove_file clear_local_cache 1:" + local_file);
        for (const char* f : {"history.hcl", "bookmarks.hcl", "notes.hcl"})
            out.push_back("remove_file " + d + " 2:" + private_path(d, f));
        out.push_back("remove_file " + d +
                      " 2:" + manager->store().get_doc_paths(d)[document_file]);
        out.push_back("remove_file " + d + " 1:" + store(d));
        out.push_back("read_file " + d + " 2:" + private_path(d, "edition/default/edition.hcl"));
        return out;
    }
    std::string store(const std::string& d) {
        return manager->store().get_doc_paths(d)["local_store"];
    }

    static hicl::item_pointer design(const std::string& type, const std::string& key,
                                     const std::string& access, const std::string& owner,
                                     const names& files) {
        auto i = std::make_shared<hicl::item>(type, key);
        i->values["access"] = hicl::item::value(access);
        i->values["owner"] = hicl::item::value(owner);
        const char* value_names[] = {"image", "background", "snapshot"};
        for (std::size_t n = 0; n < files.size(); ++n)
            i->values[value_names[n]].content = hicl::item::value::path{files[n], "", false};
        return i;
    }
    // The removals the edition remover sent (labelled with a value name).
    names remover_removals() {
        names out;
        for (const auto& r : sent("remove_file"))
            if (r.user_id == "image" || r.user_id == "background" || r.user_id == "snapshot")
                out.push_back(r.path.path);
        return out;
    }
};

TEST_F(cleanup, the_requests_go_out_in_order) {
    struct row {
        const char* name;
        std::vector<std::pair<std::string, std::string>> values;
        const char* local_file;
        const char* document_file;
    };
    const row rows[] = {
        {"from_the_server", {}, "", "doc_public_file"},
        {"from_a_local_file",
         {{"local_file", "/home/u/b.epub"}},
         "/home/u/b.epub",
         "doc_public_file"},
        {"drm_empty", {{"drm", ""}}, "", "doc_public_file"},
        {"drm_set", {{"drm", "1"}}, "", "doc_private_file"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        broker.got.clear();
        const std::string d = doc('c');
        lib->cleanup_doc_files(entry("e", d, r.values));
        EXPECT_EQ(requests(), expected_for(d, r.local_file, r.document_file));
        for (const auto& q : sent())
            EXPECT_TRUE(q.params.empty());
    }
}

// A book closed before it could read its notes and bookmarks keeps the
// changes made meanwhile in a journal in the user's folder: deleting the
// book takes it too, or the same book imported again would get them back.
TEST_F(cleanup, a_deleted_documents_journal_of_changes_goes_with_it) {
    const std::string d = doc('c');
    const std::string other = doc('d');
    lib.reset();
    drain();
    load({root({entry("e", d), entry("o", other)}), desk({})});
    const fs::path pending = manager->store().pending_folder();
    for (const auto& id : {d, other}) {
        fs::create_directories(pending / id);
        std::ofstream(pending / id / "notes.hcl") << "a note made before the notes were read";
        std::ofstream(pending / id / "bookmarks.hcl") << "a bookmark";
    }
    lib->delete_document("e", "root");
    EXPECT_FALSE(fs::exists(pending / d));
    EXPECT_TRUE(fs::exists(pending / other / "notes.hcl"));
    EXPECT_TRUE(fs::exists(pending / other / "bookmarks.hcl"));
}

TEST_F(cleanup, the_local_store_goes_when_empty_and_stays_with_one_error_when_not) {
    const std::string d = doc('c');
    fs::create_directories(store(d));
    quarlo_test::log_capture log;
    lib->cleanup_doc_files(entry("e", d));
    EXPECT_FALSE(fs::exists(store(d)));
    EXPECT_FALSE(log.has_line("ERROR", "quarlo:vqm::doc::library")) << log.text();

    fs::create_directories(store(d));
    std::ofstream(fs::path(store(d)) / "document.vqm") << "book";
    broker.got.clear();
    quarlo_test::log_capture again;
    lib->cleanup_doc_files(entry("e", d));
    EXPECT_TRUE(fs::exists(fs::path(store(d)) / "document.vqm"));
    const std::string text = again.text();
    // The library's own ERROR lines (the data manager may log its own).
    std::size_t errors = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        errors += line.find(" ERROR ") != std::string::npos &&
                  line.find("quarlo:vqm::doc::library") != std::string::npos;
    EXPECT_EQ(errors, 1u) << text;
    EXPECT_TRUE(again.has_error("quarlo:vqm::doc::library::cleanup_doc_files: "));
    // The edition is still read.
    EXPECT_EQ(requests().back(),
              "read_file " + d + " 2:" + private_path(d, "edition/default/edition.hcl"));
}

// Only the designs kept for this reader are removed with the edition, and
// only their files in her own folders: a design shared publicly (hers or
// another reader's) is a fan page entry whose files stay with it, and a
// private copy of another reader's cover still names that reader's files.
TEST_F(cleanup, the_default_edition_is_purged_but_for_shared_designs_and_others_files) {
    const std::string d = doc('c');
    const std::string me = manager->user_key();
    auto paths = manager->store().get_doc_paths(d);
    const std::string mine = paths["private"] + "edition/default/";
    const std::string my_public = paths["my_public"] + "edition/default/";
    const std::string theirs = paths["users"] + "SOMEONEELSE/edition/default/";
    lib->cleanup_doc_files(entry("e", d));
    const std::string edition = private_path(d, "edition/default/edition.hcl");
    answer(edition, status::ok,
           hcl_text({design("front_cover", "f1", "private", me, {mine + "1.jpg", mine + "2.jpg"}),
                     design("back_cover", "b1", "public", me, {my_public + "1.jpg"}),
                     design("front_cover", "f2", "public", "SOMEONEELSE", {theirs + "1.jpg"}),
                     design("back_cover", "b2", "private", "SOMEONEELSE",
                            {mine + "3.jpg", theirs + "2.jpg"}),
                     // Made private from a public design it still shares a file with.
                     design("front_cover", "f3", "private", me,
                            {mine + "4.jpg", my_public + "1.jpg"})}));
    ASSERT_EQ(lib->purges.count(d), 1u);
    ASSERT_TRUE(pump_until([&] { return lib->purges.empty(); }));
    names got = remover_removals();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (names{mine + "1.jpg", mine + "2.jpg", mine + "3.jpg", mine + "4.jpg"}));
    // Then the edition file itself.
    const auto last = sent("remove_file");
    EXPECT_TRUE(std::any_of(last.begin(), last.end(), [&](const request& r) {
        return r.path.path == edition && r.user_id == d;
    }));
}

TEST_F(cleanup, without_an_edition_only_the_edition_file_is_removed) {
    struct row {
        const char* name;
        std::int32_t s;
        bool missing;
        bool no_copy;
    };
    const row rows[] = {{"no_edition", status::failed, true, false},
                        {"a_failed_read", status::failed, false, false},
                        {"a_copy_that_cannot_be_opened", status::ok, false, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        broker.got.clear();
        quarlo_test::log_capture log;
        const std::string d = doc('c');
        lib->cleanup_doc_files(entry("e", d));
        const std::string edition = private_path(d, "edition/default/edition.hcl");
        answer(edition, r.s, {}, r.missing, r.no_copy);
        EXPECT_TRUE(lib->purges.empty());
        const auto removed = sent("remove_file");
        EXPECT_EQ(removed.back().path.path, edition);
        EXPECT_EQ(log.has_error("vqm::doc::library::on_purge_load_edition: "), r.no_copy);
    }
}

TEST_F(cleanup, a_document_id_that_is_not_one_cleans_nothing) {
    const std::string bad[] = {"",
                               "../../../user/private/x",
                               std::string(32, 'C'),
                               std::string(31, 'c'),
                               std::string(33, 'c'),
                               std::string(31, 'c') + "/"};
    for (const auto& d : bad) {
        SCOPED_TRACE(d);
        broker.got.clear();
        quarlo_test::log_capture log;
        lib->cleanup_doc_files(entry("e", d, {{"local_file", "/home/u/b.epub"}}));
        EXPECT_TRUE(sent().empty());
        EXPECT_TRUE(log.has_error("vqm::doc::library::cleanup_doc_files: not a document id"));
    }
    // Deleting such a document still takes it out of the library.
    lib.reset();
    drain();
    load({root({entry("e", "../x")}), desk({})});
    broker.got.clear();
    lib->delete_document("e", "root");
    EXPECT_EQ(keys_of(library::get_item_list(lib->get_root_folder(), "documents", false)), names());
    EXPECT_EQ(sent("remove_file").size(), 0u);
    EXPECT_EQ(saves().size(), 1u);
}

TEST_F(cleanup, a_finished_remover_is_released_and_a_late_completion_spares_its_successor) {
    const std::string d = doc('c');
    lib->on_purge_done(d); // none: nothing happens
    lib->cleanup_doc_files(entry("e", d));
    lib->cleanup_doc_files(entry("e", d));
    const std::string edition = private_path(d, "edition/default/edition.hcl");
    const std::string mine = private_path(d, "edition/default/");
    // Both editions reach the library in one go: the first remover is made
    // and at once replaced by the second. However soon the first walk ends,
    // its completion comes after the replacement; the second, with many
    // more files, is still walking then.
    drain();
    deliver(edition, status::ok,
            hcl_text({design("front_cover", "f1", "private", "", {mine + "f1.jpg"})}));
    hicl::collection many;
    names files;
    for (int i = 0; i < 12; ++i) {
        files.push_back(mine + std::to_string(10 + i) + ".jpg");
        many.push_back(
            design("front_cover", "g" + std::to_string(i), "private", "", {files.back()}));
    }
    deliver(edition, status::ok, hcl_text(many));
    drain();
    ASSERT_TRUE(pump_until([&] { return lib->purges.empty(); }));
    // A remover released in the middle of its walk would lose the removals
    // it had not handed over yet.
    names got = remover_removals();
    got.erase(std::remove(got.begin(), got.end(), mine + "f1.jpg"), got.end());
    EXPECT_EQ(got, files);
}

} // namespace
