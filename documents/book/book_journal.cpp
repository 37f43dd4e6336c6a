// The journals of the changes to a book's notes and bookmarks made before
// their file could be read.
//
// Such a change cannot be written to the file: written over a file not
// read, the list would drop what the server holds (notes made on another
// computer meanwhile). It waits in the book's list until a read succeeds
// (book_loading.cpp), and, so that closing the book, a sign-out or a
// restart in the meantime loses nothing, in a journal in the user's folder,
// rewritten whole at each change. A journal holds the changed items as they
// are, and an item of type "removed" carrying the id of each item removed;
// it is written through a temporary file renamed over it, so a killed
// program leaves the old journal or the new one, never half of one.
#include "documents/book/book.h"

#include "core/itemtree/item_file.h"
#include "core/log/log.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace vqm::doc {

namespace {

namespace fs = std::filesystem;

// The type of the journal's entry for an item removed.
const char* const removal_type = "removed";

bool has_journal_(book::item_file f) {
    return f == book::notes_file || f == book::bookmarks_file;
}

} // namespace

std::string book::journal_path(item_file f) const {
    if (journal_folder.empty() || !has_journal_(f))
        return std::string();
    return (fs::path(journal_folder) / file_name(f)).string();
}

void book::write_journal_(item_file f) {
    const std::string path = journal_path(f);
    if (path.empty() || discarded)
        return;
    file_state& state = files[f];
    if (state.waiting.empty()) {
        drop_journal_(f);
        return;
    }
    hicl::collection entries;
    const hicl::collection& list = list_(f);
    for (const auto& id : state.waiting.changed)
        if (const auto item = hicl::find_item(list, id))
            entries.push_back(item);
    for (const auto& id : state.waiting.removed)
        entries.push_back(std::make_shared<hicl::item>(removal_type, id));
    state.journaled = true;
    std::error_code ec;
    fs::create_directories(journal_folder, ec);
    if (ec || !hicl::write_file(entries, path)) {
        log_line line(product_prefix);
        line << "vqm::doc::book::write_journal: " << path
             << ": not written, the change is in memory only";
        line.flush_error();
    }
}

void book::replay_journal_(item_file f) {
    const std::string path = journal_path(f);
    if (path.empty())
        return;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return; // nothing waits
    hicl::collection entries;
    if (!hicl::read(entries, in)) {
        // Kept aside for recovery; the next change writes a new journal.
        in.close();
        const std::string aside = hicl::keep_aside(path);
        log_line line(product_prefix);
        line << "vqm::doc::book::replay_journal: damaged file, not taken: " << path
             << (aside.empty() ? std::string() : ", kept as " + aside);
        line.flush_error();
        return;
    }
    file_state& state = files[f];
    hicl::collection& list = list_(f);
    std::size_t taken = 0;
    for (const auto& entry : entries) {
        if (!entry || entry->id.empty())
            continue;
        const auto held = std::find_if(list.begin(), list.end(),
                                       [&entry](const auto& i) { return i->id == entry->id; });
        if (entry->type == removal_type) {
            if (held != list.end())
                list.erase(held);
            state.waiting.remove(entry->id);
        } else {
            if (held != list.end())
                *held = entry;
            else
                list.push_back(entry);
            state.waiting.change(entry->id);
        }
        ++taken;
    }
    state.journaled = true;
    log_line line(product_prefix);
    line << "vqm::doc::book::replay_journal: " << file_name(f) << ": " << taken
         << " change(s) made before it was read";
    line.flush_info();
}

void book::drop_journal_(item_file f) {
    files[f].journaled = false;
    const std::string path = journal_path(f);
    if (path.empty())
        return;
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) {
        log_line line(product_prefix);
        line << "vqm::doc::book::drop_journal: " << path << ": " << ec.message();
        line.flush_error();
        return;
    }
    // The document's folder goes with its last journal.
    fs::remove(journal_folder, ec);
}

} // namespace vqm::doc
