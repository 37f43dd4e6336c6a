// The page control of a web box.
//
// It gives the box its page (HTML text, the box's own `source` template
// filled in, or a prepared page content record), its page position and the
// visible cut of the page, and it brings the page's events (links followed,
// extent, page count, text selection, navigation errors, the selection
// cleared) from the UI thread to the owner through its queue. Everything is
// written into the element's node state and shows at the next composition
// of the element.
#pragma once

#include "layout/controls/control.h"
#include "windowing/boxes/box.h"
#include "windowing/boxes/box_events.h"

#include <map>
#include <optional>
#include <string>

namespace bat::bc {

struct html : control {
    using parameters = std::map<std::string, std::string>;

    // Each callback may be empty. The navigate, pagination and error
    // callbacks are relayed from the box to this control's queue; the extent
    // callback is called by on_extent.
    html(tb::aqueue& owner, update_callback updater, pui::navigate_callback navigate,
         pui::extent_callback extent, pui::pagination_callback pagination,
         pui::error_text_callback error, jj::xml::layout_pointer element);
    ~html() override;

    // Sets the page from `text`: its "[bc:" markers filled from `params`
    // (values escaped for XML when `escape` is set; other markers kept),
    // then from the UI string table (unknown keys dropped). With an empty
    // text, the element's `source` is the page: the template it had when
    // the control was made, filled from `params` when they are not empty.
    // Shows the element and asks for its update.
    void set_html(const std::string& text, const std::string& style, const parameters& params,
                  bool escape);
    // Sets the page from a prepared record, at `position` when given.
    void set_content(const std::string& style, const pui::web_box::content& content,
                     const std::optional<pui::pagination_info::pagination>& position);
    // Replace (or, with none, remove) the page request and the page cut of
    // the node state; the caller asks for the update.
    void set_position(const std::optional<pui::pagination_info::pagination>& position);
    void set_scroll(const std::optional<pui::page_cut_info::page_cut>& cut);
    // Installs the frame's selection callback on the box, or removes it.
    void set_on_selection(pui::selection_callback callback);
    void set_on_pagination(pui::pagination_callback callback);

    // The handlers of the page's extent report and of its cleared selection.
    void on_extent(const pui::extent_info& extent);
    void loaded();

    pui::navigate_callback on_navigate;
    pui::extent_callback on_extent_report;
    pui::pagination_callback on_pagination;
    pui::error_text_callback on_error;
    pui::extent_info last_extent;
    std::string source_template; // the `source` text when the control was made
    bool has_source = false;
};

} // namespace bat::bc
