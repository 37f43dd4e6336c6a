// What the program looks up in the skins it ships, checked on the archives
// the build makes (res/startup.zip, res/default.zip): the ids, definitions,
// selectors and markers the shell's code relies on, the frame framework's
// rules, and the format texts of the built-in string table against the
// arguments their callers give. Later screens add their rows.
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_file.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/layout_readers.h"
#include "layout/bcf/visibility.h"
#include "layout/composer/composer.h"
#include "layout/tests/skin_fixture.h"
#include "shell/frames/frame_contract.h"
#include "shell/frames/tests/frames_fixture.h"

#include "core/text/string_table.h"
#include "platform/html/document/html_document.h"
#include "platform/win/desktop.h"
#include "platform/win/win_types.h"

#include "tests/fixtures/read_file.h"
#include "tests/fixtures/test_paths.h"

#include <boost/format.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bat::bc::bcf_name;
using jj::xml::layout_pointer;

struct shipped_skins : ::testing::Test {
    // The layout of a built archive, unpacked.
    layout_pointer layout_of(const std::string& archive) {
        const fs::path copy = dir / archive / "layout.bcf";
        EXPECT_TRUE(skin_fixture::extract_entry(
            (fs::path(test_paths::binary_dir()) / "res" / archive).string(), "layout.bcf", copy))
            << archive;
        return fs::exists(copy) ? bat::bc::load_bcf_file(copy.string()) : nullptr;
    }
    // The default skin's style sheet, as built; empty when it is missing.
    std::string style_sheet() {
        const fs::path copy = dir / "common.css";
        if (!skin_fixture::extract_entry(
                (fs::path(test_paths::binary_dir()) / "res" / "default.zip").string(), "common.css",
                copy))
            return std::string();
        return test_fixtures::read_file(copy);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir = test_fixtures::fresh_test_folder("quarlo_skins_");
};

// One thing the code looks up: `id` found how `where` says, with the
// selectors `looks` when given, and holding an `image` when `pictured`.
struct lookup {
    std::string where; // "root": anywhere below the layout root; "content": below its
                       // `content`; "definition": anywhere in the document; any
                       // other text: a `box` below the `box` of that id
    std::string id;
    std::vector<std::string> looks = {};
    bool pictured = false;
    std::vector<std::string> markers = {}; // shown by its `source`
};

std::vector<std::string> gaps(const layout_pointer& document, const std::vector<lookup>& rows) {
    std::vector<std::string> out;
    const layout_pointer root = bat::bc::composer::find_root(document);
    if (!root || root->name() != bcf_name("base_layer")) {
        out.push_back("the root is no base layer");
        return out;
    }
    const layout_pointer content = root->find_child(bcf_name("content"));
    for (const lookup& row : rows) {
        layout_pointer node;
        if (row.where == "root")
            node = bat::bc::find_by_attribute(root, "id", row.id);
        else if (row.where == "content")
            node = content ? bat::bc::find_by_attribute(content, "id", row.id) : nullptr;
        else if (row.where == "definition")
            node = bat::bc::find_by_attribute(document, "id", row.id);
        else
            node =
                bat::bc::find_element(bat::bc::find_element(root, bcf_name("box"), "id", row.where),
                                      bcf_name("box"), "id", row.id);
        if (!node) {
            out.push_back(row.id + " missing");
            continue;
        }
        std::map<std::string, bool> named;
        if (const auto selectors = node->find_child(bcf_name("selectors")))
            for (const auto& s : selectors->select_children(bcf_name("selector")))
                named[bat::bc::get_attribute_or(s, "name", "")] = true;
        for (const std::string& look : row.looks)
            if (!named.count(look))
                out.push_back(row.id + " without the selector " + look);
        if (row.pictured && node->select_descendants(bcf_name("image")).empty())
            out.push_back(row.id + " without a picture");
        const std::string source = bat::bc::get_child_text(bcf_name("source"), node, "");
        for (const std::string& marker : row.markers)
            if (source.find("[bc:" + marker + "]") == std::string::npos)
                out.push_back(row.id + " without [bc:" + marker + "]");
    }
    for (const auto& gap : vqm::frame::check_frame_contract(document))
        out.push_back(gap.box + ": " + gap.problem);
    return out;
}

TEST_F(shipped_skins, TheStartupScreen) {
    const std::vector<lookup> rows = {
        {"root", "progress"},
        {"root", "button", {"default", "mouse_over", "mouse_down"}},
    };
    EXPECT_EQ(gaps(layout_of("startup.zip"), rows), std::vector<std::string>());
}

TEST_F(shipped_skins, TheMainWindow) {
    const std::vector<std::string> hover = {"default", "mouse_over"};
    const std::vector<lookup> rows = {
        {"content", "main_window"},
        {"main_window", "frame_left_top", {}, true},
        {"main_window", "frame_top", hover, true},
        {"main_window", "frame_right", hover, true},
        {"main_window", "frame_left", hover, true},
        {"main_window", "main"},
        {"definition", "frame_bottom", hover},
        {"content", "title_bar", {}, true},
        {"main", "client_area"},
        {"main", "background"},
        {"main", "application_status"},
        {"main", "client_area_account_info"},
        {"main", "wallpaper", {"default", "online"}},
        {"client_area", "document_box"},
        {"client_area", "account_info_extent"},
        {"title_bar", "account_info_button", {}, true},
        {"title_bar", "app_close_button", {}, true},
        {"title_bar", "minimize_button", {}, true},
        {"title_bar", "info", {}, false, {"info"}},
        {"main", "notes_button"},
        {"main", "open_library_button"},
        {"main", "open_desk_button"},
        {"main", "open_file_button"},
        {"main", "recent_docs_button"},
        {"definition", "_status_control"},
        {"definition", "_account_info_popup"},
        {"definition", "_message"},
        {"definition", "_popup_copy"},
        {"definition", "_document_frame"},
        {"root", "body"},
        {"root", "size_rb", hover},
        {"root", "right_size_border"},
        {"root", "left_size_border"},
        {"root", "bottom_size_border"},
        {"root", "top_size_border"},
        {"definition", "_book_front_cover", {}, false, {"title", "author"}},
        {"definition", "_book_back_cover", {}, false, {"title", "author"}},
    };
    EXPECT_EQ(gaps(layout_of("default.zip"), rows), std::vector<std::string>());
}

// What the reading frame, its page spreads and their page slots look up in
// their definitions: "<box>/<box>" names a box below another, "~" a point
// coordinate ("box~point~axis"), "!" a box that starts hidden.
std::vector<std::string> reading_gaps(const layout_pointer& document) {
    const std::map<std::string, std::vector<std::string>> wanted = {
        {"_document_frame",
         {"body", "title/html", "menu_button/up", "menu_button/down", "menu_button/mouseover",
          "!menu_button", "close_button", "text_error/html", "text_status/html"}},
        {"_page_frame_single", {"single_frame", "body_size~top-right~x", "body_size~top-right~y"}},
        {"_page_frame_double",
         {"left_frame", "right_frame", "body_size~top-right~x", "body_size~top-right~y"}},
    };
    const std::vector<std::string> slot = {"body/html",
                                           "html~top-right~x",
                                           "html~top-right~y",
                                           "offset~bottom-left~x",
                                           "offset~bottom-left~y",
                                           "hscroll_bar/hscroll",
                                           "vscroll_bar/vscroll"};
    std::vector<std::string> out;
    auto check = [&out](const layout_pointer& scope, const std::string& where,
                        const std::string& row) {
        if (row[0] == '!') {
            const auto box = bat::bc::find_box(scope, row.substr(1));
            if (!box || bat::bc::is_visible(box))
                out.push_back(where + ": " + row.substr(1) + " not hidden");
            return;
        }
        if (const auto t = row.find('~'); t != std::string::npos) {
            const auto u = row.find('~', t + 1);
            if (!bat::bc::find_corner_coord(row.substr(t + 1, u - t - 1), row.substr(u + 1),
                                            bat::bc::find_box(scope, row.substr(0, t))))
                out.push_back(where + ": " + row + " missing");
            return;
        }
        layout_pointer node = scope;
        for (std::size_t from = 0;;) {
            const auto slash = row.find('/', from);
            node = bat::bc::find_box(
                node, row.substr(from, slash == std::string::npos ? slash : slash - from));
            if (!node || slash == std::string::npos)
                break;
            from = slash + 1;
        }
        if (!node)
            out.push_back(where + ": " + row + " missing");
    };
    for (const auto& [definition, rows] : wanted) {
        const auto box = bat::bc::find_box(document, definition);
        if (!box) {
            out.push_back(definition + " missing");
            continue;
        }
        for (const auto& row : rows)
            check(box, definition, row);
        for (const char* frame : {"single_frame", "left_frame", "right_frame"})
            if (const auto page = bat::bc::find_box(box, frame))
                for (const auto& row : slot)
                    check(page, definition + "/" + frame, row);
    }
    return out;
}

TEST_F(shipped_skins, TheReadingFrame) {
    EXPECT_EQ(reading_gaps(layout_of("default.zip")), std::vector<std::string>());
    // The check itself: a slot without its bars, a page box without its
    // size, a menu button that shows from the start.
    const auto document = frames_test::bcf(
        "<definitions><box id=\"_document_frame\"><content><box id=\"body\"/><box "
        "id=\"title\"><content><box id=\"html\"/></content></box><box id=\"menu_button\">"
        "<content><box id=\"up\"/><box id=\"down\"/><box id=\"mouseover\"/></content></box>"
        "<box id=\"close_button\"/><box id=\"text_error\"><content><box id=\"html\"/></content>"
        "</box><box id=\"text_status\"><content><box id=\"html\"/></content></box></content>"
        "</box><box id=\"_page_frame_single\"><content><box id=\"body_size\"/><box "
        "id=\"single_frame\"><content><box id=\"body\"><content><box id=\"html\"/></content>"
        "</box></content></box></content></box></definitions>");
    const auto gaps = reading_gaps(document);
    const std::vector<std::string> expected = {
        "_document_frame: menu_button not hidden",
        "_page_frame_double missing",
        "_page_frame_single: body_size~top-right~x missing",
        "_page_frame_single: body_size~top-right~y missing",
        "_page_frame_single/single_frame: html~top-right~x missing",
        "_page_frame_single/single_frame: html~top-right~y missing",
        "_page_frame_single/single_frame: offset~bottom-left~x missing",
        "_page_frame_single/single_frame: offset~bottom-left~y missing",
        "_page_frame_single/single_frame: hscroll_bar/hscroll missing",
        "_page_frame_single/single_frame: vscroll_bar/vscroll missing",
    };
    EXPECT_EQ(gaps, expected);
}

// A frame's title line (a book's path with the link that adds it to the
// library) runs across the strip up to the frame's buttons, over the
// document's title, instead of stopping short at the left of it.
TEST_F(shipped_skins, TheFrameTitleLineRunsAcrossTheStrip) {
    const auto frame = bat::bc::find_box(layout_of("default.zip"), "_document_frame");
    ASSERT_TRUE(frame);
    std::vector<layout_pointer> boxes;
    if (const auto content = frame->find_child(bcf_name("content")))
        content->select_children(bcf_name("box"), boxes);
    std::vector<std::string> order;
    for (const auto& b : boxes)
        if (const auto* id = bat::bc::get_attribute(b, "id"))
            order.push_back(id->value);
    const auto at = [&order](const char* id) {
        return std::find(order.begin(), order.end(), id) - order.begin();
    };
    EXPECT_GT(at("frame_title"), at("title")); // it lies on the title
    EXPECT_LT(at("frame_title"), at("menu_button"));
    const auto right =
        bat::bc::find_corner_coord("top-right", "x", bat::bc::find_box(frame, "frame_title"));
    ASSERT_TRUE(right);
    const auto* ref = bat::bc::get_attribute(right, "ref");
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->value, "parent:right");
    EXPECT_GE(std::stoi(right->text()), -66); // the menu button starts 60 px from the right
}

