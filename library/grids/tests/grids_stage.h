// A stage for the library grids' tests: the reading stage's controller and
// default skin, a library document built by hand (no file, no connection:
// its edits only tell the listeners), and helpers that make the grids in
// the main window's document area and read the page they show.
#pragma once

#include "library/grids/library_documents.h"
#include "library/grids/library_folders.h"
#include "library/grids/recent_docs.h"
#include "reading/tests/reading_stage.h"

#include "core/itemtree/item_file.h"
#include "documents/library/library.h"
#include "layout/bcf/layout_lookup.h"
#include "platform/html/document/html_document.h"
#include "platform/shell/file_dialog.h"

#include "tests/fixtures/read_file.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace grids_test {

namespace fs = std::filesystem;
using vqm::frame::library_documents;
using vqm::frame::library_folders;
using vqm::frame::recent_docs;
using reply = bat::data_manager::reply;
using status = bat::data_manager::reply_status;
using values = std::vector<std::pair<std::string, std::string>>;

inline hicl::item_pointer entry(const std::string& key, const std::string& docid,
                                const values& more = {}) {
    auto e = std::make_shared<hicl::item>("document", key);
    if (!docid.empty())
        e->values["docid"] = hicl::item::value(docid);
    for (const auto& [name, text] : more)
        e->values[name] = hicl::item::value(text);
    return e;
}

// A grid's page laid out with the default skin's style sheet in 400 by 300
// pixels, as its browser box shows it.
struct laid_out_page {
    explicit laid_out_page(const std::string& html) {
        const fs::path skin = reading_test::source_dir() / "resources" / "skins" / "default";
        page.set_viewport(400, 300);
        page.set_host_css(test_fixtures::read_file(skin / "common.css"));
        page.load_html(html, "file://" + skin.string() + "/");
    }
    // The link a click at (x, y) follows: that of the element there or of
    // its nearest ancestor with one; empty when none.
    std::string link_at(int x, int y) {
        for (auto e = page.element_from_point(x, y); e; e = e.parent())
            if (!e.href().empty())
                return e.href();
        return std::string();
    }
    platform::html::document page;
};

inline hicl::item_pointer folder(const std::string& key, const std::string& name,
                                 hicl::collection documents = {}) {
    auto f = std::make_shared<hicl::item>("folder", key);
    if (!name.empty())
        f->values["name"] = hicl::item::value(name);
    hicl::item::value docs;
    docs.content = std::make_shared<hicl::collection>(std::move(documents));
    f->values["documents"] = docs;
    hicl::item::value subs;
    subs.content = std::make_shared<hicl::collection>();
    f->values["folders"] = subs;
    return f;
}

// The mouse fields a page attaches to its links.
inline std::map<std::string, std::string> mouse_fields() {
    return {{"mouse.screen_pos.x", "100"},
            {"mouse.screen_pos.y", "120"},
            {"mouse.rel_pos_.x", "15"},
            {"mouse.rel_pos_.y", "25"}};
}

class stage : public reading_test::stage {
protected:
    void SetUp() override {
        reading_test::stage::SetUp();
        platform::shell::headless_shell::clear_dialog_requests();
        library = std::make_shared<vqm::doc::library>(
            controller->own_queue, 20, std::shared_ptr<vqm::user_store>(data, &data->store()),
            nullptr, nullptr);
        library->loaded = true;
    }
    void TearDown() override {
        grids.clear();
        drain();
        library.reset();
        platform::shell::headless_shell::set_dialog_responder(nullptr);
        reading_test::stage::TearDown();
    }

    // A root folder holding `folders`, and a recent list of `recent`.
    void fill_library(hicl::collection folders, hicl::collection recent = {}) {
        auto root = folder("root", "");
        root->type = "root_folder";
        root->values["folders"].content = std::make_shared<hicl::collection>(std::move(folders));
        library->items = {root};
        library->get_recent_documents()->assign(recent.begin(), recent.end());
    }

    std::shared_ptr<library_documents> make_grid(const library_documents::params& p,
                                                 const std::string& name = "folder_documents") {
        auto grid = std::make_shared<library_documents>(nullptr, recorder(), controller.get(), name,
                                                        layout, document_box, p);
        grids.push_back(grid);
        drain();
        return grid;
    }
    std::shared_ptr<library_folders> make_folders(const library_folders::params& p) {
        auto grid = std::make_shared<library_folders>(nullptr, recorder(), controller.get(),
                                                      "folders", layout, document_box, p);
        grids.push_back(grid);
        drain();
        return grid;
    }
    // The page the grid's browser shows, markers filled.
    template <class Grid> static std::string shown(const Grid& grid) {
        const auto html = grid.browser ? bat::bc::find_box(grid.browser->node, "html") : nullptr;
        return html && html->tag.html ? *html->tag.html : std::string();
    }

    // ---- The data manager's reads, held for the test to answer ----

    void hold_reads() { data->hold_tags.insert("read_file"); }
    std::size_t held_reads() const { return data->held.size(); }
    // The first held read: its path and whether it asked the cache only.
    std::pair<std::string, bool> next_read() const {
        if (data->held.empty())
            return {"", false};
        const auto& r = data->held.front().r;
        return {r.path.path, r.params.count("cache_only") > 0};
    }
    void answer_read(std::int32_t answer_status, const std::string& path) {
        reply r(std::string(), bat::data_manager::reply_type::path, answer_status);
        r.path = path;
        ASSERT_TRUE(data->answer("read_file", r));
        drain();
    }

    // An edition file whose used front cover has the snapshot `picture`, as
    // a path or (with `as_text`) as a text.
    std::string edition_file(const std::string& picture, bool as_text = false) {
        auto cover = std::make_shared<hicl::item>("front_cover", "fc");
        cover->values["using"] = hicl::item::value("1");
        hicl::item::value snapshot;
        if (as_text)
            snapshot.content = picture;
        else
            snapshot.content = hicl::item::value::path{picture, "", false};
        cover->values["snapshot"] = snapshot;
        const fs::path file = dir / ("edition_" + std::to_string(++files) + ".hcl");
        std::ofstream out(file);
        hicl::write(hicl::collection{cover}, out);
        return file.string();
    }
    // A picture file on disk.
    std::string picture_file() {
        const fs::path file = dir / ("snapshot_" + std::to_string(++files) + ".png");
        fs::copy_file(reading_test::source_dir() / "resources" / "skins" / "default" / "media" /
                          "bookmark.png",
                      file);
        return file.string();
    }

    std::shared_ptr<vqm::doc::library> library;
    std::vector<std::shared_ptr<vqm::frame::document>> grids;
    int files = 0;
};

} // namespace grids_test
