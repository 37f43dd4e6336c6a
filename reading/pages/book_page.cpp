/*
 * Keeps one page slot's position and page type, passes them to a page body made on demand, and
 * puts a page gadget beside it. A shown position goes to the body at once, while the gadget waits
 * for the body's completion, which then travels on through the slot's queue. For an empty page the
 * gadget is updated directly. Body and gadget live in `children`, so later pages reuse them.
 */
#include "reading/pages/book_page.h"

#include "core/log/log.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/visibility.h"
#include "reading/controls/page_gadget.h"
#include "reading/pages/page_body.h"
#include "shell/controller/central.h"

#include <exception>
#include <utility>

namespace vqm::frame {

book_page::book_page(const std::string& frame_name, vqm::central* ctl, bat::update_callback updater,
                     std::shared_ptr<doc::book> doc, const book::page_commands& page_commands,
                     std::int32_t page_width, std::int32_t page_height,
                     jj::xml::layout_pointer layout, jj::xml::layout_pointer box,
                     std::function<void()> completed)
    : base(frame_name, ctl->central_queue()), controller(ctl), model(std::move(layout)),
      page_box(std::move(box)), document(std::move(doc)), completion(std::move(completed)),
      on_update(std::move(updater)), width(page_width), height(page_height),
      commands(page_commands) {
    bat::bc::set_visible(true, page_box);
}

book_page::~book_page() = default;

void book_page::show(const position_type& p, std::int32_t type) {
    position = std::make_unique<position_type>(p);
    page_type = type;
    if (page_body* body = get_page_body()) {
        // `show_position` only posts the loading of the HTML, so the zoom reset after it still
        // runs first and the page loads at zoom 1, whatever zoom the slot had before.
        body->show_position(p);
        body->set_zoom(1.0f);
        redraw();
    }
}

void book_page::show_empty(std::int32_t type) {
    page_type = type;
    if (position) {
        position->item_id.clear();
        position->page = 0;
    }
    if (page_body* body = get_page_body()) {
        body->set_zoom(1.0f);
        body->show_empty();
    }
    update_page_gadget();
    redraw();
}

page_body* book_page::get_page_body() {
    const auto box = bat::bc::find_box(page_box, "body");
    if (!box) {
        log_line line(product_prefix);
        line << "vqm::frame::book_page::get_page_body"
             << "defintion not found: " << name << " page_type=" << page_type;
        line.flush_error();
        return nullptr;
    }
    if (auto* existing = find_optional_child<page_body>("page_body"))
        return existing;
    // The body takes `owner_node` as it is now, so it has to be set before the first call that
    // gets here.
    auto body = std::make_shared<page_body>(
        "page_body", document, controller, on_update, [this] { on_body_complete(); }, width, height,
        commands, model, box, owner_node);
    // Looks `counted` up when the report comes, so the callback may be set or replaced after the
    // body is made.
    body->counted = [this] {
        if (counted)
            counted();
    };
    children["page_body"] = body;
    return body.get();
}

void book_page::update_page_gadget() {
    const auto content = bat::bc::find_box(page_box, "page_content");
    if (!content)
        return;
    page_gadget::params p;
    if (position && document)
        if (const auto* item = document->package.find_item(position->item_id))
            p.chapter_title = item->title;
    // The definition counts only when the gadget is made; an existing gadget gets new parameters
    // and keeps the definition it was built from.
    const char* definition = "page_left_gadget";
    if (page_type == 1)
        definition = "page_right_gadget";
    else if (page_type == 2 || page_type == 3)
        definition = "single_page_gadget";
    // Outside the single layout, page types 0 and 2 give 0 and the others 1; in the single layout
    // the result is 0 for each type.
    p.alignment = !commands.single_page && page_type != 0 && page_type != 2 ? 1 : 0;
    p.document = document;
    if (position)
        p.position = *position;
    p.content_box = content;
    book::page_commands gadget_commands = commands;
    gadget_commands.page_zoom = [this](float x) { set_page_zoom(x); };
    if (auto* gadget = find_optional_child<page_gadget>("page_gadget")) {
        gadget->set_page(p);
        return;
    }
    try {
        children["page_gadget"] = std::make_shared<page_gadget>(
            controller, on_update, "page_gadget", definition, p, gadget_commands, model, content);
    } catch (const std::exception& e) {
        // A skin without the gadget's definition shows the page without it.
        log_error_line(std::string("vqm::frame::book_page::update_page_gadget: ") + e.what(),
                       product_prefix);
    }
}

void book_page::on_body_complete() {
    update_page_gadget();
    redraw();
    if (completion)
        queue.post(completion);
}

// The two lines meet in the middle, so the slider passes zoom 1 without a jump: 0.25 gives 0.875,
// 0.5 gives 1 and 0.75 gives 1.75.
float book_page::zoom_of(float x) {
    return x < 0.5f ? 0.5f * x + 0.75f : 3.f * x - 0.5f;
}

void book_page::set_page_zoom(float x) {
    if (!position)
        return;
    if (page_body* body = get_page_body())
        body->set_zoom(zoom_of(x));
}

void book_page::redraw() {
    if (on_update)
        on_update(bat::update_info{page_box});
}

} // namespace vqm::frame
