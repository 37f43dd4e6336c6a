// What a killed run leaves in the user's folders, cleared at the next start.
//
// A write killed between its temporary file and the rename leaves the
// temporary file beside the item file; a write killed between its upload
// snapshot and the queue's row leaves a snapshot no job names (and the
// changes kept beside a snapshot of notes or bookmarks); a merge of notes
// or bookmarks written over its snapshot, or the changes written beside it,
// killed before the rename leaves their temporary in the net folder; a cover
// picture made to be sent is left when the run ends before it is; the
// transfer library writes the cookie file through a temporary beside it
// ("<40 hex digits>.tmp"), left when the run is killed in between. Nothing
// else removes them, so they would pile up run after run.
//
// One program runs per computer user (the single-instance start), and this
// runs before any document or transfer of the user is started: none of
// these files is in use then.
#include "data/manager/user_store.h"

#include "core/itemtree/item_file.h"
#include "core/log/log.h"
#include "core/sqlite/db.h"

#include <filesystem>
#include <functional>
#include <set>
#include <system_error>

namespace vqm {

namespace {

namespace fs = std::filesystem;

const char* const sweep_name = "vqm::appdata_manager::clear_stale_temporaries";

bool is_hex_group_(const std::string& text, std::size_t at) {
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// Removes the regular files directly in `folder` that `stale` picks; the
// count removed. Links, folders and anything unreadable are left alone.
std::size_t remove_files_(const std::string& folder,
                          const std::function<bool(const std::string&)>& stale) {
    std::size_t removed = 0;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code status_error;
        if (!it->is_regular_file(status_error) || it->is_symlink(status_error) || !stale(name))
            continue;
        std::error_code remove_error;
        if (fs::remove(it->path(), remove_error)) {
            ++removed;
            continue;
        }
        log_line line(product_prefix);
        line << sweep_name << ": " << it->path().string() << ": " << remove_error.message();
        line.flush_warn();
    }
    return removed;
}

// The name of the cookie file's temporary: 40 lower-case hex digits, ".tmp".
bool is_cookie_temporary_(const std::string& name) {
    if (name.size() != 44 || name.compare(40, 4, ".tmp") != 0)
        return false;
    for (std::size_t at = 0; at < 40; at += 4)
        if (!is_hex_group_(name, at))
            return false;
    return true;
}

} // namespace

bool user_store::is_unique_file_name(const std::string& file_name) {
    // "<stem>_hhhh-hhhh-hhhh<extension>", the groups in lower-case hex.
    const std::string stem = fs::path(file_name).stem().string();
    const std::size_t n = stem.size();
    if (n < 15 || stem[n - 15] != '_' || stem[n - 10] != '-' || stem[n - 5] != '-')
        return false;
    return is_hex_group_(stem, n - 14) && is_hex_group_(stem, n - 9) && is_hex_group_(stem, n - 4);
}

std::size_t user_store::clear_stale_temporaries() {
    std::size_t removed = 0;
    try {
        // The snapshots still queued are the only net files a restart needs.
        std::set<std::string> queued;
        tb::db::stm rows(user_db_(), "SELECT temp_file FROM upload_jobs");
        while (rows.next_row())
            queued.insert(fs::path(rows.column_text(0)).lexically_normal().string());
        const std::string net = net_folder();
        removed += remove_files_(net, [&](const std::string& name) {
            if (is_cookie_temporary_(name) || hicl::is_replace_temporary(name))
                return true;
            // The changes kept beside a snapshot go with it.
            const std::string snapshot =
                name.size() > 4 && name.compare(name.size() - 4, 4, ".ids") == 0
                    ? name.substr(0, name.size() - 4)
                    : name;
            return is_unique_file_name(snapshot) &&
                   !queued.count((fs::path(net) / snapshot).lexically_normal().string());
        });
        for (const std::string& folder : {cache_folder(), skin_folder()})
            removed += remove_files_(folder, hicl::is_replace_temporary);
    } catch (const std::exception& e) {
        log_line line(product_prefix);
        line << sweep_name << ": " << e.what();
        line.flush_warn();
        return removed;
    }
    if (removed > 0) {
        log_line line(product_prefix);
        line << sweep_name << ": removed " << removed << " files left by an earlier run";
        line.flush_info();
    }
    return removed;
}

} // namespace vqm
