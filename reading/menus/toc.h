// The table of contents of the reading frame.
//
// The overlay `vqm::frame::toc` is a document frame (the reading frame's
// child "toc") that shows the book's navigation document in place of its
// pages: the EPUB 3 navigation document, or the page the compiler made from
// an EPUB 2 NCX. Inside its "body" the frame `vqm::frame::toc_control`
// ("toc_control", from the definition "toc") owns a browser pane on its box
// "browser" and fills it: the landmarks list hidden, relative links and
// pictures resolved inside the unpacked book, a text selection offering the
// copy menu. A followed link goes to the navigate callback, which the
// reading frame resolves to a manifest item with `find_toc_target`.
//
// Runs on the controller's thread.
#pragma once

#include "documents/package/package.h"
#include "layout/controls/browser.h"
#include "shell/frames/active_frame.h"
#include "shell/frames/document_frame.h"
#include "windowing/boxes/box_events.h"

#include <memory>
#include <string>

namespace vqm {
struct central;
}

namespace vqm::frame {

struct toc_control : active {
    // From the definition "toc" under the `content` of `body`; no close
    // callback of its own.
    toc_control(const std::string& name, pui::navigate_callback navigate, vqm::central* controller,
                tb::aqueue& parent, bat::update_callback updater, jj::xml::layout_pointer model,
                jj::xml::layout_pointer body);
    ~toc_control() override;

    // Shows the navigation document of `package`, or the "no contents" text
    // when it has none.
    void set(const doc::package& package);

    vqm::central* controller;
    pui::navigate_callback on_navigate;
    std::unique_ptr<bat::bc::browser> view; // made by the first `set`
};

struct toc : document {
    // From `definition` under the `content` of `owner`, with the
    // `toc_control` in its "body".
    toc(vqm::central* controller, const std::string& name, const std::string& definition,
        close_callback close, pui::navigate_callback navigate, bat::update_callback updater,
        jj::xml::layout_pointer model, jj::xml::layout_pointer owner);
};

// The style sheet of the contents list and the text of a book without one.
std::string toc_style_sheet();
std::string no_toc_text();

// The "file:" URL of the folder the navigation document's links are relative
// to, with a closing "/": the navigation's base folder, else `store_folder`.
std::string toc_base_url(const doc::package& package, const std::string& store_folder);

// `page` with the element whose `id` is `landmarks_id` hidden (a style
// attribute added after its id). The page as it is when no element has that
// id, or the id is empty.
std::string hide_landmarks(const std::string& page, const std::string& landmarks_id);

// The manifest item a link of the contents leads to, or null: for an
// "#event" link, the item of its "id_"; for a link into the base folder,
// the item whose href is the rest of the link, then, for the item whose
// href is the link's path (fragment aside, percent-decoded), the part of
// the reading order made of that file that holds the link's place; for
// another "file:" link, the item with the longest href the link holds.
const doc::package::item* find_toc_target(const doc::package& package, const std::string& base_url,
                                          const std::string& url);

} // namespace vqm::frame
