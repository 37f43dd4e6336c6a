// A page slot of the spread: the single, the left or the right page.
//
// `vqm::frame::book_page` owns what makes a page on screen: the page body
// (its HTML, page_body.h) and, with the page controls, the page gadget
// around it. It hands the spread's position to the body at zoom 1, and
// once the body reports the page complete it brings the gadget up to date
// and tells the spread, posted on its own queue.
//
// Runs on the controller's thread.
#pragma once

#include "reading/frames/book_frame.h"
#include "shell/frames/frame_base.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vqm::frame {

struct page_body;

struct book_page : base {
    using position_type = doc::locator::position;

    // Shows the page box `page_box` (of the spread's own element).
    book_page(const std::string& name, vqm::central* controller, bat::update_callback updater,
              std::shared_ptr<doc::book> document, const book::page_commands& commands,
              std::int32_t width, std::int32_t height, jj::xml::layout_pointer model,
              jj::xml::layout_pointer page_box, std::function<void()> completion);
    ~book_page() override;

    // Shows `p` as a page of `type` (0 left, 1 right, 2 single odd, 3
    // single even).
    void show(const position_type& p, std::int32_t type);
    // Shows the slot without content: the right page after the book's last.
    void show_empty(std::int32_t type);
    // The child "page_body", made on first use; null when the page box has
    // no "body".
    page_body* get_page_body();
    // The page gadget of the page controls, in the box "page_content";
    // nothing for a skin without one.
    void update_page_gadget();
    void on_body_complete();
    // The page zoom slider's value x (0..1) as the body's zoom: 0.75 to 1
    // below the middle, 1 to 2.5 above it. Nothing before the first show.
    void set_page_zoom(float x);
    // The body's zoom for the slider value x.
    static float zoom_of(float x);
    // Asks the owner to redraw the page box.
    void redraw();

    vqm::central* controller;
    jj::xml::layout_pointer model;
    jj::xml::layout_pointer page_box;
    jj::xml::layout_pointer owner_node; // the spread's own element, set by the spread
    std::shared_ptr<doc::book> document;
    std::function<void()> completion;
    // Posted when the body's item is counted; may be empty.
    std::function<void()> counted;
    bat::update_callback on_update;
    std::int32_t width;
    std::int32_t height;
    std::unique_ptr<position_type> position;
    book::page_commands commands;
    std::int32_t page_type = 0;
};

} // namespace vqm::frame
