// The account dialogs and the forums as the main window sees them.
//
// The sign-in, registration and account dialogs and the forum frames sit
// above the shell; each is made through its registry here (see
// shell/frames/frame_registry.h). The account panel's registry is beside
// its interface (shell/workspace/account_panel.h).
//
// Everything runs on the controller's thread.
#pragma once

#include "core/itemtree/item.h"
#include "documents/locator/position.h"
#include "shell/frames/active_frame.h"
#include "shell/frames/document_frame.h"
#include "shell/frames/frame_registry.h"
#include "windowing/boxes/box_events.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vqm {
struct central;
}

namespace vqm::frame {

// Sign-in ("signin", "signin_dialog"): after a verified sign-in the dialog
// calls `new_user` with the name and password entered.
struct signin_params {
    frame_place place;
    std::function<void(const std::string&, const std::string&)> new_user;
};
using signin_registry = frame_registry<active, signin_params>;

// Registration ("signup", "signup_dialog") through the server method
// `method`.
struct signup_frame : document {
    using document::document;
    // Fills the form; an empty map gives an empty form.
    virtual void fill_form(const std::map<std::string, std::string>& fields) = 0;
};
struct signup_params {
    frame_place place;
    std::string method;
};
using signup_registry = frame_registry<signup_frame, signup_params>;

// The account editor ("account_editor", "account_edit_dialog").
struct account_editor_params {
    frame_place place;
    std::string image_path; // the account's current picture
};
using account_editor_registry = frame_registry<active, account_editor_params>;

// A forum frame over the forums of the listed books, or all forums.
struct forum_params {
    struct book_info {
        std::string title;
        std::string author;
        std::string type;
    };
    struct book_ref {
        std::string docid;
        book_info info;
    };

    frame_place place; // "$$forum_frame$$_" + id, "forum", in "document_box"
    std::vector<book_ref> books;
    // Opens a message's document (first item) at its stored position.
    std::function<void(hicl::item_pointer, hicl::item_pointer)> open_location;
};
struct forum_frame : document {
    using document::document;
    // Opens the comment dialog on the quoted passage `selection` of the
    // document `docid` at `position`, in the chapter `chapter_title`; a
    // user who is not signed in is told that comments need a sign-in.
    virtual void make_comment(const pui::selection& selection, const std::string& docid,
                              const doc::locator::position& position,
                              const std::string& chapter_title) = 0;
};
using forum_registry = frame_registry<forum_frame, forum_params>;

// Why the current user may not post comments, in the words to show: while a
// registered user's server cannot be reached (the program started offline,
// or a lost connection waits to be made again), that the forum cannot be
// reached offline; otherwise that comments need a sign-in.
std::string comments_refused_text(vqm::central& controller);

// Whether the current user is a registered one whose server cannot be
// reached: the program started offline, or a lost connection waits to be
// made again.
bool registered_but_offline(vqm::central& controller);

} // namespace vqm::frame