// The parts of the skin's definitions the frames look up: the status
// line's page, the account popup's boxes, the message box's kinds and
// pages, the copy menu's item and the document frame's boxes.
TEST_F(shipped_skins, TheFrameDefinitions) {
    const layout_pointer document = layout_of("default.zip");
    ASSERT_TRUE(document);
    const std::vector<lookup> rows = {
        {"_status_control", "html", {}, false, {"status_text"}},
        {"_account_info_popup", "body"},
        {"_account_info_popup", "body_extent"},
        {"_message", "body"},
        {"_message", "extent"},
        {"_message", "message_box", {"confirmation", "message", "static"}},
        {"_message", "html_confirmation", {}, false, {"msg"}},
        {"_message", "html_message", {}, false, {"msg"}},
        {"_message", "html_static", {}, false, {"msg"}},
        {"_popup_copy", "body"},
        {"_popup_copy", "copy"},
        {"_document_frame", "close_button"},
        {"_document_frame", "frame_title"},
        {"_document_frame", "menu_button"},
        {"_document_frame", "text_error"},
        {"_document_frame", "text_status"},
    };
    std::vector<std::string> missing;
    for (const lookup& row : rows) {
        const auto definition = bat::bc::find_by_attribute(document, "id", row.where);
        const auto node =
            definition ? bat::bc::find_element(definition, bcf_name("box"), "id", row.id) : nullptr;
        if (!node) {
            missing.push_back(row.where + "/" + row.id + " missing");
            continue;
        }
        const std::string source = bat::bc::get_child_text(bcf_name("source"), node, "");
        for (const std::string& marker : row.markers)
            if (source.find("[bc:" + marker + "]") == std::string::npos)
                missing.push_back(row.id + " without [bc:" + marker + "]");
    }
    EXPECT_EQ(missing, std::vector<std::string>());
    // The style sheet's classes the frames' pages use.
    const std::string text = style_sheet();
    ASSERT_FALSE(text.empty());
    for (const char* name : {".default_body", ".status", ".error", ".body_popup_menu",
                             ".popup_menu", ".popup_menu_mouseover"})
        EXPECT_NE(text.find(name), std::string::npos) << name;
}

