// The file API: files kept in the store, with the rights of the file space.
#include "server/services.h"

#include "core/net/file_space.h"
#include "platform/html/common/markup_escape.h"
#include "server/book_user_lists.h"
#include "server/forum_indexes.h"
#include "server/http_text.h"

#include <stdexcept>

namespace quarlo_server {

namespace {

// A missing parameter and an empty one look the same to the callers: both give an empty string.
std::string field(const call& c, const char* name) {
    auto it = c.params.find(name);
    return it == c.params.end() ? std::string() : it->second;
}

// Plain-text answer for calls that end before a reply document is made. Any status other than 404
// gets the "not authorized" body, so a new status needs its own text here.
answer status_only(int http_status) {
    answer a;
    a.http_status = http_status;
    a.content_type = "text/plain";
    a.body = http_status == 404 ? "not found\n" : "not authorized\n";
    return a;
}

// Success reply of write and copy: the escaped path in the document and the stored time as
// Last-Modified, which a client can send back to read_file as its If-Modified-Since.
answer written(const std::string& path, std::time_t modified) {
    answer a =
        reply_document(0, "<path>" + platform::html::markup_escaped(path, false) + "</path>");
    a.last_modified = http_date(modified);
    return a;
}

// The caller of a file-API call: nobody without a token, the token's owner
// with a valid one; a token that is not (any longer) valid ends the call.
struct caller {
    // Empty both for a caller without a token and for one with a bad token, so bad_token has to be
    // checked first.
    std::optional<std::string> user;
    bool bad_token = false;
};

caller caller_of(const call& c, server_store& store) {
    caller out;
    const std::string token = field(c, "auth_token");
    if (token.empty())
        return out;
    out.user = store.token_user(token);
    // Reached only with a non-empty token, so finding no user means that the token was refused,
    // not that it was left out.
    out.bad_token = !out.user;
    return out;
}

// The server's lists that follow the files: the forum indexes and the
// books' user lists.
void refresh_lists(server_store& store, const std::string& changed_path) {
    // Each refresh ignores paths outside its own folder, so every changed path can be passed to
    // both. They read the store, so call this after the write or removal.
    refresh_forum_indexes(store, changed_path);
    refresh_book_user_list(store, changed_path);
}

} // namespace

// Decides by the area of the path and the caller alone, without looking at the stored file. Write
// is granted only to a signed-in caller: shared files are read-only, user areas need the owner,
// and feedback needs some user. Feedback is never readable through this check, not even by its
// author, and an unknown area refuses everything.
bool may(const std::optional<std::string>& user, const std::string& path, access what) {
    const tb::ft::file_area area = tb::ft::area_of(path);
    const bool owner = user && *user == area.owner;
    switch (area.kind) {
    case tb::ft::file_area::shared:
        return what == access::read;
    case tb::ft::file_area::user_public:
        return what == access::read || owner;
    case tb::ft::file_area::user_private:
        return owner;
    case tb::ft::file_area::feedback:
        return what == access::write && user.has_value();
    default:
        return false;
    }
}

// Adds the check that depends on the stored file, so it complements may() and does not replace it:
// outside feedback it returns true for everyone. Pass the file as it is before the change, or
// nothing when there is none.
bool may_change(const std::optional<std::string>& user, const std::string& path,
                const std::optional<stored_file>& existing) {
    // Feedback is written by any signed-in user, but a note once written is
    // its author's alone to replace or remove.
    if (tb::ft::area_of(path).kind != tb::ft::file_area::feedback || !existing)
        return true;
    return user && existing->author == *user;
}

// Registers the read, write, copy and remove calls. The handlers keep a reference to the store,
// which must therefore outlive the server. Each one settles the caller first, then the rights, and
// only then touches files; a change is followed by a refresh of the lists.
void register_file_methods(stand_in_server& server, server_store& store) {
    ensure_doc_list(store);
    server.register_method(endpoint::file_api, "quarlo.read_file", [&store](const call& c) {
        const caller who = caller_of(c, store);
        // A bad token ends the call even for a file that anyone may read, instead of falling back
        // to an anonymous caller.
        if (who.bad_token)
            return status_only(401);
        const std::string path = field(c, "path");
        // A file the caller may not read is as missing as one that is.
        if (!may(who.user, path, access::read))
            return status_only(404);
        const std::optional<stored_file> f = store.read(path);
        if (!f)
            return status_only(404);
        answer a;
        a.last_modified = http_date(f->modified);
        // Compares the header as text, not as a date: only the exact Last-Modified given out
        // earlier yields 304, and any other date, even a later one, gets the full file.
        if (c.if_modified_since == a.last_modified) {
            a.http_status = 304;
            a.body.clear();
            return a;
        }
        a.content_type = "application/octet-stream";
        a.body = f->bytes;
        return a;
    });
    server.register_method(endpoint::file_api, "quarlo.write_file", [&store](const call& c) {
        const caller who = caller_of(c, store);
        if (who.bad_token)
            return status_only(401);
        const std::string path = field(c, "path");
        if (!may(who.user, path, access::write))
            return reply_document(-1, "", "not allowed");
        // Only a missing part is an error; a part with no content stores an empty file.
        auto part = c.files.find("file");
        if (part == c.files.end())
            return reply_document(-1, "", "no file");
        // Read once before the write, for both the author check and the test for a repeated
        // upload.
        const std::optional<stored_file> before = store.read(path);
        if (!may_change(who.user, path, before))
            return reply_document(-1, "", "not allowed");
        // An upload sent again (its answer was lost) is acknowledged, not
        // applied a second time over what came after it; an upload of the
        // same name with other content is a new write.
        if (before && before->upload_name == part->second.filename &&
            before->bytes == part->second.content)
            return written(path, before->modified);
        // The user can be dereferenced here because may() grants write to nobody without one. The
        // name is stored with the bytes so that a repeat of this upload can be recognised.
        const std::time_t modified =
            store.write(path, part->second.content, part->second.filename, *who.user);
        refresh_lists(store, path);
        return written(path, modified);
    });
    server.register_method(endpoint::file_api, "quarlo.copy_file", [&store](const call& c) {
        const caller who = caller_of(c, store);
        if (who.bad_token)
            return status_only(401);
        const std::string src = field(c, "src");
        const std::string dst = field(c, "dst");
        // A copy needs read rights on the source and write rights on the target, so feedback can
        // be a target but not a source.
        if (!may(who.user, src, access::read) || !may(who.user, dst, access::write))
            return reply_document(-1, "", "not allowed");
        // Copying onto an existing feedback note replaces it, so the author rule applies to the
        // target as it does for an upload.
        if (!may_change(who.user, dst, store.read(dst)))
            return reply_document(-1, "", "not allowed");
        const std::optional<stored_file> f = store.read(src);
        if (!f)
            return reply_document(-1, "", "no such file");
        // The copy becomes the caller's own file and carries no upload name, so a later named
        // upload to the same path counts as a new write.
        const std::time_t modified = store.write(dst, f->bytes, std::string(), *who.user);
        refresh_lists(store, dst);
        return written(dst, modified);
    });
    server.register_method(endpoint::file_api, "quarlo.remove_file", [&store](const call& c) {
        const caller who = caller_of(c, store);
        if (who.bad_token)
            return status_only(401);
        const std::string path = field(c, "path");
        // A missing file passes may_change(), which lets a repeated removal succeed; the lists are
        // rebuilt only when something was really removed.
        if (!may(who.user, path, access::write) || !may_change(who.user, path, store.read(path)))
            return reply_document(-1, "", "not allowed");
        // A file already gone is removed as far as the caller cares.
        if (store.remove(path))
            refresh_lists(store, path);
        return reply_document(0,
                              "<path>" + platform::html::markup_escaped(path, false) + "</path>");
    });
}

// Registers the routes that set up and inspect the store directly. They do not go through may() or
// may_change(), so they can place and read files in any area.
void register_store_controls(stand_in_server& server, server_store& store) {
    // An empty field counts as missing. The routes capture this helper by copy because they
    // outlive this function.
    auto need = [](const std::map<std::string, std::string>& fields, const char* name) {
        auto it = fields.find(name);
        if (it == fields.end() || it->second.empty())
            throw std::invalid_argument(std::string("missing ") + name);
        return it->second;
    };
    server.add_control_route("user", [&store, need](const auto& fields) {
        store.set_user(need(fields, "name"), need(fields, "password"));
        answer a;
        a.content_type = "text/plain";
        a.body = "ok\n";
        return a;
    });
    server.add_control_route("token", [&store, need](const auto& fields) {
        // The default holds when "minutes" is absent or empty; text that is no number makes
        // std::stol throw.
        long minutes = server_store::token_minutes;
        auto it = fields.find("minutes");
        if (it != fields.end() && !it->second.empty())
            minutes = std::stol(it->second);
        answer a;
        a.content_type = "text/plain";
        a.body = store.new_token(need(fields, "user"), minutes);
        return a;
    });
    server.add_control_route("file", [&store, need](const auto& fields) {
        const std::string path = need(fields, "path");
        if (!tb::ft::is_file_path(path))
            throw std::invalid_argument("not a file path");
        auto content = fields.find("content");
        // Without a "content" field the file is stored empty rather than refused.
        const std::string bytes = content == fields.end() ? std::string() : content->second;
        // "modified" (seconds since 1970) dates the file, as a version
        // stored long ago.
        auto modified = fields.find("modified");
        answer a;
        a.content_type = "text/plain";
        // An absent or empty "modified" takes the store's own time; "86400" dates the file one day
        // after the start of 1970.
        a.last_modified = http_date(
            modified == fields.end() || modified->second.empty()
                ? store.write(path, bytes, std::string())
                : store.write_dated(path, bytes,
                                    static_cast<std::time_t>(std::stoll(modified->second))));
        // Runs after the store call above, so that the lists include the new file and its date.
        refresh_lists(store, path);
        a.body = a.last_modified;
        return a;
    });
    // Returns the stored bytes whoever the owner is, including feedback, which read_file does not
    // give out.
    server.add_control_route("stored", [&store, need](const auto& fields) {
        const std::optional<stored_file> f = store.read(need(fields, "path"));
        answer a;
        a.content_type = "application/octet-stream";
        if (!f) {
            a.http_status = 404;
            return a;
        }
        a.last_modified = http_date(f->modified);
        a.body = f->bytes;
        return a;
    });
}

} // namespace quarlo_server
