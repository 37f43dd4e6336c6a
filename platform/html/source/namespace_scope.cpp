/*
 * Keeps two views of the open declarations in step: a stack of URIs for each name, and for each
 * open element the list of names it pushed. open adds to both, and close uses the list to pop just
 * those stacks, so calls must pair up like tags.
 */
#include "platform/html/source/namespace_scope.h"

#include <algorithm>
#include <tuple>

namespace platform::html {

void namespace_scope::open(declarations declared) {
    const std::size_t level = names_.size();
    std::vector<std::string> names;
    names.reserve(declared.size());
    for (std::size_t i = 0; i < declared.size(); ++i) {
        auto& [name, uri] = declared[i];
        // The name is copied as the key here and moved only afterwards.
        by_name_[name].push_back(declared_{level, i, std::move(uri)});
        names.push_back(std::move(name));
    }
    // Pushed even when empty, so that close has an entry to remove for an element without
    // declarations.
    names_.push_back(std::move(names));
}

void namespace_scope::close() {
    if (names_.empty())
        return;
    for (const std::string& name : names_.back()) {
        auto it = by_name_.find(name);
        if (it == by_name_.end())
            continue;
        it->second.pop_back();
        // No empty stack stays in the map, so find and in_scope can call back() unchecked.
        if (it->second.empty())
            by_name_.erase(it);
    }
    names_.pop_back();
}

const std::string* namespace_scope::find(const std::string& name) const {
    const auto it = by_name_.find(name);
    if (it == by_name_.end())
        return nullptr;
    // The pointer holds only until the next open or close, which may move or remove the entry.
    return &it->second.back().uri;
}

namespace_scope::declarations namespace_scope::in_scope() const {
    std::vector<std::tuple<std::size_t, std::size_t, const std::string*, const std::string*>> all;
    all.reserve(by_name_.size());
    for (const auto& [name, stack] : by_name_)
        all.emplace_back(stack.back().level, stack.back().order, &name, &stack.back().uri);
    // Innermost element first, each element's declarations in their order.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) > std::get<0>(b)
                                                : std::get<1>(a) < std::get<1>(b);
    });
    declarations out;
    out.reserve(all.size());
    for (const auto& [level, order, name, uri] : all)
        out.emplace_back(*name, *uri);
    return out;
}

} // namespace platform::html