// What the library grids and the recent-documents popup look up: their
// definitions' boxes (the browser pane with its page, footer and status),
// the add button's looks, the item menus and their commands, the pictures
// and the style sheet's classes of their pages.
TEST_F(shipped_skins, TheLibraryScreens) {
    const layout_pointer document = layout_of("default.zip");
    ASSERT_TRUE(document);
    std::vector<lookup> rows;
    for (const char* grid : {"_library_documents", "_library_folders"})
        for (const char* box : {"browser", "html", "footer", "status", "text_error", "text_status"})
            rows.push_back({grid, box});
    for (const char* look : {"up", "down", "mouseover"})
        rows.push_back({"_library_add_button", look});
    rows.push_back({"_popup_recent_documents", "body"});
    rows.push_back({"_popup_recent_documents", "document_box"});
    // The document loader's panel: the cover's place, its lines and its
    // close button.
    for (const char* box : {"cover_box", "text_status", "text_error", "close_button"})
        rows.push_back({"_doc_loader", box});
    const std::vector<std::string> document_commands = {
        "move_document", "copy_document", "put_quick_desk", "remove_from_library", "save_as_file"};
    const std::vector<std::string> desk_commands = {"desk_remove_document", "copy_document",
                                                    "remove_from_library", "save_as_file"};
    const std::map<std::string, std::vector<std::string>> menus = {
        {"_popup_library_document", document_commands},
        {"_popup_library_document_last_copy", document_commands},
        {"_popup_desk_document", desk_commands},
        {"_popup_desk_document_last_copy", desk_commands},
        {"_popup_menu_recent_docs", {"recents_remove_document", "save_as_file"}},
        {"_popup_library_folder", {"edit_folder_name", "delete_folder"}},
    };
    for (const auto& [menu, commands] : menus) {
        rows.push_back({menu, "body"});
        for (const auto& command : commands)
            rows.push_back({menu, command});
    }
    std::vector<std::string> missing;
    for (const lookup& row : rows) {
        const auto definition = bat::bc::find_by_attribute(document, "id", row.where);
        const auto box = definition ? bat::bc::find_box(definition, row.id) : nullptr;
        if (!box)
            missing.push_back(row.where + "/" + row.id + " missing");
    }
    // The forms for a document that at most one folder holds cannot take it
    // out of one folder only.
    for (const char* menu : {"_popup_library_document_last_copy", "_popup_desk_document_last_copy"})
        if (bat::bc::find_box(bat::bc::find_by_attribute(document, "id", menu),
                              "remove_from_folder"))
            missing.push_back(std::string(menu) + " offers remove_from_folder");
    for (const char* menu : {"_popup_library_document", "_popup_desk_document"})
        if (!bat::bc::find_box(bat::bc::find_by_attribute(document, "id", menu),
                               "remove_from_folder"))
            missing.push_back(std::string(menu) + "/remove_from_folder missing");
    // The loader's cover place stays hidden until a cover is asked for;
    // its lines show their text in their "html" box.
    const auto loader = bat::bc::find_by_attribute(document, "id", "_doc_loader");
    if (bat::bc::is_visible(bat::bc::find_box(loader, "cover_box")))
        missing.push_back("_doc_loader/cover_box not hidden");
    for (const char* line : {"text_status", "text_error"})
        if (!bat::bc::find_box(bat::bc::find_box(loader, line), "html"))
            missing.push_back(std::string("_doc_loader/") + line + "/html missing");
    EXPECT_EQ(missing, std::vector<std::string>());

    for (const char* picture : {"media/folder_item_menu_btn.png", "media/lib_folder_image.jpg"})
        EXPECT_TRUE(skin_fixture::extract_entry(
            (fs::path(test_paths::binary_dir()) / "res" / "default.zip").string(), picture,
            dir / "picture"))
            << picture;
    const std::string text = style_sheet();
    ASSERT_FALSE(text.empty());
    for (const char* name :
         {".lib_doc_tab_body", ".lib_doc_tab_main_box", ".lib_doc_tab_item_box",
          ".lib_doc_tab_snapshot", ".lib_doc_tab_snapshot_hidden", ".lib_doc_tab_item_menu_box",
          ".lib_doc_tab_info_box", "a.lib_doc_tab_title", ".lib_doc_tab_item_name",
          ".lib_doc_tab_author", "a.lib_doc_tab_empty_item", ".lib_folders_tab_body",
          ".lib_folders_tab_main_box", ".lib_folders_tab_item_box",
          ".lib_folders_tab_item_background", "a.lib_folders_tab_item_menu_box",
          "a.lib_folders_tab_item_name", "a.lib_folders_tab_empty_item"})
        EXPECT_NE(text.find(name), std::string::npos) << name;
}

