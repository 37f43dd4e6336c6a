// A stage for the library screens: the grids' stage (controller, default
// skin, a library document without a file) with a fixture library, a
// user configuration, helpers that make a library screen in the main
// window's document area, and a document loader double registered for the
// test.
//
// The fixture: the root folder holds "Novels" (key "novels", the entry
// "moby" of document `moby_id`, and the subfolder "Sea" with the entry
// "typhoon" of `typhoon_id`) and "Poems" (key "poems", empty).
#pragma once

#include "library/frames/folder_selector.h"
#include "library/frames/library_frame.h"
#include "library/frames/library_navbar.h"
#include "library/grids/tests/grids_stage.h"

#include "data/config/user_config.h"
#include "shell/frames/message_popup.h"
#include "shell/workspace/library_screens.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace library_frames_test {

using namespace grids_test;
using vqm::frame::library_navbar;
using frame_params = vqm::frame::library::params;

const std::string moby_id = "0123456789abcdef0123456789abcdef";
const std::string typhoon_id = "fedcba9876543210fedcba9876543210";
const std::string other_id = "00112233445566778899aabbccddeeff";

inline void add_subfolders(const hicl::item_pointer& parent, hicl::collection folders) {
    parent->values["folders"].content = std::make_shared<hicl::collection>(std::move(folders));
}

// The document loader as the library sees it: what it imported, and the
// cover it was asked to show.
struct loader_double : vqm::frame::doc_loader_frame {
    explicit loader_double(const vqm::frame::frame_place& p)
        : doc_loader_frame(p.close, p.updater, p.controller, p.name, "document_frame", p.model,
                           p.owner) {}
    imported_document imported() const override { return what; }
    void show_cover(std::function<void()> ready) override { cover_ready = std::move(ready); }
    // The text of the status line.
    std::string status_text() const {
        const auto line = bat::bc::find_box(bat::bc::find_box(element, "text_status"), "html");
        return line && line->tag.html ? *line->tag.html : std::string();
    }
    imported_document what;
    std::function<void()> cover_ready;
};

class library_stage : public grids_test::stage {
protected:
    void SetUp() override {
        grids_test::stage::SetUp();
        controller->user_config = std::make_shared<vqm::user_config>();
        fill_fixture();
        vqm::frame::doc_loader_registry::set([this](const vqm::frame::doc_loader_params& p) {
            auto made = std::make_shared<loader_double>(p.place);
            made->what = next_import;
            loader_paths.push_back(p.path);
            completions.push_back(p.completion);
            return made;
        });
    }
    // The fixture library, afresh.
    void fill_fixture() {
        auto sea = folder("sea", "Sea", {entry("typhoon", typhoon_id, {{"title", "Typhoon"}})});
        auto novels = folder("novels", "Novels", {entry("moby", moby_id, {{"title", "Moby"}})});
        add_subfolders(novels, {sea});
        fill_library({novels, folder("poems", "Poems")});
    }
    void TearDown() override {
        screens.clear();
        drain();
        vqm::frame::doc_loader_registry::set({});
        grids_test::stage::TearDown();
    }

    // A library screen in the document area, as the main window makes one.
    vqm::frame::library* open_screen(frame_params p, const std::string& definition = "library_view",
                                     const std::string& name = "$$library_frame$$") {
        if (!p.library)
            p.library = library;
        auto screen = std::make_shared<vqm::frame::library>(
            controller.get(), recorder(), nullptr, layout, document_box, name, definition, p);
        screens.push_back(screen);
        drain();
        return screen.get();
    }
    static frame_params library_view(const std::string& start = std::string()) {
        frame_params p;
        p.flags = 3;
        p.start_folder = start;
        return p;
    }
    template <class F> static F* child(const vqm::frame::base* frame, const std::string& name) {
        return frame ? dynamic_cast<F*>(frame->find_child(name)) : nullptr;
    }
    static vqm::frame::library_documents* documents(const vqm::frame::library* screen) {
        return child<vqm::frame::library_documents>(screen, "folder_documents");
    }
    static vqm::frame::library_folders* folders(const vqm::frame::library* screen) {
        return child<vqm::frame::library_folders>(screen, "folders");
    }
    static library_navbar* navbar(const vqm::frame::library* screen) {
        return child<library_navbar>(screen, "navbar");
    }
    // The keys of the entries or folders a grid lists, in order.
    static std::vector<std::string> keys(const hicl::collection& items) {
        std::vector<std::string> out;
        for (const auto& item : items)
            out.push_back(item->id);
        return out;
    }
    // The page of the web box `html`: the text it was given, else its
    // `source` as filled in.
    static std::string page(const jj::xml::layout_pointer& html) {
        if (!html)
            return std::string();
        if (html->tag.html)
            return *html->tag.html;
        const auto source = html->find_child(bat::bc::bcf_name("source"));
        return source ? source->text() : std::string();
    }
    // The page of the "html" box below `element`'s box `box_id`.
    static std::string page_of(const jj::xml::layout_pointer& element, const std::string& box_id) {
        const auto box = bat::bc::find_box(element, box_id);
        return page(box ? bat::bc::find_box(box, "html") : nullptr);
    }
    // The text of the screen's message box; empty when none is open.
    static std::string message_text(const vqm::frame::document* screen) {
        const auto* box = child<vqm::frame::message>(screen, "message_box");
        return box ? box->text : std::string();
    }
    hicl::item_pointer item(const std::string& key) const {
        return hicl::find_item_recursive(library->items, key);
    }
    std::shared_ptr<hicl::collection> list(const std::string& key, const char* name) const {
        return vqm::doc::library::get_item_list(item(key), name, false);
    }

    std::vector<std::shared_ptr<vqm::frame::library>> screens;
    loader_double::imported_document next_import;
    std::vector<std::string> loader_paths;
    std::vector<std::function<void()>> completions;
};

} // namespace library_frames_test
