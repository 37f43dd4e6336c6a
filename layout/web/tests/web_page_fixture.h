// A stage for the page tests: the headless desktop, a layout with world
// units equal to pixels, the page host installed, a log, a scratch folder,
// and a screen of a base layer (300 x 200 at screen (50, 40) unless sized
// otherwise) holding one web box "page", or a group "sheet" as large as the
// base layer that holds it. A web box straight in the base layer has a
// window of its own that takes no mouse input; in a group it is drawn into
// the group's window, which routes the mouse to the layout's boxes.
#pragma once

#include "core/log/log.h"
#include "core/zip/fzip.h"
#include "layout/tests/skin_fixture.h"
#include "layout/web/com_junk.h"
#include "layout/web/page_cache.h"
#include "layout/web/web_page.h"
#include "platform/html/document/html_document.h"
#include "windowing/boxes/tests/layout_fixture.h"
#include "windowing/notus/winobj.h"

#include "tests/fixtures/read_file.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_paths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace web_test {

using namespace layout_test;
namespace fs = std::filesystem;

inline web_box::content html_page(const std::string& text, const std::string& base = {}) {
    web_box::content c;
    c.kind = 1;
    c.source = text;
    c.base = base;
    return c;
}

inline web_box::content url_page(const std::string& url) {
    web_box::content c;
    c.kind = 0;
    c.source = url;
    return c;
}

// The shared test book `name` (a file of the test data's "epub" folder),
// unpacked once per test program into a folder that stays until the program
// ends: the fonts a book brings are registered for the whole process, so
// their files must outlive the test that showed them first.
inline fs::path unpacked_book(const std::string& name) {
    struct books_folder {
        fs::path root = fs::temp_directory_path() / ("quarlo_books_" + std::to_string(getpid()));
        std::map<std::string, fs::path> books;
        ~books_folder() { fs::remove_all(root); }
    };
    static books_folder folder;
    auto known = folder.books.find(name);
    if (known != folder.books.end())
        return known->second;
    const std::string archive = test_paths::testdata_dir() + "/epub/" + name;
    const fs::path target = folder.root / name;
    tb::fzip zip(archive);
    for (int i = 0; i < zip.count(); ++i) {
        const std::string entry = zip.name(i);
        if (!entry.empty() && entry.back() != '/' && tb::fzip::is_safe_entry_name(entry)) {
            EXPECT_TRUE(skin_fixture::extract_entry(zip, entry, target / entry)) << entry;
        }
    }
    folder.books.emplace(name, target);
    return target;
}

class page_stage : public stage {
protected:
    void SetUp() override {
        stage::SetUp();
        init_logging((dir / "log.txt").string());
        install_web_page_host();
    }
    void TearDown() override {
        stage::TearDown();
        web_page_host_registry::set({});
        shutdown_logging();
        fs::remove_all(dir);
    }

    // The web box "page": `width` x `height` at the base layer's bottom-left
    // corner (screen (50, 40 + base layer height - height)).
    ref<web_box> page_box(const web_box::content& c, float width = 300, float height = 200,
                          bool active = false) {
        return make_box<web_box>(place(0, 0, width, height), c, active);
    }
    ref<base_layer> screen_with(const ref<web_box>& page, float width = 300, float height = 200,
                                bool in_group = false) {
        const auto w = static_cast<unsigned>(width), h = static_cast<unsigned>(height);
        auto root = make_box<base_layer>(place(0, 0, width, height), fixed(picture(w, h, backdrop)),
                                         shared_color(), false, false, "Quarlo");
        root->window_x = 50;
        root->window_y = 40;
        if (in_group) {
            auto sheet = make_box<group_box>(place(0, 0, width, height), false);
            sheet->add_child("page", page);
            root->add_child("sheet", sheet);
        } else {
            root->add_child("page", page);
        }
        return root;
    }
    // Installs a screen with the box and gives the box's page.
    web_page& show(const ref<web_box>& page, float width = 300, float height = 200,
                   bool in_group = false) {
        install(screen_with(page, width, height, in_group));
        return host();
    }

    web_page& host(const std::string& id = "page") {
        auto* p = dynamic_cast<web_primitive*>(prim(id));
        EXPECT_NE(p, nullptr) << id;
        auto* h = p ? dynamic_cast<web_page*>(p->host.get()) : nullptr;
        EXPECT_NE(h, nullptr) << id;
        return *h;
    }

    fs::path write_file(const std::string& name, const std::string& text) {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // The log written so far.
    std::string log() {
        shutdown_logging();
        std::string text = test_fixtures::read_file(dir / "log.txt");
        init_logging((dir / "log.txt").string());
        return text;
    }

    // Runs the message loop (with the pre-translation of hosted pages) until
    // every message queued now is handled.
    static void loop() {
        w::post_quit_message(0);
        notus::impl::message_loop();
    }

    fs::path dir = test_fixtures::fresh_test_folder("quarlo_web_");
};

// A page stage whose tests start and end with an empty page cache.
class cached_page_stage : public page_stage {
protected:
    void SetUp() override {
        page_stage::SetUp();
        page_cache_clear();
    }
    void TearDown() override {
        page_cache_clear();
        page_stage::TearDown();
    }
};

} // namespace web_test