// What the library view, the quick desk and the folder chooser look up:
// the screens' boxes, the bars' buttons with their looks, the crumb and
// select pages, the folder name form and the crumb divider's class.
TEST_F(shipped_skins, TheLibraryViews) {
    const layout_pointer document = layout_of("default.zip");
    ASSERT_TRUE(document);
    std::vector<lookup> rows;
    for (const char* view : {"_library_view", "_desk_view"})
        for (const char* box :
             {"navbar_box", "document_box", "content", "frame_title", "text_status", "text_error"})
            rows.push_back({view, box});
    rows.push_back({"_library_view", "folder_box"});
    rows.push_back({"_folder_selector", "navbar_box"});
    rows.push_back({"_folder_selector", "folder_box"});
    rows.push_back({"_popup_folder_selector", "document_box"});
    for (const char* bar : {"_library_navbar", "_folder_selector_bar"}) {
        for (const char* button : {"show_folders_button", "goback_button"})
            rows.push_back({bar, button});
        rows.push_back({bar, "html", {}, false, {"crumb"}});
    }
    rows.push_back({"_folder_selector_bar", "select_html"});
    rows.push_back({"_folder_name_editor", "html", {}, false, {"dialog_title", "name"}});
    std::vector<std::string> missing;
    for (const lookup& row : rows) {
        const auto definition = bat::bc::find_by_attribute(document, "id", row.where);
        const auto box = definition ? bat::bc::find_box(definition, row.id) : nullptr;
        if (!box) {
            missing.push_back(row.where + "/" + row.id + " missing");
            continue;
        }
        const std::string source = bat::bc::get_child_text(bcf_name("source"), box, "");
        for (const std::string& marker : row.markers)
            if (source.find("[bc:" + marker + "]") == std::string::npos)
                missing.push_back(row.where + "/" + row.id + " without [bc:" + marker + "]");
    }
    for (const char* bar : {"_library_navbar", "_folder_selector_bar"})
        for (const char* button : {"show_folders_button", "goback_button"})
            for (const char* look : {"up", "down", "mouseover"})
                if (!bat::bc::find_box(
                        bat::bc::find_box(bat::bc::find_by_attribute(document, "id", bar), button),
                        look))
                    missing.push_back(std::string(bar) + "/" + button + "/" + look + " missing");
    // The desk has no folder pane (the desk list has no folders); the
    // library's pane has the right edge the toggle moves.
    if (bat::bc::find_box(bat::bc::find_by_attribute(document, "id", "_desk_view"), "folder_box"))
        missing.push_back("_desk_view has a folder_box");
    if (!bat::bc::find_corner_coord(
            "top-right", "x",
            bat::bc::find_box(bat::bc::find_by_attribute(document, "id", "_library_view"),
                              "folder_box")))
        missing.push_back("_library_view/folder_box without its top-right x");
    // The name form submits "name", and "cancel" to give up.
    const std::string form = bat::bc::get_child_text(
        bcf_name("source"),
        bat::bc::find_box(bat::bc::find_by_attribute(document, "id", "_folder_name_editor"),
                          "html"),
        "");
    for (const char* field : {"name=\"name\"", "name=\"cancel\""})
        if (form.find(field) == std::string::npos)
            missing.push_back(std::string("_folder_name_editor without ") + field);
    EXPECT_EQ(missing, std::vector<std::string>());
    const std::string text = style_sheet();
    ASSERT_FALSE(text.empty());
    for (const char* name : {".crumb_body", ".crumb_divider"})
        EXPECT_NE(text.find(name), std::string::npos) << name;
}

TEST_F(shipped_skins, ALayoutThatLacksWhatTheCodeLooksUp) {
    const auto document = frames_test::bcf(
        "<content><base_layer><content><box id=\"button\"><selectors>"
        "<selector name=\"default\">a</selector></selectors><content><box id=\"a\"/>"
        "</content></box><box id=\"title_bar\"/></content></base_layer></content>");
    const std::vector<lookup> rows = {
        {"root", "button", {"default", "mouse_down"}},
        {"content", "title_bar", {}, true},
        {"definition", "_book_front_cover", {}, false, {"title"}},
    };
    EXPECT_EQ(
        gaps(document, rows),
        (std::vector<std::string>{"button without the selector mouse_down",
                                  "title_bar without a picture", "_book_front_cover missing"}));
}

// The home page's web box, which the page request fills (a `source` of its
// own would stop the request), and the feedback form: posted, its text
// area "feedback" preset from [bc:feedback_content], a cancel that sends
// the field "cancel".
std::vector<std::string> home_page_gaps(const layout_pointer& document) {
    std::vector<std::string> out;
    const auto wallpaper = bat::bc::find_box(document, "wallpaper");
    const auto page = bat::bc::find_box(wallpaper, "html_wall");
    if (!page)
        out.push_back("wallpaper/html_wall missing");
    else if (page->find_child(bcf_name("source")))
        out.push_back("html_wall has a source");
    const auto form = bat::bc::find_box(bat::bc::find_box(document, "_feedback_dialog"), "html");
    const std::string source = bat::bc::get_child_text(bcf_name("source"), form, "");
    if (source.empty()) {
        out.push_back("_feedback_dialog/html without a page");
        return out;
    }
    for (const char* part :
         {"<form method=\"post\"", "<textarea", "name=\"feedback\"",
          ">[bc:feedback_content]</textarea>", "type=\"submit\" name=\"cancel\""})
        if (source.find(part) == std::string::npos)
            out.push_back(std::string("_feedback_dialog without ") + part);
    return out;
}

TEST_F(shipped_skins, TheHomePageAndTheFeedbackForm) {
    EXPECT_EQ(home_page_gaps(layout_of("default.zip")), std::vector<std::string>());
    // The check itself: a page of the skin's own, a form without its parts.
    const auto document = frames_test::bcf(
        "<content><base_layer><content><box id=\"wallpaper\"><content><box id=\"html_wall\">"
        "<source>x</source></box></content></box></content></base_layer></content><definitions>"
        "<box id=\"_feedback_dialog\"><content><box id=\"html\"><source>&lt;form "
        "method=\"post\"&gt;&lt;textarea name=\"text\"&gt;&lt;/textarea&gt;&lt;/form&gt;"
        "</source></box></content></box></definitions>");
    EXPECT_EQ(home_page_gaps(document),
              (std::vector<std::string>{
                  "html_wall has a source", "_feedback_dialog without name=\"feedback\"",
                  "_feedback_dialog without >[bc:feedback_content]</textarea>",
                  "_feedback_dialog without type=\"submit\" name=\"cancel\""}));
}

