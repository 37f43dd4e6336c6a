// The token methods and the account methods of the REST endpoint, and the
// users' pictures.
//
// A user's key is the name the user registered with: it names the user's
// folders ("/user/public/" + name + "/") and the picture's address. Every
// method that reads or changes an account acts only on the owner of the
// call's token.
#include "server/services.h"

#include "core/itemtree/item_file.h"
#include "core/net/url_text.h"
#include "core/text/text_checks.h"
#include "core/text/user_name_rules.h"
#include "platform/html/common/markup_escape.h"
#include "server/book_user_lists.h"
#include "server/http_text.h"

#include <sstream>

namespace quarlo_server {

namespace {

// A missing parameter and one sent empty both come back as an empty string, so callers test only
// for empty. Where the difference matters, as with password2 in password_fault, the code asks
// c.params itself.
std::string field(const call& c, const char* name) {
    auto it = c.params.find(name);
    return it == c.params.end() ? std::string() : it->second;
}

// Text that comes from users or the store goes through here before it is joined into a reply. The
// replies are built by plain concatenation, so a raw "<" in a display name would otherwise break
// the document's markup.
std::string xml_text(const std::string& text) {
    return platform::html::markup_escaped(text, false);
}

// Shared by quarlo.gettoken and quarlo.new_token, so both answer in the same form: the token, and
// its lifetime in minutes from the store's own constant.
answer token_result(const std::string& token) {
    return reply_document(0, "<token>" + xml_text(token) + "</token><expires_min>" +
                                 std::to_string(server_store::token_minutes) + "</expires_min>");
}

// Every refusal has status -1 and an empty body, with the reason as the message; the successes in
// these methods have status 0.
answer refused(const std::string& message) {
    return reply_document(-1, "", message);
}

// A success the client shows: the text of `code` in its string table, else
// `message`.
answer accepted(const std::string& code, const std::string& message) {
    return reply_document(0, "<message_code>" + xml_text(code) + "</message_code><message>" +
                                 xml_text(message) + "</message>");
}

// The first fault of a new password, or empty.
std::string password_fault(const call& c) {
    // The checks run in order and the first that fails gives the message. A missing password
    // counts as empty and fails the length check: "abcde" with its 5 bytes is refused, "abcdef"
    // goes on to the next check.
    const std::string password = field(c, "password");
    if (password.size() < 6)
        return "The password must be at least 6 characters long.";
    if (password.find(' ') != std::string::npos)
        return "The password cannot have spaces.";
    // The repeated password is compared only when the client sent one. A call without password2
    // passes, while one with an empty password2 fails, because the password is not empty at this
    // point.
    if (c.params.count("password2") && field(c, "password2") != password)
        return "The passwords don't match.";
    return std::string();
}

// Gives the first fault of an address, or empty when it can be used. Whether another account has
// the address is left to the callers, since signup and an account update judge that differently.
std::string email_fault(const std::string& email) {
    if (email.empty())
        return "e-mail is required";
    if (!is_valid_email(email.c_str()))
        return "The email format isn't right.";
    return std::string();
}

// The path matches the "avatar/" route registered below, so the two must change together. Nothing
// is put between site_url and the path, so site_url has to bring its own closing slash. The name
// is escaped because it becomes part of a URL.
std::string picture_address(const call& c, const std::string& user) {
    return c.site_url + "avatar/" + url_escape(user);
}

// Writes the user's public information file from the profile.
void write_info(server_store& store, const call& c, const std::string& user) {
    // The profile is read back from the store, so callers must save the profile and the picture
    // before calling this; otherwise the file would show the old values. Without a profile the
    // user name stands in for the display name.
    const std::optional<user_profile> p = store.profile(user);
    auto record = std::make_shared<hicl::item>("user_info", "user_info");
    record->values["username"] = hicl::item::value(user);
    record->values["name"] = hicl::item::value(p ? p->display_name : user);
    if (p && !p->picture.empty())
        record->values["avatar"] = hicl::item::value(picture_address(c, user));
    std::ostringstream out;
    hicl::write(hicl::collection{record}, out);
    store.write("/user/public/" + user + "/info.hcl", out.str(), std::string());
    // The books' user lists carry the record: they follow it.
    refresh_user_lists_of(store, user);
}

// The owner of the call's token; none without a valid one.
std::optional<std::string> token_owner(const call& c, server_store& store) {
    // An absent or empty token is answered here without asking the store.
    const std::string token = field(c, "auth_token");
    return token.empty() ? std::nullopt : store.token_user(token);
}

const char* const not_signed_in = "You are not signed in.";

} // namespace

// The handlers keep a reference to the store, so it must outlive the server's use of them. A
// handler reports a failure by returning refused().
void register_account_methods(stand_in_server& server, server_store& store) {
    server.register_method(endpoint::rest, "quarlo.gettoken", [&store](const call& c) {
        const std::string name = field(c, "username");
        if (name.empty() || !store.check_password(name, field(c, "password")))
            return refused("wrong user name or password");
        return token_result(store.new_token(name));
    });
    // A token the store still accepts is enough to get another; the password is not asked for
    // again.
    server.register_method(endpoint::rest, "quarlo.new_token", [&store](const call& c) {
        const std::optional<std::string> user = store.token_user(field(c, "auth_token"));
        if (!user)
            return refused("bad token");
        return token_result(store.new_token(*user));
    });
    server.register_method(endpoint::rest, "quarlo.isvalid_token", [&store](const call& c) {
        const std::optional<std::string> user = store.token_user(field(c, "auth_token"));
        if (!user)
            return refused("bad token");
        return reply_document(0, "<name>" + xml_text(*user) + "</name>");
    });
    server.register_method(endpoint::rest, "quarlo.deltoken", [&store](const call& c) {
        if (!store.delete_token(field(c, "auth_token")))
            return refused("bad token");
        return reply_document(0, "<deleted>1</deleted>");
    });

    // Checks the name and password as quarlo.gettoken does, but creates no token.
    server.register_method(endpoint::rest, "quarlo.verify_account", [&store](const call& c) {
        const std::string name = field(c, "username");
        // One answer for an unknown name and a wrong password.
        if (name.empty() || !store.check_password(name, field(c, "password")))
            return refused("Wrong user name or password.");
        return reply_document(0, "<verified>1</verified>");
    });

    // Copied into the handler by value: a later change of the server's options does not reach the
    // registered method.
    const bool verify_email = server.opts.verify_email;
    server.register_method(endpoint::rest, "quarlo.signup", [&store, verify_email](const call& c) {
        const std::string name = field(c, "username");
        const std::string email = field(c, "email");
        if (name.empty())
            return refused("Enter your username.");
        // The name becomes a folder name under /user/public/, so it must be a single path
        // component, and it must have none of the characters the name rules exclude.
        if (!is_safe_path_component(name) ||
            name.find_first_of(user_name_bad_characters) != std::string::npos)
            return refused("This user name cannot be used.");
        if (store.has_user(name))
            return refused("This user name is taken.");
        if (const std::string fault = email_fault(email); !fault.empty())
            return refused(fault);
        if (store.email_owner(email))
            return refused("This e-mail address is already registered.");
        // The last check before the first write: a refused signup leaves no user, profile or
        // picture behind.
        if (const std::string fault = password_fault(c); !fault.empty())
            return refused(fault);
        store.set_user(name, field(c, "password"));
        const std::string display = field(c, "name");
        // The display name is optional and falls back to the user name.
        store.set_profile(name, email, display.empty() ? name : display);
        if (auto part = c.files.find("avatar"); part != c.files.end())
            store.set_picture(name, part->second.content);
        write_info(store, c, name);
        if (verify_email)
            return accepted("msg:verification_email",
                            "A verification e-mail was sent to " + email + ".");
        return accepted("msg:registration_success",
                        "Registration completed, you can sign into your account now.");
    });

    server.register_method(endpoint::rest, "quarlo.get_my_info", [&store](const call& c) {
        const std::optional<std::string> user = token_owner(c, store);
        if (!user)
            return refused(not_signed_in);
        // An owner without a stored profile gets an empty one, so the reply still has every
        // element. The picture's address is sent even when there is no picture; anonymous_avatar
        // is then "1", and the address answers 404.
        const user_profile p = store.profile(*user).value_or(user_profile{});
        return reply_document(
            0, "<name>" + xml_text(p.display_name.empty() ? *user : p.display_name) +
                   "</name><email>" + xml_text(p.email) + "</email><anonymous_avatar>" +
                   (p.picture.empty() ? "1" : "0") + "</anonymous_avatar><avatar>" +
                   xml_text(picture_address(c, *user)) + "</avatar>");
    });

    server.register_method(endpoint::rest, "quarlo.update_account_info", [&store](const call& c) {
        const std::optional<std::string> user = token_owner(c, store);
        if (!user)
            return refused(not_signed_in);
        const std::string email = field(c, "email");
        const std::string display = field(c, "name");
        if (display.empty())
            return refused("Enter your display name.");
        if (const std::string fault = email_fault(email); !fault.empty())
            return refused(fault);
        // The address may belong to the caller, so that saving the form with an unchanged e-mail
        // works. Only another user's address is refused.
        if (const auto owner = store.email_owner(email); owner && *owner != *user)
            return refused("This e-mail address is already registered.");
        store.set_profile(*user, email, display);
        // An uploaded picture wins over remove_avatar when both are sent; with neither, the stored
        // picture stays. An empty picture means none, which is how write_info and the avatar route
        // read it.
        if (auto part = c.files.find("avatar"); part != c.files.end())
            store.set_picture(*user, part->second.content);
        else if (field(c, "remove_avatar") == "1")
            store.set_picture(*user, std::string());
        write_info(store, c, *user);
        return accepted("msg:account_updated", "Your account details were saved.");
    });

    server.register_method(endpoint::rest, "quarlo.change_password", [&store](const call& c) {
        const std::optional<std::string> user = token_owner(c, store);
        if (!user)
            return refused(not_signed_in);
        // The token alone does not allow a change of password: the current one must be given too,
        // and it is checked before the new one is judged.
        if (!store.check_password(*user, field(c, "current_password")))
            return refused("The current password is wrong.");
        if (const std::string fault = password_fault(c); !fault.empty())
            return refused(fault);
        store.set_user(*user, field(c, "password"));
        return accepted("msg:password_changed", "Your password was changed.");
    });

    // This handler looks at no token: pictures are served to whoever asks. An unknown user and a
    // user without a picture get the same 404.
    server.register_open_route(
        "avatar/", [&store](const std::string& user, const std::string& if_modified_since) {
            answer a;
            const std::optional<user_profile> p = store.profile(user);
            if (!p || p->picture.empty()) {
                a.http_status = 404;
                a.content_type = "text/plain";
                a.body = "not found\n";
                return a;
            }
            // Set before the comparison, so that the 304 answer carries the picture's time as
            // well.
            a.last_modified = http_date(p->picture_stamp);
            const std::optional<std::time_t> since = parse_http_date(if_modified_since);
            // Equal times count as unchanged: with a stamp of 1000, a client date of 1000 gets 304
            // and one of 999 gets the picture. Without a parsed date the picture is sent in full.
            if (since && p->picture_stamp <= *since) {
                a.http_status = 304;
                return a;
            }
            // The type is told from the content: a JPEG starts with the bytes FF D8, and other
            // data is sent as PNG.
            a.content_type = p->picture.compare(0, 2, "\xFF\xD8") == 0 ? "image/jpeg" : "image/png";
            a.body = p->picture;
            return a;
        });
}

} // namespace quarlo_server
