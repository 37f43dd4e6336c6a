// The users' pictures as the community pages (the forum, the fan page)
// show them beside the users' names.
//
// A hosted page written by the program loads nothing from the network, so a
// user's picture (the "avatar" address of the user's record) is fetched
// through the data manager with a "page" request and shown from its local
// copy. Each user's picture is asked for under a name of its own (see
// `request_name`), which also names its copy in the download cache: one
// user's picture never takes the place of another's. Only pictures on the
// site or the back end are fetched, since every reader's program would
// otherwise call a host the record's owner chose; for any other address (a
// "file:" one, another host) and until the copy arrives, the default
// picture shows.
#pragma once

#include "core/itemtree/item.h"
#include "data/broker/data_manager.h"
#include "windowing/boxes/image.h"

#include <map>
#include <string>
#include <vector>

namespace vqm::frame {

// The largest place a user's picture is shown in: the account panel's
// square (the forum's and the fan page's are smaller).
inline constexpr pui::picture_size user_picture_box{64, 64};

// Whether the file at `path` decodes as a picture (PNG, JPEG, GIF, BMP),
// decoded as it is shown, within `user_picture_box`.
bool decodes_as_picture(const std::string& path);

struct user_pictures {
    using reply = bat::data_manager::reply;

    // The request name, and cache name, of `user`'s picture.
    static std::string request_name(const std::string& user);

    // Pictures may come from the origins (scheme, host, port) of these
    // addresses: the site's and the back end's roots.
    void allow(const std::vector<std::string>& roots);
    // Whether `address` lies on an allowed origin.
    bool may_fetch(const std::string& address) const;

    // The address to fetch for `user`, whose record is `info`: the record's
    // "avatar" when it may be fetched and is neither fetched nor on its way
    // already (a new address is fetched again); empty when there is nothing
    // to fetch. A non-empty answer counts the picture as on its way.
    std::string to_fetch(const std::string& user, const hicl::collection& info);
    // The answer for `user`'s picture at `address`: true when the picture
    // shown for the user changed. An answer for an address the user no
    // longer has is dropped; a failed one, or a file that is no picture
    // (the default picture stays), is logged.
    bool arrived(const std::string& user, const std::string& address, const reply& r);
    // The picture to show for `user`: the "file:" URL of the local copy, or
    // the default picture.
    std::string shown(const std::string& user) const;
    // Forgets every picture (a reload asks again).
    void clear() { pictures.clear(); }

    struct picture {
        std::string address; // the address fetched
        std::string local;   // the copy's "file:" URL; empty until it arrived
    };
    std::map<std::string, picture> pictures; // by user key
    std::vector<std::string> origins;
};

} // namespace vqm::frame