constexpr int no_offset = 1 << 30;

// The y of a box's corner (`corner`: "bottom-left" or "top-right") when it is
// given in pixels from its parent's top (negative: below it); `no_offset`
// when the box or corner is missing or measured otherwise.
int below_top(const layout_pointer& box, const std::string& corner) {
    const auto corners = box ? box->find_child(bcf_name("corners")) : nullptr;
    const auto point = bat::bc::find_element(corners, bcf_name("point"), "name", corner);
    const auto y = point ? point->find_child(bcf_name("y")) : nullptr;
    const auto* ref = bat::bc::get_attribute(y, "ref");
    const auto* units = bat::bc::get_attribute(y, "units");
    if (!ref || ref->value != "parent:top" || !units || units->value != "px")
        return no_offset;
    return std::stoi(bat::bc::get_child_text(bcf_name("y"), point, "0"));
}

// The account dialogs and the box of each that holds its live form.
const std::vector<std::pair<std::string, std::string>> account_dialog_forms = {
    {"_signin_dialog", "html"},
    {"_signup_dialog", "html_form"},
    {"_account_edit_dialog", "html_form"},
    {"_change_password", "html_form"}};

// The account panel's two pages and the account dialogs' forms: the
// markers the frames fill, the links and controls they react to, the boxes
// they show and hide, and the skin's default picture.
std::vector<std::string> account_gaps(const layout_pointer& document) {
    struct page {
        std::string definition;
        std::string box;
        std::vector<std::string> parts; // texts the page's source must hold
    };
    const std::vector<std::string> panel = {"[bc:user_name]", "[bc:account_image]",
                                            "[bc:session_status]", "[bc:random]"};
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    auto fields = [](const std::vector<std::string>& names) {
        std::vector<std::string> out;
        for (const auto& n : names)
            out.push_back("name=\"" + n + "\"");
        return out;
    };
    const std::vector<page> pages = {
        {"_registered_user", "html",
         with(panel, {"href=\"#user_account\"", "href=\"#signout\"", "href=\"#signin\""})},
        {"_unregistered_user", "html",
         with(panel, {"href=\"#signin\"", "href=\"#signup\"", "href=\"#forgot_password\""})},
        {"_registered_user", "loading", {}},
        {"_unregistered_user", "loading", {}},
        {"_signin_dialog", "html", fields({"username", "password", "cancel"})},
        {"_signup_dialog", "html_form",
         with(fields({"name", "username", "email", "password", "password2", "cancel",
                      "select_image", "remove_image"}),
              {"[bc:name]", "[bc:username]", "[bc:email]", "[bc:password]", "[bc:password2]",
               "[bc:account_image]", "[bc:remove_picture_visibility]"})},
        {"_account_edit_dialog", "html_form",
         with(fields({"name", "email", "done", "change_psw", "cancel", "select_image",
                      "remove_image"}),
              {"[bc:name]", "[bc:email]", "[bc:account_image]", "[bc:remove_picture_visibility]"})},
        {"_change_password", "html_form",
         with(fields({"current_password", "password", "password2", "cancel"}),
              {"[bc:current_password]", "[bc:password]", "[bc:password2]"})},
    };
    std::vector<std::string> out;
    for (const page& p : pages) {
        const auto definition = bat::bc::find_box(document, p.definition);
        const auto box = bat::bc::find_box(definition, p.box);
        if (!box) {
            out.push_back(p.definition + "/" + p.box + " missing");
            continue;
        }
        const std::string source = bat::bc::get_child_text(bcf_name("source"), box, "");
        for (const std::string& part : p.parts)
            if (source.find(part) == std::string::npos)
                out.push_back(p.definition + "/" + p.box + " without " + part);
    }
    for (const char* dialog :
         {"_signin_dialog", "_signup_dialog", "_account_edit_dialog", "_change_password"})
        for (const char* part : {"text_error", "text_status", "frame_title"})
            if (!bat::bc::find_box(bat::bc::find_box(bat::bc::find_box(document, dialog), part),
                                   "html"))
                out.push_back(std::string(dialog) + "/" + part + "/html missing");
    // A dialog's live form has a framed window, whose caption and border lie
    // outside the form's box: they must stay below the title line.
    const int frame_top = platform::win::frame_insets(platform::win::ws_overlappedwindow, 0).top;
    for (const auto& [dialog, form] : account_dialog_forms) {
        const auto definition = bat::bc::find_box(document, dialog);
        const int form_top = below_top(bat::bc::find_box(definition, form), "top-right");
        const int title_bottom =
            below_top(bat::bc::find_box(definition, "frame_title"), "bottom-left");
        if (form_top != no_offset && title_bottom != no_offset &&
            form_top + frame_top > title_bottom)
            out.push_back(dialog + "/" + form + "'s frame covers the title line");
    }
    // The panels' pages are live pages inside a group (the panel's own, the
    // popup's "body"): a live page shows and reports its height only in a
    // window of its own.
    for (const char* panel : {"_registered_user", "_unregistered_user"}) {
        const auto html = bat::bc::find_box(bat::bc::find_box(document, panel), "html");
        if (html && !bat::bc::get_child_bool(bcf_name("force_window"), html, false))
            out.push_back(std::string(panel) + "/html without a window of its own");
    }
    const auto anonymous =
        bat::bc::find_box(bat::bc::find_box(document, "_unregistered_user"), "html");
    const auto dep = anonymous ? anonymous->find_child(bcf_name("dep")) : nullptr;
    if (!dep || !bat::bc::find_element(dep, bcf_name("path"), "name", "account_image"))
        out.push_back("_unregistered_user/html without the dependency account_image");
    return out;
}

