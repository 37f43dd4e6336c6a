// A bookmark as the page number gadget shows it: the entry and its label
// editor.
//
// `vqm::frame::bookmark` is the entry the page number gadget shows in place
// of the page number while the page carries a bookmark: the page of its box
// "html" (skin definition "bookmark") shows the bookmark's label, image and
// colours, the page number beside them, a link to edit the label ("act_"
// "edit") and one to remove the bookmark ("act_" "remove"). On the right
// page of a double spread its controls are mirrored. The label, image and
// colours come from the bookmarks file (the reader's own, or synced): they
// go into the page escaped.
//
// `vqm::frame::bookmark_editor` is the label dialog (skin definition
// "bookmark_editor", field "label"; its cancel reports "cancel"), the
// entry's child "editor", shown in the page's content box. One editor at a
// time.
//
// Runs on the controller's thread; the entry on a child of the controller's
// queue, the editor on a child of the entry's.
#pragma once

#include "core/itemtree/item.h"
#include "documents/book/book.h"
#include "layout/controls/html.h"
#include "shell/frames/active_frame.h"
#include "shell/frames/dialog_frame.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace vqm {
struct central;
}

namespace vqm::frame {

struct bookmark_editor : dialog {
    static constexpr const char* definition_id = "bookmark_editor";

    bookmark_editor(const fields& values, bat::update_callback updater, tb::aqueue& parent,
                    jj::xml::layout_pointer model, jj::xml::layout_pointer dialog_parent,
                    result_callback result);
    ~bookmark_editor() override;
};

struct bookmark : active {
    struct init {
        std::shared_ptr<doc::book> document;
        hicl::item_pointer item;
        bool right_controls = true;
        std::string extra; // the page number, or empty
        std::function<void()> remove;
        jj::xml::layout_pointer dialog_parent;
    };

    static constexpr const char* definition_id = "bookmark";
    static constexpr const char* editor_name = "editor";
    // The size the page gets when the gadget's box cannot be measured.
    static constexpr int default_width = 100;
    static constexpr int default_height = 28;

    bookmark(vqm::central* controller, bat::update_callback updater, const std::string& name,
             const init& record, jj::xml::layout_pointer model, jj::xml::layout_pointer parent_box);
    ~bookmark() override;

    // Redraws the dialog's area after removing the editor.
    void remove_child(const std::string& name) override;

    // The page's parameters and the page.
    std::map<std::string, std::string> page_params() const;
    void render();
    void on_navigate(const std::string& url, const std::map<std::string, std::string>& fields);
    void on_edit();
    void on_edit_done(const dialog::fields& fields);

    vqm::central* controller;
    init record;
    std::unique_ptr<bat::bc::html> html;
};

} // namespace vqm::frame
