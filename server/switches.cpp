/*
 * Holds the rules a test sets and finds the one that applies to a request. rule::from_fields
 * builds a rule from posted text, switches::add appends it, and switches::take returns the first
 * match in order of adding and counts down its uses. The list is reached through its lock.
 */
#include "server/switches.h"

#include <stdexcept>

namespace quarlo_server {

namespace {

// `pattern` is the text itself, or a prefix of it when it ends in "*".
bool fits(const std::string& pattern, const std::string& text) {
    if (!pattern.empty() && pattern.back() == '*')
        return text.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return pattern == text;
}

bool field_fits(const std::string& pattern, const std::map<std::string, std::string>& fields,
                const char* name) {
    // An empty pattern sets no condition, while a set one also requires the field to be present.
    if (pattern.empty())
        return true;
    auto it = fields.find(name);
    return it != fields.end() && fits(pattern, it->second);
}

long number(const std::map<std::string, std::string>& fields, const char* name, long fallback) {
    auto it = fields.find(name);
    if (it == fields.end() || it->second.empty())
        return fallback;
    size_t used = 0;
    long value = std::stol(it->second, &used);
    // Rejects trailing text: for "12x" std::stol reads 2 of 3 characters.
    if (used != it->second.size())
        throw std::invalid_argument(std::string("not a number: ") + name);
    return value;
}

std::string text(const std::map<std::string, std::string>& fields, const char* name) {
    auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
}

} // namespace

bool rule::matches(const std::string& request_method, const std::string& request_path,
                   const std::map<std::string, std::string>& fields) const {
    if (!method.empty() && method != request_method)
        return false;
    return fits(path, request_path) && field_fits(call_method, fields, "method") &&
           field_fits(call_path, fields, "path");
}

rule rule::from_fields(const std::map<std::string, std::string>& fields) {
    rule r;
    r.path = text(fields, "path");
    // This is the HTTP method; `call_method` below is compared with the request's own "method"
    // field.
    r.method = text(fields, "method");
    r.status = static_cast<int>(number(fields, "status", 0));
    r.location = text(fields, "location");
    r.body = text(fields, "body");
    r.cookie = text(fields, "cookie");
    r.stall_ms = number(fields, "stall_ms", 0);
    r.cut_after = number(fields, "cut_after", -1);
    r.close = number(fields, "close", 0) != 0;
    r.hold = number(fields, "hold", 0) != 0;
    r.times = static_cast<int>(number(fields, "times", -1));
    r.call_method = text(fields, "call_method");
    r.call_path = text(fields, "call_path");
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

std::optional<rule> switches::take(const std::string& method, const std::string& path,
                                   const std::map<std::string, std::string>& fields) {
    const auto held = rules.lock();
    for (auto it = held->begin(); it != held->end(); ++it) {
        if (!it->matches(method, path, fields))
            continue;
        // Copied first, as the erase below destroys the original.
        rule found = *it;
        // With `times` 2 the second match removes the rule; 0 or a negative count, like the
        // default -1, never runs out.
        if (it->times > 0 && --it->times == 0)
            held->erase(it);
        return found;
    }
    return std::nullopt;
}

} // namespace quarlo_server
