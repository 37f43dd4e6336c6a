// The bar at the top of every library screen: the path of folder names from
// the library's root to the folder shown (plain text, no links), a go-back
// button, a button that opens and closes the folder pane and, in a folder
// chooser, a select link.
//
// The bar knows nothing of the library document: the library screen hands
// it the crumb names and the callbacks and asks it to redraw after every
// folder change. A box the bar's definition lacks leaves its control out.
//
// Runs on its queue, a child of the library screen's; the select action is
// posted there, so the creator acts after the click has been handled.
#pragma once

#include "layout/controls/button.h"
#include "layout/controls/html.h"
#include "shell/frames/active_frame.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vqm::frame {

struct library_navbar : active {
    static constexpr const char* default_definition = "library_navbar";

    struct handlers {
        // Folder names from just below the root down to the folder shown;
        // empty at the root.
        std::vector<std::string> crumbs;
        std::function<void()> on_toggle_folders;
        std::function<void()> on_goback;
        std::function<void()> on_select; // may be empty
        // The first crumb, the list shown at the top; empty: the library's
        // root ("label::root_folder").
        std::string root_label;
    };

    // From the definition `definition` placed under the `content` of
    // `owner`; shows the crumbs of `h`.
    library_navbar(tb::aqueue& parent, bat::update_callback updater, const std::string& name,
                   const std::string& definition, const handlers& h, jj::xml::layout_pointer model,
                   jj::xml::layout_pointer owner);
    ~library_navbar() override;

    // Shows the go-back button when there is a folder above the one shown,
    // and the crumbs of `settings.crumbs`.
    void update_crumbs();
    // The crumb page: the root's label, then a divider span and each name,
    // as text (the spans are left open for the page's parser to close).
    std::string crumbs_html() const;
    // Any link of the select area: the chooser's select action.
    void on_select_navigate(const std::string& url,
                            const std::map<std::string, std::string>& fields);

    handlers settings;
    std::unique_ptr<bat::bc::button> show_folders_button;
    std::unique_ptr<bat::bc::button> goback_button;
    std::unique_ptr<bat::bc::html> select_html;
    std::unique_ptr<bat::bc::html> crumb_html;
};

} // namespace vqm::frame