TEST_F(shipped_skins, TheAccountScreens) {
    EXPECT_EQ(account_gaps(layout_of("default.zip")), std::vector<std::string>());
    EXPECT_TRUE(skin_fixture::extract_entry(
        (fs::path(test_paths::binary_dir()) / "res" / "default.zip").string(), "media/no_user.png",
        dir / "no_user.png"));
    // The check itself: a panel page without its markers and links, a
    // dialog without its form.
    const auto document = frames_test::bcf(
        "<definitions><box id=\"_registered_user\"><content><box id=\"html\"><source>"
        "[bc:user_name]</source></box></content></box></definitions>");
    const auto gaps = account_gaps(document);
    EXPECT_NE(
        std::find(gaps.begin(), gaps.end(), "_registered_user/html without href=\"#signout\""),
        gaps.end());
    EXPECT_NE(std::find(gaps.begin(), gaps.end(), "_signin_dialog/html missing"), gaps.end());
    EXPECT_NE(
        std::find(gaps.begin(), gaps.end(), "_registered_user/html without a window of its own"),
        gaps.end());
    // A form whose window's frame reaches over the title line.
    const auto covered = account_gaps(frames_test::bcf(
        "<definitions><box id=\"_signin_dialog\"><content><box id=\"frame_title\"><corners>"
        "<point name=\"bottom-left\"><y ref=\"parent:top\" units=\"px\">-28</y></point>"
        "</corners></box><box id=\"html\"><corners><point name=\"top-right\">"
        "<y ref=\"parent:top\" units=\"px\">-32</y></point></corners></box></content></box>"
        "</definitions>"));
    EXPECT_NE(std::find(covered.begin(), covered.end(),
                        "_signin_dialog/html's frame covers the title line"),
              covered.end());
}

// A page drawn with a style sheet, 400 x 120 pixels (B, G, R, A).
std::vector<std::uint8_t> drawn_page(const std::string& css, const std::string& source) {
    platform::html::document page;
    page.set_viewport(400, 120);
    page.set_host_css(css);
    page.load_html(source, "");
    std::vector<std::uint8_t> pixels(400 * 120 * 4);
    page.draw(platform::html::bitmap_view{400, 120, 400 * 4, pixels.data()});
    return pixels;
}

// The lightest pixel, by its darkest channel, of rows [top, bottom) and
// columns [left, right) of a page drawn by drawn_page.
int lightest_pixel(const std::vector<std::uint8_t>& pixels, int top, int bottom, int left,
                   int right) {
    int lightest = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * 400 + x) * 4];
            lightest = std::max(lightest, static_cast<int>(std::min({p[0], p[1], p[2]})));
        }
    return lightest;
}

// The account dialogs drawn with the skin's style sheet: each form's first
// label is light on the form's dark ground (the skin's general rule for
// paragraphs sets a dark text colour of its own), and the title line holds
// no pixel of its box's key colour (white), which would be see-through.
TEST_F(shipped_skins, TheAccountDialogsTextsShowOnTheirGround) {
    const auto document = layout_of("default.zip");
    const std::string css = style_sheet();
    ASSERT_FALSE(css.empty());
    auto pixel = [](const std::vector<std::uint8_t>& pixels, int x, int y) {
        return &pixels[(static_cast<std::size_t>(y) * 400 + x) * 4];
    };
    for (const auto& [dialog, form] : account_dialog_forms) {
        const auto definition = bat::bc::find_box(document, dialog);
        const auto box = bat::bc::find_box(definition, form);
        const auto title = bat::bc::find_box(bat::bc::find_box(definition, "frame_title"), "html");
        ASSERT_TRUE(box && title) << dialog;
        // The first label (the form's padding is 8 pixels, its labels 130
        // wide, its rows 22 high) is light.
        const auto shown = drawn_page(css, bat::bc::get_child_text(bcf_name("source"), box, ""));
        EXPECT_GT(lightest_pixel(shown, 8, 30, 8, 136), 200) << dialog;

        const auto* key = bat::bc::get_attribute(title, "key_color");
        EXPECT_TRUE(key && key->value == "#FFFFFF") << dialog;
        std::string source = bat::bc::get_child_text(bcf_name("source"), title, "");
        source.replace(source.find("[bc:title]"), 10, "Account Details");
        const auto line = drawn_page(css, source);
        int keyed = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 400; ++x) {
                const std::uint8_t* p = pixel(line, x, y);
                keyed += p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF;
            }
        EXPECT_EQ(keyed, 0) << dialog;
    }
}

