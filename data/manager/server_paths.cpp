// Where a user's and a document's files live on the server, and the
// document id that names a book everywhere.
#include "data/manager/user_store.h"

#include "core/net/digest.h"
#include "core/text/text_checks.h"

#include <boost/filesystem/path.hpp>

namespace vqm {

std::string user_store::make_vqid(const std::string& title, const std::string& author,
                                  const std::string& identifier) {
    return md5_hex(title + author + identifier);
}

user_store::path_map user_store::get_doc_paths(const std::string& doc_id) {
    const std::string base = "/doc/" + doc_id + "/";
    path_map paths;
    paths["private"] = base + "private/users/" + key_ + "/";
    paths["my_public"] = base + "public/users/" + key_ + "/";
    paths["users"] = base + "public/users/";
    paths["user_list"] = base + "public/users.hcl";
    paths["forum_users"] = base + "public/forum_users.hcl";
    paths["forum_messages"] = base + "public/forum_messages.hcl";
    paths["doc_public_file"] = paths["my_public"] + "document.vqm";
    paths["doc_private_file"] = paths["private"] + "document.vqm";
    paths["forum"] = base + "public/forum" + "/";
    paths["my_comments"] = paths["forum"] + key_ + "/";
    // A local folder: an id that is not a plain name would lead out of the
    // store, so it gets none.
    const std::string store = store_folder();
    paths["local_store"] =
        is_safe_path_component(doc_id) ? (boost::filesystem::path(store) / doc_id).string() : "";
    return paths;
}

user_store::path_map user_store::get_user_paths() const {
    return {
        {"my_user_info", "/user/public/" + key_ + "/info.hcl"},
        {"user_public", "/user/public/"},
        {"feedback", "/user/feedback/"},
        {"my_library", "/user/private/" + key_ + "/library.hcl"},
        {"doc_list", "/doc/all/doc_list.hcl"},
    };
}

std::string user_store::page_url(const std::string& name) const {
    return name == "wall" ? site_root_ + "app/wall/" : std::string();
}

} // namespace vqm
