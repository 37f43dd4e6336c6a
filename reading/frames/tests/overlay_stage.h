// A stage for the book menu, the overlays and the links: the reading stage
// with a skin that also has the three buttons the default skin leaves out
// (the cover, the fan page, the forum) and a preview box in the menu,
// stand-in frames registered for the cover, the fan page and the forum,
// and a main window double that keeps its messages and may hold a library.
#pragma once

#include "core/itemtree/item_file.h"
#include "documents/library/library.h"
#include "reading/frames/book_community.h"
#include "reading/frames/book_cover.h"
#include "reading/frames/book_frame.h"
#include "reading/tests/reading_stage.h"
#include "shell/workspace/community_screens.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace overlay_test {

using frame_pointer = std::shared_ptr<vqm::frame::publication>;

// The main window double: messages kept, the library the test gives.
struct window_double : controller_test::quiet_workspace {
    using quiet_workspace::quiet_workspace;
    std::shared_ptr<vqm::doc::library> user_library() override { return library; }
    void show_message(const std::string& text) override { messages.push_back(text); }
    std::shared_ptr<vqm::doc::library> library;
    std::vector<std::string> messages;
};

// A stand-in overlay: the definition "stand_in" placed where it was asked.
struct stand_in : vqm::frame::active {
    explicit stand_in(const vqm::frame::frame_place& p)
        : active(p.close, "stand_in", p.controller->own_queue, p.updater, p.name, p.model, p.owner),
          place(p) {}
    vqm::frame::frame_place place;
};

// The cover's stand-in is a document frame, as the cover is.
struct cover_stand_in : vqm::frame::document {
    explicit cover_stand_in(const vqm::frame::frame_place& p)
        : document(p.close, p.updater, p.controller, p.name, "stand_in", p.model, p.owner),
          place(p) {}
    void on_document_ready() override { ++ready_reports; }
    vqm::frame::frame_place place;
    int ready_reports = 0;
};

struct forum_stand_in : vqm::frame::forum_frame {
    explicit forum_stand_in(const vqm::frame::frame_place& p)
        : forum_frame(p.close, p.updater, p.controller, p.name, "stand_in", p.model, p.owner) {}
    void make_comment(const pui::selection& selection, const std::string& docid,
                      const vqm::doc::locator::position& position,
                      const std::string& chapter) override {
        comments.push_back(selection.text + "|" + docid + "|" + position.item_id + "|" + chapter);
    }
    std::vector<std::string> comments;
};

class stage : public reading_test::stage {
protected:
    void SetUp() override {
        reading_test::stage::SetUp();
        auto w = std::make_unique<window_double>(*controller);
        w->model = layout;
        window = w.get();
        controller->workspace = std::move(w);
        using namespace vqm::frame;
        add_fragment(layout->select_descendants(bat::bc::bcf_name("definitions")).front(),
                     "<box id=\"_stand_in\" type=\"color\" color=\"#336699\"/>");
        // The records keep no document: a book outliving its frame would
        // call back into the frame.
        book_cover_registry::set([this](const book_cover_params& p) {
            auto made = std::make_shared<cover_stand_in>(p.place);
            covers.push_back(p);
            cover_documents.push_back(p.document.get());
            covers.back().document.reset();
            return made;
        });
        book_community_registry::set([this](const book_community_params& p) {
            auto made = std::make_shared<stand_in>(p.place);
            fan_pages.push_back(p);
            fan_page_documents.push_back(p.document.get());
            fan_pages.back().document.reset();
            return made;
        });
        forum_registry::set([this](const forum_params& p) {
            auto made = std::make_shared<forum_stand_in>(p.place);
            forums.push_back(p);
            last_forum = made;
            return made;
        });
    }
    void TearDown() override {
        if (seed)
            std::exchange(seed, nullptr)->close();
        using namespace vqm::frame;
        book_cover_registry::set({});
        book_community_registry::set({});
        forum_registry::set({});
        last_forum.reset();
        reading_test::stage::TearDown();
    }

    // The skin of the tests: every button of the book menu, a preview box
    // in it, and the stand-ins' definition.
    void use_full_skin() {
        const auto definitions = layout->select_descendants(bat::bc::bcf_name("definitions"));
        ASSERT_FALSE(definitions.empty());
        std::string buttons;
        for (const char* id : {"cover_button", "community_button", "book_forum_button"})
            buttons += std::string("<box id=\"_") + id +
                       "_button\"><content><box id=\"button\"><content><box id=\"up\" "
                       "type=\"color\" color=\"#E4DBC6\"/><box id=\"down\" type=\"color\" "
                       "color=\"#C2B290\"/><box id=\"mouseover\" type=\"color\" "
                       "color=\"#D7CAAC\"/></content></box></content></box>";
        add_fragment(definitions.front(), buttons);
        const auto body = bat::bc::find_box(bat::bc::find_box(layout, "_book_menu"), "body");
        ASSERT_TRUE(body);
        add_fragment(body->find_child(bat::bc::bcf_name("content")),
                     "<box id=\"book_cover\"><corners><point name=\"bottom-left\"><x "
                     "units=\"px\">0</x><y units=\"px\">0</y></point><point "
                     "name=\"top-right\"><x units=\"px\">40</x><y "
                     "units=\"px\">40</y></point></corners></box>");
    }

    // The fixture book opened and shown (measured at 300 x 300).
    frame_pointer shown(const std::string& name = "$$doc_frame$$_1") {
        auto f = open(reading_test::fixture_book(), "", name);
        EXPECT_TRUE(loaded(f));
        if (pvs_box())
            report_extent(pvs_box(), 300, 300);
        EXPECT_TRUE(f->position);
        return f;
    }

    // Stores the notes file of `docid` with one note per id.
    void store_notes(const std::string& docid, const std::vector<std::string>& ids) {
        hicl::collection notes;
        for (const auto& id : ids) {
            auto n = std::make_shared<hicl::item>("note", id);
            n->values["note"] = hicl::item::value("note " + id);
            n->values["quote"] = hicl::item::value("quote " + id);
            notes.push_back(n);
        }
        std::ostringstream text;
        hicl::write(notes, text);
        if (!seed)
            seed = bat::data_manager::connection::create(data.get(), "notes_seed");
        using p = bat::data_manager::request_path;
        bool done = false;
        bat::data_manager::request w(
            p{p::server, data->store().get_doc_paths(docid)["private"] + "notes.hcl"}, "test",
            "write_file", [&done](const bat::data_manager::reply& r) {
                EXPECT_EQ(r.status, bat::data_manager::reply_status::ok);
                done = true;
            });
        w.params["local_text"] = text.str();
        seed->send(w);
        ASSERT_TRUE(run_until([&] { return done; }));
    }

    static bool excluded(const std::shared_ptr<vqm::frame::publication>& f) {
        return f->element->tag.suppressed;
    }

    window_double* window = nullptr;
    bat::data_manager::connection* seed = nullptr;
    std::vector<vqm::frame::book_cover_params> covers;
    std::vector<vqm::frame::book_community_params> fan_pages;
    std::vector<const vqm::doc::book*> cover_documents;
    std::vector<const vqm::doc::book*> fan_page_documents;
    std::vector<vqm::frame::forum_params> forums;
    std::shared_ptr<forum_stand_in> last_forum;
};

} // namespace overlay_test
