#include "server/switches.h"

#include <stdexcept>

namespace quarlo_server {

bool rule::matches(const std::string& request_method, const std::string& request_path) const {
    if (!method.empty() && method != request_method)
        return false;
    if (!path.empty() && path.back() == '*')
        return request_path.compare(0, path.size() - 1, path, 0, path.size() - 1) == 0;
    return path == request_path;
}

namespace {

long number(const std::map<std::string, std::string>& fields, const char* name, long fallback) {
    auto it = fields.find(name);
    if (it == fields.end() || it->second.empty())
        return fallback;
    size_t used = 0;
    long value = std::stol(it->second, &used);
    if (used != it->second.size())
        throw std::invalid_argument(std::string("not a number: ") + name);
    return value;
}

std::string text(const std::map<std::string, std::string>& fields, const char* name) {
    auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
}

} // namespace

rule rule::from_fields(const std::map<std::string, std::string>& fields) {
    rule r;
    r.path = text(fields, "path");
    r.method = text(fields, "method");
    r.status = static_cast<int>(number(fields, "status", 0));
    r.location = text(fields, "location");
    r.body = text(fields, "body");
    r.cookie = text(fields, "cookie");
    r.stall_ms = number(fields, "stall_ms", 0);
    r.cut_after = number(fields, "cut_after", -1);
    r.close = number(fields, "close", 0) != 0;
    r.times = static_cast<int>(number(fields, "times", -1));
    if (r.path.empty())
        throw std::invalid_argument("a rule needs a path");
    return r;
}

void switches::add(rule r) {
    rules.lock()->push_back(std::move(r));
}

void switches::clear() {
    rules.lock()->clear();
}

std::optional<rule> switches::take(const std::string& method, const std::string& path) {
    const auto held = rules.lock();
    for (auto it = held->begin(); it != held->end(); ++it) {
        if (!it->matches(method, path))
            continue;
        rule found = *it;
        if (it->times > 0 && --it->times == 0)
            held->erase(it);
        return found;
    }
    return std::nullopt;
}

} // namespace quarlo_server
