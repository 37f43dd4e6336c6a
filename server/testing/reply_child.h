// Reading a reply document of quarlo-server in a test.
#pragma once

#include <string>

namespace quarlo_server::testing {

// The text of the first element `name` of the reply `body`; empty when absent.
inline std::string reply_child(const std::string& body, const std::string& name) {
    const auto open = body.find("<" + name + ">");
    const auto close = body.find("</" + name + ">");
    if (open == std::string::npos || close == std::string::npos)
        return std::string();
    return body.substr(open + name.size() + 2, close - open - name.size() - 2);
}

} // namespace quarlo_server::testing
