// The forum frame ("forum", connection "forum"): the discussion of books in
// a hosted page, in two forms. With one book it is that book's forum: the
// threads of its messages, where the user posts, replies, edits and
// removes. With any other number of books it is the all-forums page: every
// document that has a forum, each with its newest message, filled from the
// server's document list.
//
// Loading is a chain of "read_file" requests: the document list (all
// forums), then the forum indexes one at a time, then the message files and
// the posters' records; the page is rebuilt at every arrival. The page's
// links are "#event?act_=" + action with "id_" (a message) and "docid_" (a
// document); only the actions of the forum are followed, and of other links
// only web and mail addresses leave the program.
//
// Everything users wrote (names, messages, quotes, titles) is filled into
// the page as text. Everything runs on the controller's thread.
#pragma once

#include "community/forum/forum_messages.h"
#include "community/users/user_pictures.h"
#include "data/broker/connection.h"
#include "layout/controls/browser.h"
#include "shell/frames/dialog_frame.h"
#include "shell/workspace/community_screens.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vqm {
struct central;
}

namespace vqm::frame {

struct forum : forum_frame {
    using fields = std::map<std::string, std::string>;
    using reply = bat::data_manager::reply;

    // The template names, and the defaults of the two that have one.
    static const char* const template_names[5];
    static const char* const default_header;
    static const char* const default_empty_forum;

    // `p.place.controller` must not be null.
    explicit forum(const forum_params& p);
    ~forum() override;

    // Loading and showing.
    void update();
    void on_reload();
    void on_navigate(const std::string& url, const fields& posted);
    void load_next_index();
    void load_next_content();
    void on_read_doclist(const reply& r);
    void on_read_forum_messages(const std::string& docid, const reply& r);
    void on_read_message_content(const message_info& entry, const reply& r);
    void on_user_info(const std::string& user, const reply& r);
    void render();
    std::string build_book_page() const;
    std::string build_forums_page() const;
    // The book of `docid` in the book list; null without one.
    const forum_params::book_ref* find_book(const std::string& docid) const;
    bool is_book_forum() const;

    // Posting, editing, removing (forum_comments.cpp).
    void make_comment(const pui::selection& selection, const std::string& docid,
                      const doc::locator::position& position,
                      const std::string& chapter_title) override;
    void open_general_comment(const std::string& docid);
    void open_reply_dialog(const std::string& docid, const std::string& parent);
    void edit_message(const std::string& id);
    void confirm_removal(const std::string& docid, const std::string& id);
    void on_general_comment_done(const std::string& docid, const fields& f);
    void on_new_reply_done(const std::string& docid, const std::string& parent, const fields& f);
    void on_book_comment_done(const std::string& docid, const std::string& chapter,
                              const doc::locator::position& position,
                              const pui::selection& selection, const fields& f);
    void on_edit_done(const std::string& id, const fields& f);
    void remove_message(const std::string& docid, const std::string& id, bool confirmed);

    // The current user's key; empty without a data manager.
    std::string user_key() const;
    bool signed_in() const;

    vqm::central* controller;
    std::vector<forum_params::book_ref> books;
    std::function<void(hicl::item_pointer, hicl::item_pointer)> open_location;
    bat::data_manager::connection* connection = nullptr;
    std::map<std::string, std::string> templates;
    std::unique_ptr<bat::bc::browser> browser;
    message_list messages;
    std::map<std::string, message_list> messages_by_doc;
    std::map<std::string, hicl::collection> poster_info;
    // The posters' pictures, each fetched under its poster's own name and
    // shown from its local copy. Reload forgets them with the posters'
    // records.
    user_pictures pictures;
    // The UTC time of posts and edits; tests set a clock of their own.
    std::function<hicl::time()> now;

private:
    // A read of `path` whose answer goes to `handler` on the frame's queue;
    // a file larger than `max_bytes` (when not 0) is refused.
    void send_read_(const std::string& user_id, const std::string& path,
                    std::function<void(const reply&)> handler, const std::string& tag = "read_file",
                    std::uint64_t max_bytes = 0);
    // Fetches the picture of `user`'s record when it lies on the server.
    void fetch_picture_(const std::string& user);
    void send_write_(const std::string& user_id, const std::string& tag, const std::string& path,
                     const std::string& text);
    void new_connection_();
    void sign_in_first_();
    // Opens the comment form `child` filled with `values`; its answer goes to
    // `done`.
    fields comment_values_(const std::string& docid, fields values) const;
    void open_form_(const std::string& child, const fields& values,
                    std::function<void(const fields&)> done);
    // Puts a message the user wrote into the lists, sends it, and shows it.
    void post_(const hicl::item_pointer& message, const std::string& docid);
    std::string my_comments_(const std::string& docid);
    void open_location_(const std::string& docid, const std::string& id);
    // The parameters of a message's poster.
    void poster_params_(const hicl::item& m, fields& params) const;
};

} // namespace vqm::frame
