// A book open with a given edition, whose requests the test sees (the
// data manager double of the item-file tests), while its uploads and the
// fetches of its pictures go to the test host's real data manager; and test
// pictures made with the image stand-in.
#pragma once

#include "files_fixture.h"

#include "core/itemtree/item_file.h"
#include "windowing/boxes/image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace book_test {

// A picture of `width` x `height` pixels written at `path` (PNG content,
// whatever the name says).
inline std::string write_picture(const std::filesystem::path& path, unsigned width,
                                 unsigned height) {
    const auto picture = pui::make_pixel_image({}, width, height);
    const std::filesystem::path png = path.string() + ".tmp.png";
    EXPECT_EQ(pui::save_image(*picture, png.string()), pui::image_status::ok);
    std::filesystem::rename(png, path);
    return path.string();
}

// A value holding the server path `path`.
inline hicl::item::value server_file(const std::string& path) {
    hicl::item::value v;
    v.content = hicl::item::value::path{path, std::string(), false};
    return v;
}

// The server path of a path value; empty for any other value.
inline std::string server_path_of(const hicl::item& item, const std::string& name) {
    const auto it = item.values.find(name);
    if (it == item.values.end())
        return {};
    const auto* p = std::get_if<hicl::item::value::path>(&it->second.content);
    return p ? p->path : std::string();
}

// True for a server path of an edition file.
inline bool is_edition_file(const std::string& path) {
    static const std::string name = "/edition.hcl";
    return path.find("/edition/") != std::string::npos && path.size() > name.size() &&
           path.compare(path.size() - name.size(), name.size(), name) == 0;
}

struct cover_fixture : files_fixture {
    // Opens the book: no history (or `history`), notes or bookmarks; the
    // edition file holding `edition` (missing when `stored` is false); then
    // waits until its pictures have been fetched.
    void open_with(const hicl::collection& edition, bool stored = true,
                   const hicl::collection& history = {}) {
        open();
        if (history.empty())
            missing("history.hcl");
        else
            answer_text("history.hcl", history);
        missing("notes.hcl");
        missing("bookmarks.hcl");
        const std::string file = "edition/" + b->edition + "/edition.hcl";
        if (stored)
            answer_text(file, edition);
        else
            answer(file, status::failed, {}, true);
        settle();
        requests.got.clear();
    }

    // Services the queues until every change has been uploaded and the
    // pages built again.
    void settle() {
        ASSERT_TRUE(host.pump_until(
            [&] { return !b->uploader && b->cover_changes.empty() && !b->resolver; }));
        host.drain();
    }

    // The server path of the current edition file.
    std::string edition_path() const {
        return b->paths.at("private") + "edition/" + b->edition + "/edition.hcl";
    }
    // The edition files written, in order.
    std::vector<hicl::collection> saved_editions() {
        host.drain();
        std::vector<hicl::collection> out;
        for (const auto& g : requests.got)
            if (g.r.tag == "write_file" && is_edition_file(g.r.path.path))
                out.push_back(hcl_items(g.r.params.at("local_text")));
        return out;
    }
    // The server files removed, in order.
    std::vector<std::string> removals() {
        host.drain();
        std::vector<std::string> out;
        for (const auto& g : requests.got)
            if (g.r.tag == "remove_file")
                out.push_back(g.r.path.path);
        return out;
    }
    // The items of `type` in the book's edition.
    hicl::collection designs(const std::string& type) const {
        hicl::collection out;
        for (const auto& i : b->edition_items)
            if (i->type == type)
                out.push_back(i);
        return out;
    }
    // A picture in the test's folder.
    std::string picture(const std::string& name, unsigned width = 40, unsigned height = 60) {
        return write_picture(pictures.path / name, width, height);
    }

    quarlo_test::temp_folder pictures{"cover_pictures"};
};

} // namespace book_test
