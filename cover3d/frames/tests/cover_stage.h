// A stage for the book cover frame: the reading stage (a real controller on
// the test's thread, the default skin, a compiled test book) with the
// built-in cover resources registered. The UI side's answers (a box drawn,
// a snapshot, a picture) are handed to the frame by the test.
#pragma once

#include "cover3d/cover_resources.h"
#include "cover3d/frames/book_cover_frame.h"
#include "cover3d/frames/cover_sources.h"
#include "cover3d/frames/view3d.h"
#include "layout/bcf/layout_readers.h"
#include "layout/bcf/number_text.h"
#include "reading/frames/publication.h"
#include "reading/tests/reading_stage.h"
#include "tests/fixtures/test_paths.h"
#include "windowing/uiproxy/image_proxy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace cover_test {

using vqm::frame::book_cover;
namespace fs = std::filesystem;
using reading_test::fixture_book;

class stage : public reading_test::stage {
protected:
    void SetUp() override {
        reading_test::stage::SetUp();
        controller->resources = std::make_unique<vqm::cover_resources>(
            "en-us", fs::path(test_paths::binary_dir()) / "res", controller->own_queue, false,
            "http://127.0.0.1:1/", nullptr);
        controller->user_config = std::make_shared<vqm::user_config>();
        reader = open(fixture_book());
        ASSERT_TRUE(loaded(reader));
        book = reader->document;
        ASSERT_TRUE(book);
        // The reading frame's own asks of the UI side (its pages prepared
        // ahead) are not the cover's.
        forget_ui_calls();
    }
    void TearDown() override {
        covers.clear();
        book.reset();
        reader.reset();
        reading_test::stage::TearDown();
    }

    // A cover frame of the test book in the document area.
    std::shared_ptr<book_cover> make(std::int32_t options,
                                     const std::string& definition = "book_cover_view") {
        auto made = std::make_shared<book_cover>(nullptr, recorder(), controller.get(), "cover",
                                                 definition, book, 150, options, layout,
                                                 document_box, [this] { ++ready; });
        covers.push_back(made);
        drain();
        return made;
    }
    // The hidden cover page boxes of a frame, oldest first.
    static std::vector<jj::xml::layout_pointer> page_boxes(const book_cover& f) {
        std::vector<jj::xml::layout_pointer> found;
        const auto content = f.element->find_child(bat::bc::bcf_name("content"));
        for (const auto& child : content->children)
            if (child.second->is_element()) {
                const std::string id = bat::bc::get_attribute_or(child.second, "id", "");
                if (!id.empty() && id[0] == '#')
                    found.push_back(child.second);
            }
        return found;
    }
    // What the UI side sends once a box is drawn, then the frame's turn.
    void drawn(const jj::xml::layout_pointer& box) {
        ASSERT_TRUE(box);
        const auto& slot = std::get<bat::node_state::rendered_slot>(box->tag.callbacks);
        ASSERT_TRUE(slot);
        slot("drawn");
        drain();
    }
    // The test plays the UI side: what the frame asked of it is dropped
    // (counted first), and the test hands the frame the answers itself.
    std::size_t forget_ui_calls() {
        const std::size_t asked = calls.calls.size();
        calls.calls.clear();
        return asked;
    }
    // A picture as an image proxy.
    static std::shared_ptr<bat::image_proxy> picture(unsigned width, unsigned height) {
        std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4, 200);
        return std::make_shared<bat::image_proxy>("", pui::make_pixel_image(pixels, width, height));
    }
    // The value `name` of the book's design in use of `type`.
    hicl::item::value stored(const std::string& type, const std::string& name) {
        return vqm::frame::find_used_item_value(book->edition_items, type, name);
    }
    static std::string param(book_cover& f, const std::string& key) {
        return f.view()->get_scene()->params[key].text;
    }
    static bool status_shown(const book_cover& f) {
        return bat::bc::is_visible(bat::bc::find_box(f.element, "text_status"));
    }

    std::shared_ptr<vqm::frame::publication> reader;
    std::shared_ptr<vqm::doc::book> book;
    std::vector<std::shared_ptr<book_cover>> covers;
    int ready = 0;
};

} // namespace cover_test
