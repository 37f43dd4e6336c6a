// The page settings popup of the reading frame.
//
// `vqm::frame::page_settings` lets the reader choose the page layout (one
// page or double-page spreads), the page style (book, magazine, album or
// landscape) and the page size. It fills the current settings into the page
// of its "html" box, whose choices send the fields "layout", "style", "size"
// and "done" (posted by a form of a live page, or in the query of a link
// "#event?style=album"), and hands every change to the matching callback of the
// reading frame, posted on its own queue in the order layout, style, size,
// close. It keeps its own copy of the settings, so a value submitted again
// changes nothing, and marks every change it passes on in its page.
//
// Boxes below the popup's box, by id: "html", a web box whose `source`
// holds the page with the markers "[bc:single_checked]",
// "[bc:double_checked]", "[bc:book_checked]", "[bc:album_checked]",
// "[bc:magazine_checked]", "[bc:landscape_checked]" and "[bc:<size>checked]"
// ("checked" where the setting holds, else empty). Without "html" the popup
// reacts to nothing.
//
// Runs on the controller's thread.
#pragma once

#include "documents/book/book.h"
#include "shell/frames/popup_frame.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace vqm {
struct central;
}

namespace vqm::frame {

struct page_settings : popup {
    using fields = std::map<std::string, std::string>;

    // The settings the reading frame hands over, with its change handlers
    // (each may be empty).
    struct params {
        vqm::central* controller = nullptr;
        bool single_page = false;
        doc::book::page_style style = doc::book::page_style::book;
        std::int32_t page_size = 100;
        std::function<void(bool)> on_layout;
        std::function<void(doc::book::page_style)> on_style;
        std::function<void(std::int32_t)> on_size;
    };

    // The page sizes the popup passes on (percent); any other size is
    // ignored: a size of 0 or less would leave every page blank.
    static constexpr std::int32_t min_size = 50;
    static constexpr std::int32_t max_size = 150;

    // From the definition "popup_page_settings" under the `content` of
    // `anchor`. `p.controller` must not be null.
    page_settings(bat::update_callback updater, const std::string& name, const params& p,
                  jj::xml::layout_pointer model, jj::xml::layout_pointer anchor,
                  close_callback close);
    ~page_settings() override;

    // A choice of the page: the fields posted, and those of the link's
    // query that were not.
    void on_navigate(const std::string& url, const fields& posted);

    // The markers of the settings `p` and their values.
    static std::map<std::string, std::string> marker_map(const params& p);

    params settings;
    // The page of "html" as the skin gives it, with its markers.
    std::string page_template;

private:
    // Fills the page with the current settings and shows it.
    void show_settings_();
};

} // namespace vqm::frame
