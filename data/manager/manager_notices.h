// What the data manager tells its owner: the notifications, posted to the
// manager's own queue, and the credentials the site's pages load with.
#pragma once

#include <functional>
#include <memory>
#include <sstream>
#include <string>

namespace tb {
struct aqueue;
} // namespace tb

namespace hicl {
struct item;
} // namespace hicl

namespace vqm {

// A document of the user's library deleted on another computer, which this
// computer's write of the library still listed: the write's merge with the
// server's copy left it out of every list.
struct document_deleted {
    // One of this computer's entries of it (its "docid", "title", "drm"
    // and "local_file" name the document and its files here).
    std::shared_ptr<const hicl::item> entry;
    // When it was deleted there, as the item files write times.
    std::string when;
};

// What the site's pages (the wall, the forums) load with while a session
// is verified: the deployment's Basic credentials and the session's cookie
// file, for the pages below `site_root` only. All empty once the session
// has ended.
struct page_access {
    std::string site_root;
    std::string user;
    std::string password;
    std::string cookie_file;
};

// The owner's notifications; an empty one is never posted.
struct manager_callbacks {
    // The server rejected the session token or a sign-in, or a user name
    // cannot be used.
    std::function<void()> token_expired;
    // A server call failed in transport; a reconnection is scheduled.
    std::function<void()> connection_lost;
    // A newer UI string table arrived.
    std::function<void(std::shared_ptr<std::stringstream>)> strings_updated;
    // Kept for the owner; never posted.
    std::function<void()> skin_updated;
    // The user's databases have just been opened.
    std::function<void()> started;
    // Offline, and this computer holds no data of the user.
    std::function<void()> unknown_user;
    // The server refused an upload of this server item as not authorized.
    std::function<void(const std::string&)> upload_error;
    // A session token was verified.
    std::function<void()> signed_in;
    // A document was deleted on another computer while this one's write
    // of the library still listed it; told once, when the merged library
    // has been stored.
    std::function<void(const document_deleted&)> deleted_elsewhere;
    // Something the user must hear of about the files on this computer (a
    // damaged database set aside), in the words to show.
    std::function<void(const std::string&)> trouble;
    // A write of one of the user's files did not take (the old copy is
    // kept), in the words to show: an error of the status line.
    std::function<void(const std::string&)> unsaved;
    // The page host's credentials for the site: given when a session is
    // verified, emptied at sign-out.
    std::function<void(const page_access&)> page_access_changed;
};

// Posts the owner's notifications, and the manager's own continuations, to
// the manager's queue; an empty function is never posted. Each call takes
// the notification as it is at that moment.
struct notifier {
    notifier(tb::aqueue& queue, manager_callbacks callbacks);

    // Posts `f` unless it is empty.
    void post(const std::function<void()>& f) const;
    void strings_updated(std::shared_ptr<std::stringstream> table) const;
    void upload_error(const std::string& item) const;
    void deleted_elsewhere(const document_deleted& deleted) const;
    void trouble(const std::string& text) const;
    void unsaved(const std::string& text) const;
    void page_access_changed(const page_access& access) const;

    // The notifications; the owner may drop one it no longer wants.
    manager_callbacks& callbacks() { return callbacks_; }
    const manager_callbacks& callbacks() const { return callbacks_; }

private:
    tb::aqueue& queue_;
    manager_callbacks callbacks_;
};

} // namespace vqm