// The skin's style sheet is every page's user style sheet, a book's too: a
// book's text keeps the font, size and colour its author gave its body (and
// its classes that share a name with the skin's), while the skin's own pages
// keep the look of their paragraphs.
TEST_F(shipped_skins, BooksKeepTheirOwnStylesUnderTheSkinsStyleSheet) {
    const std::string css = style_sheet();
    ASSERT_FALSE(css.empty());
    const std::string book_head =
        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><style>body { font: 20px "
        "'DejaVu Serif'; color: #8B1A1A; }</style></head>";
    struct row {
        const char* page;
        const char* font_size;
        const char* family;
        const char* colour;
    };
    const row rows[] = {
        {"<body><p id=\"t\">A plain paragraph.</p></body></html>", "20px", "'DejaVu Serif'",
         "#8b1a1a"},
        {"<body><div><p id=\"t\" class=\"title\">A title.</p></div></body></html>", "20px",
         "'DejaVu Serif'", "#8b1a1a"},
        {"<body><p><span id=\"t\" class=\"status\">A status.</span></p></body></html>", "20px",
         "'DejaVu Serif'", "#8b1a1a"},
        {"<body class=\"default_body\"><p id=\"t\">Our page.</p></body></html>", "13px",
         "'DejaVu Sans'", "#202020"},
        {"<body class=\"message_body\"><p id=\"t\" class=\"msg\">Our message.</p></body></html>",
         "12px", "'DejaVu Sans'", "#ffffff"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.page);
        platform::html::document page;
        page.set_viewport(400, 300);
        page.set_host_css(css);
        page.load_html(book_head + r.page, "");
        const auto t = page.get_element_by_id("t");
        ASSERT_TRUE(t);
        EXPECT_EQ(t.current_style("font-size"), r.font_size);
        // The engine keeps a family named in the font shorthand without its
        // blanks; fonts are matched without them.
        const auto bare = [](std::string family) {
            family.erase(std::remove_if(family.begin(), family.end(),
                                        [](char c) { return c == ' ' || c == '\''; }),
                         family.end());
            return family;
        };
        EXPECT_EQ(bare(t.current_style("font-family")), bare(r.family));
        EXPECT_EQ(t.current_style("color"), r.colour);
    }
}

// The pixels of coordinate `axis` ("x" or "y") of a corner, when it is
// written in pixels from `ref` (the empty text: no reference); none else.
std::optional<int> pixels_of(const layout_pointer& box, const std::string& corner,
                             const std::string& axis, const std::string& ref) {
    const auto corners = box ? box->find_child(bcf_name("corners")) : nullptr;
    const auto point = bat::bc::find_element(corners, bcf_name("point"), "name", corner);
    const auto coordinate = point ? point->find_child(bcf_name(axis)) : nullptr;
    const auto* has_ref = bat::bc::get_attribute(coordinate, "ref");
    const auto* units = bat::bc::get_attribute(coordinate, "units");
    if (!coordinate || !units || units->value != "px" ||
        (has_ref ? has_ref->value : std::string()) != ref)
        return std::nullopt;
    return std::stoi(coordinate->text());
}

// Each account dialog is as tall as its form, so that its error line, under
// the form, shows beside the buttons the user just pressed: the form's box
// (the dialog less the title above and the error line below) holds the
// form's page, with little to spare, whatever the height of the window.
TEST_F(shipped_skins, TheAccountDialogsAreAsTallAsTheirForms) {
    const auto document = layout_of("default.zip");
    const std::string css = style_sheet();
    ASSERT_FALSE(css.empty());
    for (const auto& [dialog, form] : account_dialog_forms) {
        SCOPED_TRACE(dialog);
        const auto definition = bat::bc::find_box(document, dialog);
        const auto box = bat::bc::find_box(definition, form);
        const auto bottom = pixels_of(definition, "bottom-left", "y", "parent:center");
        const auto top = pixels_of(definition, "top-right", "y", "parent:center");
        const auto form_top = pixels_of(box, "top-right", "y", "parent:top");
        const auto form_bottom = pixels_of(box, "bottom-left", "y", "");
        ASSERT_TRUE(bottom && top) << "the dialog's height is not set in pixels";
        ASSERT_TRUE(form_top && form_bottom);
        const int room = *top - *bottom + *form_top - *form_bottom;
        // The form's page as wide as in a dialog of a window 1280 pixels wide.
        platform::html::document page;
        page.set_viewport(580, 40);
        page.set_host_css(css);
        page.load_html(bat::bc::get_child_text(bcf_name("source"), box, ""), "");
        const int needed = page.body_scroll_height();
        EXPECT_GE(room, needed);
        EXPECT_LE(room, needed + 40);
    }
}

// The frames laid over the reading frame show their error line in a band of
// its own between the title and the page: the page's top edge cut a line
// that reached below it in half.
TEST_F(shipped_skins, TheOverlaysErrorLinesLieAboveTheirPages) {
    const auto document = layout_of("default.zip");
    for (const char* frame : {"_book_notes", "_book_community", "_forum"}) {
        SCOPED_TRACE(frame);
        const auto definition = bat::bc::find_box(document, frame);
        const auto line = bat::bc::find_box(definition, "text_error");
        const auto page = bat::bc::find_box(definition, "browser");
        const auto line_bottom = pixels_of(line, "bottom-left", "y", "parent:top");
        const auto page_top = pixels_of(page, "top-right", "y", "parent:top");
        ASSERT_TRUE(line_bottom && page_top);
        EXPECT_LE(*page_top, *line_bottom);
    }
}

// A signed-in user's panel page (240 x 160 pixels, less its box's margins)
// with a long unbroken name: the name ends in an ellipsis inside the panel
// instead of widening it past its edge.
TEST_F(shipped_skins, ALongNameStaysInsideTheAccountPanel) {
    const auto document = layout_of("default.zip");
    const std::string css = style_sheet();
    ASSERT_FALSE(css.empty());
    const auto html = bat::bc::find_box(bat::bc::find_box(document, "_registered_user"), "html");
    ASSERT_TRUE(html);
    for (const std::string& name : {std::string("Jane"), std::string(60, 'W')}) {
        SCOPED_TRACE(name);
        std::string source = bat::bc::get_child_text(bcf_name("source"), html, "");
        source.replace(source.find("[bc:user_name]"), 14, name);
        // Ids on the panel's table and name, to measure them.
        for (const std::string element :
             {"<table class=\"account_box\"", "<p class=\"account_name\""}) {
            const auto at = source.find(element);
            ASSERT_NE(at, std::string::npos) << element;
            source.insert(at + element.size(), element[1] == 't' ? " id=\"box\"" : " id=\"name\"");
        }
        platform::html::document page;
        page.set_viewport(228, 148);
        page.set_host_css(css);
        page.load_html(source, "");
        EXPECT_LE(page.get_element_by_id("box").bounding_client_rect().right, 228);
        EXPECT_LE(page.get_element_by_id("name").bounding_client_rect().right, 228);
    }
}

// Format texts of the built-in string table, by id, with the number of
// arguments their callers give; every other text is shown as it stands.
const std::map<std::string, int> format_texts = {
    {"status_loading_book", 1},
    {"status:loading_cover", 1},
    {"doc::book::error_unknown_mime_type", 1},
    {"doc::book::error_invalid_format", 1},
    {"doc::book::error_file_error", 1},
    {"doc::book::error_file_not_found", 1},
    {"doc::book::error_failed", 1},
    {"doc::book::error_too_many_items", 1},
    {"doc::book::error_too_large", 1},
    {"content:page_too_large", 2},
    {"error:upload_error", 1},
};

// True when `text` takes exactly `arguments` arguments.
bool takes(const std::string& text, int arguments) {
    try {
        boost::format f(text);
        for (int i = 0; i < arguments; ++i)
            f % "x";
        static_cast<void>(f.str());
        return true;
    } catch (const boost::io::format_error&) {
        return false;
    }
}

// The main window's actions' format texts.
const std::map<std::string, int> action_format_texts = {
    {"msg:doc_not_local", 1},          {"msg:doc_not_local_offline", 1},
    {"msg:doc_deleted_elsewhere", 1},  {"content:title_add_to_library", 1},
    {"content:already_in_library", 1}, {"status:doc_added_library", 1},
};

// The format texts of notes and bookmarks (the book's title).
const std::map<std::string, int> notes_format_texts = {
    {"msg:no_notes", 1},
    {"content:book_notes_title", 1},
};

// The page action menu's lines: the page and count, the page, the style.
const std::map<std::string, int> menu_format_texts = {
    {"msg:page_num_total", 2},
    {"msg:page_num", 1},
    {"msg:page_format", 1},
};

// The reading view's book menu's format texts.
const std::map<std::string, int> book_menu_format_texts = {
    {"msg:doc_put_to_desk", 1},
    {"msg:doc_exists_on_desk", 1},
};

// The library grids' confirmations (a document's title, a folder's name)
// and the library commands' messages (a title, and a folder's name).
const std::map<std::string, int> library_format_texts = {
    {"msg:ask_remove_doc_from_library", 1},
    {"msg:ask_delete_folder", 1},
    {"msg:doc_exists", 1},
    {"msg:doc_exists_in_folder", 2},
    {"msg:doc_moved_to_folder", 2},
    {"msg:doc_copied_to_folder", 2},
};

// The account dialogs' format texts: the characters a user name may not
// hold, the e-mail address a verification went to, each field's longest
// length, and the host whose certificate could not be verified.
const std::map<std::string, int> account_format_texts = {
    {"error:username_bad_char", 1},
    {"msg:verification_email", 1},
    {"error:display_name_long", 1},
    {"error:username_long", 1},
    {"error:email_long", 1},
    {"error:password_long", 1},
    {"error:current_password_long", 1},
    {"error:server_certificate", 1},
};

// The fan page's title (the book's title) and the messages about the user's
// own files: the file not saved, the damaged file and its copy set aside, the
// database set aside, the start that could not write in the data folder; and
// the picture helper that cannot start (its path).
const std::map<std::string, int> community_and_files_format_texts = {
    {"content:fan_page_title", 1},
    {"error:file_not_saved", 1},
    {"error:file_damaged", 2},
    {"error:file_damaged_no_copy", 1},
    {"error:user_db_damaged", 1},
    {"error:start_not_saved", 1},
    {"error:pictures_helper_missing", 1},
    {"error:pictures_helper_not_runnable", 1},
    {"error:pictures_helper_ended", 1},
    {"error:pictures_helper_refused", 1},
    {"error:pictures_helper_other_version", 1},
};

// How many arguments the callers of `id` give.
int arguments_of(const std::string& id) {
    for (const auto* table : {&format_texts, &action_format_texts, &notes_format_texts,
                              &menu_format_texts, &book_menu_format_texts, &library_format_texts,
                              &account_format_texts, &community_and_files_format_texts})
        if (const auto caller = table->find(id); caller != table->end())
            return caller->second;
    return 0;
}

TEST(string_resources, FormatTextsTakeTheirCallersArguments) {
    std::ifstream in(fs::path(test_paths::source_dir()) / "resources/res/strings.rsd");
    bool complete = false;
    const auto table = vqm::string_table::read(in, &complete);
    ASSERT_TRUE(complete);
    ASSERT_FALSE(table.empty());
    for (const auto& [id, text] : table)
        EXPECT_TRUE(takes(text, arguments_of(id))) << id;
    // The check itself: a stray placeholder, or one too few.
    EXPECT_FALSE(takes("Working on %s...", 0));
    EXPECT_FALSE(takes("Uploading %1% failed", 2));
    EXPECT_TRUE(takes("100%% done", 0));
}

// The titles of the forms on the navy ground, drawn with the skin's style
// sheet: the folder name form's, and the note and comment forms' book title
// and chapter line are light on the navy (the general rule for paragraphs
// sets a dark text colour of its own).
TEST_F(shipped_skins, TheFormsTitlesShowOnTheirGround) {
    const std::string css = style_sheet();
    ASSERT_FALSE(css.empty());
    struct line {
        int top, bottom; // the rows of the line (the form's padding is 8 pixels)
    };
    const struct {
        const char* dialog;
        std::vector<std::pair<std::string, std::string>> values;
        std::vector<line> lines;
    } forms[] = {
        {"_folder_name_editor", {{"[bc:dialog_title]", "New Folder"}}, {{8, 24}}},
        // The title (13 pixels), then the chapter line (12 pixels).
        {"_new_note_dialog",
         {{"[bc:book_title]", "Moby-Dick"}, {"[bc:book_chapter]", "EXTRACTS"}},
         {{8, 23}, {25, 40}}},
        {"_edit_comment_dialog",
         {{"[bc:book_title]", "Moby-Dick"},
          {"[bc:chapter_visible]", "block"},
          {"[bc:book_chapter]", "EXTRACTS"}},
         {{8, 23}, {25, 40}}},
    };
    for (const auto& form : forms) {
        const auto html = bat::bc::find_box(
            bat::bc::find_by_attribute(layout_of("default.zip"), "id", form.dialog), "html");
        ASSERT_TRUE(html) << form.dialog;
        std::string source = bat::bc::get_child_text(bcf_name("source"), html, "");
        for (const auto& [marker, value] : form.values) {
            const auto at = source.find(marker);
            ASSERT_NE(at, std::string::npos) << form.dialog << " " << marker;
            source.replace(at, marker.size(), value);
        }
        const auto shown = drawn_page(css, source);
        for (const auto& rows : form.lines) {
            EXPECT_GT(lightest_pixel(shown, rows.top, rows.bottom, 8, 120), 200)
                << form.dialog << ", rows from " << rows.top;
        }
    }
}

// Every form that opens for typing has its first field focused as the page
// comes, so that it takes the keys once the form shows, without a click.
TEST_F(shipped_skins, TheFormsForTypingFocusTheirFirstField) {
    const auto document = layout_of("default.zip");
    const struct {
        const char* dialog;
        const char* field;        // the name of the first field
        const char* box = "html"; // the box holding the form's page
    } forms[] = {{"_new_note_dialog", "note"},
                 {"_folder_name_editor", "name"},
                 {"_goto_page_dialog", "page"},
                 {"_signin_dialog", "username"},
                 {"_signup_dialog", "name", "html_form"},
                 {"_account_edit_dialog", "name", "html_form"},
                 {"_change_password", "current_password", "html_form"},
                 {"_feedback_dialog", "feedback"},
                 {"_bookmark_editor", "label"},
                 {"_edit_cover_code_dialog", "code"}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form.dialog);
        const auto html =
            bat::bc::find_box(bat::bc::find_by_attribute(document, "id", form.dialog), form.box);
        ASSERT_TRUE(html);
        platform::html::document page;
        page.set_viewport(400, 300);
        page.load_html(bat::bc::get_child_text(bcf_name("source"), html, ""), "");
        const auto focused = page.focused_element();
        ASSERT_TRUE(focused);
        EXPECT_EQ(focused.attribute("name").value_or(""), form.field);
    }
}

} // namespace
