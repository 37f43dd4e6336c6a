// A book's fan page ("book_community", connection "community"): the covers
// the readers of the book shared, each reader's header (picture and name)
// followed by their front covers, and under each cover its status (in use,
// public, likes) and what the current user may do with it: use it, post it
// to public, make it private, remove it, like it, see who liked it.
//
// Loading is a chain of "read_file" requests, one user at a time: the
// current user's private edition, the book's list of users ("users.hcl"),
// then per user the information record, the public items, the likes, and
// the covers' snapshots; the page is rebuilt after each user. The page's
// links are "#item?act_=" + action + "&id_=" + item id.
//
// Moving, removing and copying items run as one procedure at a time
// (book_community_procs.h); while one runs every link is ignored. When it
// completes, the current user's private edition and public items file are
// written back. A file of the current user's that could not be read (a
// failure, not a missing file) is never written over: the actions that
// would write it show "error:document_save_error" and change nothing.
//
// Everything runs on the controller's thread.
#pragma once

#include "community/fanpage/fan_page_data.h"
#include "community/users/user_pictures.h"
#include "data/broker/connection.h"
#include "data/jobs/hicl_jobs.h"
#include "layout/controls/browser.h"
#include "reading/frames/book_community.h"
#include "shell/frames/document_frame.h"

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

struct book_community : document {
    using fields = std::map<std::string, std::string>;
    using reply = bat::data_manager::reply;

    // A running move, removal or copy; destroying it ends its jobs.
    struct proc {
        proc() = default;
        proc(const proc&) = delete;
        proc& operator=(const proc&) = delete;
        virtual ~proc();
    };

    // `p.place.controller` must not be null.
    explicit book_community(const book_community_params& p);
    ~book_community() override;
    void on_menu() override {}

    // ---- Loading (book_community.cpp) ----
    void on_read_private_items(const reply& r);
    void on_read_users(const reply& r);
    void load_user(const std::string& key);
    void on_user_info(const std::string& key, const reply& r);
    void on_user_items(const std::string& key, const reply& r);
    void on_user_likes(const std::string& key, const reply& r);
    void on_snapshots_resolved(const std::string& key);

    // ---- The page (book_community_page.cpp) ----
    void render();
    void format_user(const std::string& key);
    void show_page();
    // The page part of one item; empty for an item without a snapshot file.
    std::string item_html(const hicl::item& item) const;
    void on_navigate(const std::string& url, const fields& posted);
    void on_mouse(const pui::mouse_event& event);
    void like(const std::string& id);
    void show_likes(const std::string& id);

    // ---- Transfers (book_community_actions.cpp) ----
    void share_public(const std::string& id);
    void share_private(const std::string& id);
    void remove_item(const std::string& id);
    void add_to_edition(const std::string& id);
    // A procedure's end; `ok` false when it failed and changed nothing.
    void on_move_done(bool ok);
    void on_remove_done(bool ok);
    void on_copy_done(bool ok);
    void write_own_items();

    // The current user's key.
    std::string me() const;
    // The current user's own files were read (or found missing).
    bool own_items_read() const { return private_read && public_read; }

    vqm::central* controller;
    std::shared_ptr<doc::book> document_shown;
    doc::book* book = nullptr;
    std::map<std::string, std::string> paths; // the book's server path keys
    hicl::collection user_list;
    fan_page::users_map users;
    std::shared_ptr<applet::hicl_resolver> snapshot_resolver;
    std::unique_ptr<proc> running_proc;
    bat::data_manager::connection* connection = nullptr;
    std::unique_ptr<bat::bc::browser> browser;
    // The users' pictures, each fetched under its user's own name once the
    // user's record is known, and shown from its local copy.
    user_pictures pictures;
    pui::mouse_event last_click;
    // Whether the current user's private edition, public items and likes
    // were read (or are missing); a file that failed to read stays unread.
    bool private_read = false;
    bool public_read = false;
    bool likes_read = false;
    // The UTC time of likes; tests set a clock of their own.
    std::function<hicl::time()> now;

private:
    // The page's first reads, its browser and its title.
    void load_();
    // A session verified while the page waits for the connection: it loads.
    void on_session_();
    // The key of the controller's session listener while the page waits
    // for the connection; 0 otherwise.
    int waiting_for_session = 0;

    // A read of `path` whose answer goes to `handler` on the frame's queue;
    // a file larger than `max_bytes` (when not 0) is refused.
    void send_read_(const std::string& user_id, const std::string& path,
                    std::function<void(const reply&)> handler, const std::string& tag = "read_file",
                    std::uint64_t max_bytes = 0);
    // The bound of another reader's file; none for the current user's own.
    std::uint64_t bound_of_(const std::string& key, std::uint64_t bytes) const;
    // Fetches the picture of `key`'s record; its arrival rebuilds the
    // user's header and the page.
    void fetch_picture_(const std::string& key);
    void send_write_(const std::string& path, const hicl::collection& items);
    // Starts `p` in place of the running procedure and shows the working
    // status.
    void start_proc_(std::unique_ptr<proc> p);
    void move_own_item_(const std::string& id, const std::string& kind, const std::string& folder);
    // The current user's own folders of the book, the only ones the
    // procedures remove files from.
    std::vector<std::string> own_folders_();
    // Ends the running procedure: the status goes, and a failure shows the
    // error. False when there is nothing more to do.
    bool end_proc_(const char* function, bool ok);
    // The actions that write the current user's files refuse while they
    // were not read: the error shows and false comes back.
    bool may_write_(bool read);
};

} // namespace vqm::frame
