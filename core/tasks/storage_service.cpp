/*
 * Builds the keys of cached items and tracks the tokens of the jobs a requester started. Tokens
 * are added and released one by one; abort_each cancels those still listed through the weakly held
 * cache.
 */
#include "core/tasks/storage_service.h"

#include <algorithm>
#include <filesystem>

namespace bat {

namespace {

// A local path as the file system gives it back.
std::string native_text(const std::string& text) {
    return std::filesystem::path(text).string();
}

} // namespace

// Only a local path (kind 0) is rewritten; a URL stays byte for byte, since items are compared
// that way.
item_path::item_path(const std::string& p, int k) : kind(k), path(k == 0 ? native_text(p) : p) {}

item_path::item_path(const std::string& i, const std::string& p, int k, int f)
    : kind(k), path(k == 0 ? native_text(p) : p), item(native_text(i)), format(f) {}

std::string item_path::key() const {
    return item.empty() ? path : path + ":" + item;
}

void storage::abort(const std::shared_ptr<storage>& cache, tb::owner_token cookie,
                    std::function<void()> done) {
    if (cache)
        cache->cancel(cookie, std::move(done));
}

tb::owner_token storage::job_owners::add() {
    tb::owner_token token = tb::owner_token::next();
    tokens.push_back(token);
    return token;
}

void storage::job_owners::release(tb::owner_token token) {
    auto it = std::find(tokens.begin(), tokens.end(), token);
    if (it != tokens.end())
        tokens.erase(it);
}

void storage::job_owners::abort_each() {
    // Locked once, so the cache stays alive through the loop; when it is already gone, abort skips
    // the null pointer.
    std::shared_ptr<storage> c = cache.lock();
    for (tb::owner_token token : tokens)
        abort(c, token, {});
    tokens.clear();
}

void storage::job_owners::reset_ptr(std::unique_ptr<job_owners>& list) {
    if (!list)
        return;
    // Destroying a list aborts nothing by itself, so this has to come first.
    list->abort_each();
    list.reset();
}

storage::job_owners* storage::job_owners::delete_list(job_owners* list) {
    if (list) {
        list->abort_each();
        delete list;
    }
    return nullptr;
}

} // namespace bat
