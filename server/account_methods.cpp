// The token methods of the REST endpoint.
#include "server/services.h"

#include "platform/html/markup_escape.h"

namespace quarlo_server {

namespace {

std::string field(const call& c, const char* name) {
    auto it = c.params.find(name);
    return it == c.params.end() ? std::string() : it->second;
}

answer token_result(const std::string& token) {
    return reply_document(0, "<token>" + platform::html::markup_escaped(token, false) +
                                 "</token><expires_min>" +
                                 std::to_string(server_store::token_minutes) + "</expires_min>");
}

answer refused(const char* message) {
    return reply_document(-1, "", message);
}

} // namespace

void register_account_methods(stand_in_server& server, server_store& store) {
    server.register_method(endpoint::rest, "quarlo.gettoken", [&store](const call& c) {
        const std::string name = field(c, "username");
        if (name.empty() || !store.check_password(name, field(c, "password")))
            return refused("wrong user name or password");
        return token_result(store.new_token(name));
    });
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
        return reply_document(0,
                              "<name>" + platform::html::markup_escaped(*user, false) + "</name>");
    });
    server.register_method(endpoint::rest, "quarlo.deltoken", [&store](const call& c) {
        if (!store.delete_token(field(c, "auth_token")))
            return refused("bad token");
        return reply_document(0, "<deleted>1</deleted>");
    });
}

} // namespace quarlo_server
