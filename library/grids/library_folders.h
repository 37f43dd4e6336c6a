// The folder grid: the subfolders of the library's current folder as one
// hosted page, each a picture with its name and, when asked, a menu button
// (rename, delete after a confirmation), with an add button that creates a
// folder and, for an empty list, a text that is itself that link.
//
// The library view makes it and implements its four callbacks; the grid
// never changes the library. It shows the folders sorted by name (lower
// case, the process's locale), and leaves out folders without a name.
//
// Everything runs on the grid's queue; the callbacks are posted there.
#pragma once

#include "core/itemtree/item.h"
#include "layout/controls/browser.h"
#include "layout/controls/button.h"
#include "shell/frames/document_frame.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace vqm {
struct central;
}

namespace vqm::frame {

struct library_folders : document {
    using folder_callback = std::function<void(const std::string& folder_id)>;

    static constexpr const char* definition_id = "library_folders";
    static constexpr const char* menu_name = "folder_popup_menu";
    static constexpr const char* confirmation_name = "message";
    static const char* const page_start;
    static const char* const page_end;
    static const char* const empty_list;
    static const char* const item_with_menu;
    static const char* const item_without_menu;

    struct params {
        static constexpr std::int32_t add_button_flag = 1;
        static constexpr std::int32_t menu_flag = 2;

        std::int32_t flags = 0;
        hicl::collection folders;
        std::function<void()> on_create;
        folder_callback on_goto;
        folder_callback on_edit;
        folder_callback on_delete;
    };

    // Named `name`, from the definition "library_folders" placed under the
    // `content` of `owner`; builds the page.
    library_folders(close_callback close, bat::update_callback updater, vqm::central* controller,
                    const std::string& name, jj::xml::layout_pointer model,
                    jj::xml::layout_pointer owner, const params& p);
    ~library_folders() override;

    // Closes the folder menu, sorts the folders and shows the page.
    void rebuild();
    std::string make_page_html();
    // Lower-cased names in byte order; a folder without a name compares as
    // an empty name, so the order is strict for the sort.
    static bool folder_name_less(const hicl::item_pointer& a, const hicl::item_pointer& b);

    void on_navigate(const std::string& url, const std::map<std::string, std::string>& fields);
    // Shows the add button and lets it and the empty list's link ask for a
    // new folder, or hides it and lets them ask for nothing (the creator
    // cannot make one while an import shows).
    void offer_adding(bool offered);
    // Asks the creator for a new folder, when adding is offered.
    void on_create_();
    void on_popup_menu(const std::string& folder_id, const std::string& command);
    void confirm_delete(const std::string& folder_id);
    void on_confirm_delete(const std::string& child_name, const std::string& folder_id,
                           const std::string& command);

    params settings;
    std::unique_ptr<bat::bc::browser> browser;
    std::unique_ptr<bat::bc::button> add_button;
    bool adding_offered = true;
    // The mouse position of the last "menu" click; the confirmation shows
    // at the relative one, in main-window units.
    std::int32_t click_screen_x = 0;
    std::int32_t click_screen_y = 0;
    float click_x = 0.f;
    float click_y = 0.f;
};

} // namespace vqm::frame
