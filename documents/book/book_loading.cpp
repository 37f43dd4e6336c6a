// The loading chain of a book's item files and the rule that keeps a list
// that could not be read from being written over the stored file.
//
// A read answered with anything but ok (a failed transfer, a refused call,
// an offline manager) says nothing about what the file holds: taking it for
// an empty file would let the next change write a short list over the
// user's notes, bookmarks, history or cover designs. So a list counts as
// loaded only when its read succeeded, or when the data manager marked the
// file as missing. Until then changes stay in memory, remembered by item id
// (the edition's wait whole, as queued changes), and those of the notes and
// bookmarks in a journal on disk too (book_journal.cpp); the next change
// reads the file again, and so does the session's coming back, and once a
// read succeeds the changes are merged into what it holds and written.
#include "documents/book/book.h"

#include "core/itemtree/item_file.h"
#include "core/itemtree/item_merge.h"
#include "core/log/log.h"
#include "documents/book/host.h"
#include "documents/locator/locator.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>

namespace vqm::doc {

namespace {

using status = bat::data_manager::reply_status;

// Replaces the first "last_position" item of `history` with `position`, or
// appends it.
void put_last_position_(hicl::collection& history, const hicl::item_pointer& position) {
    const auto it = std::find_if(history.begin(), history.end(), [](const hicl::item_pointer& i) {
        return i->type == "last_position";
    });
    if (it != history.end())
        *it = position;
    else
        history.push_back(position);
}

// The last of the opening's reads is in: the book reports itself updated,
// and a second time when its edition's pages were already rebuilt
// meanwhile (that report waited for the files), as it does when they are
// rebuilt later.
void report_opening_(book& b) {
    if (!b.callbacks.on_updated)
        return;
    b.queue.post(b.callbacks.on_updated);
    if (!b.resolver && b.central->broker()) {
        log_info_line("vqm::doc::book::on_edition_resolved: updated", product_prefix);
        b.queue.post(b.callbacks.on_updated);
    }
}

} // namespace

const char* book::file_name(item_file f) {
    switch (f) {
    case history_file:
        return "history.hcl";
    case notes_file:
        return "notes.hcl";
    case bookmarks_file:
        return "bookmarks.hcl";
    case edition_file:
        return "edition.hcl";
    }
    return "";
}

std::string book::file_path(item_file f) {
    const std::string& folder = paths["private"];
    if (f == edition_file)
        return folder + "edition/" + edition + "/" + file_name(f);
    return folder + file_name(f);
}

hicl::collection& book::list_(item_file f) {
    switch (f) {
    case history_file:
        return history;
    case notes_file:
        return notes;
    case edition_file:
        return edition_items;
    case bookmarks_file:
        break;
    }
    return bookmarks;
}

void book::load_history() {
    history.clear();
    locator = std::make_unique<doc::locator>(*this);
    make_front_cover_page();
    make_back_cover_page();
    // The three files are read at once, the edition once the history that
    // names it is in: until their replies come, none of them is written,
    // and the book reports itself updated once all four are in.
    for (auto& state : files) {
        state.loaded = false;
        state.awaited = true;
        state.opening = true;
    }
    // Changes made before an earlier opening could read the files are
    // shown now and merged with what the reads bring.
    replay_journal_(notes_file);
    replay_journal_(bookmarks_file);
    request_file_(history_file, &book::on_load_history);
    request_file_(notes_file, &book::on_load_notes);
    request_file_(bookmarks_file, &book::on_load_bookmarks);
}

bool book::opening_over_() const {
    return std::none_of(files.begin(), files.end(), [](const file_state& s) { return s.opening; });
}

bool book::opening_read_in_(item_file f) {
    return std::exchange(files[f].opening, false) && opening_over_();
}

void book::on_load_history(const reply& r) {
    take_file_(history_file, r, "vqm::doc::book::on_load_history", std::string());
    files[history_file].opening = false;
    // Without the history the edition is a guess: the one the history
    // names is loaded once it has been read.
    edition_unconfirmed = !files[history_file].loaded;
    load_edition(edition_named_by(history));
}

void book::on_load_notes(const reply& r) {
    contents.clear();
    take_file_(notes_file, r, "vqm::doc::book::on_load_notes", ": ***** " + get_title());
    if (opening_read_in_(notes_file))
        report_opening_(*this);
}

void book::on_load_bookmarks(const reply& r) {
    contents.clear();
    take_file_(bookmarks_file, r, "vqm::doc::book::on_load_bookmarks", ": **** " + get_title());
    if (opening_read_in_(bookmarks_file))
        report_opening_(*this);
}

void book::on_reload_history_(const reply& r) {
    if (!take_file_(history_file, r, "vqm::doc::book::on_reload_history", std::string()))
        return;
    if (!edition_unconfirmed)
        return;
    edition_unconfirmed = false;
    const std::string named = edition_named_by(history);
    if (named == edition) {
        // Its read failed with the history's: it is read again too.
        reread_(edition_file);
        return;
    }
    edition_items.clear();
    load_edition(named);
}

void book::on_reload_notes_(const reply& r) {
    contents.clear();
    // The pages are made again with the marks of the notes read.
    if (take_file_(notes_file, r, "vqm::doc::book::on_reload_notes", ": ***** " + get_title()) &&
        callbacks.on_updated && opening_over_())
        queue.post(callbacks.on_updated);
}

void book::on_reload_bookmarks_(const reply& r) {
    if (take_file_(bookmarks_file, r, "vqm::doc::book::on_reload_bookmarks",
                   ": **** " + get_title()) &&
        callbacks.on_updated)
        queue.post(callbacks.on_updated);
}

bool book::take_file_(item_file f, const reply& r, const char* function,
                      const std::string& missing) {
    file_state& state = files[f];
    state.awaited = false;
    hicl::collection& list = list_(f);
    const bool changed_meanwhile =
        !state.waiting.empty() || (f == history_file && pending_position);
    if (r.status == status::ok) {
        std::ifstream in(r.path, std::ios::binary);
        if (!in.is_open()) {
            // A copy that cannot be opened is no file read: the list stays
            // as it was, and unwritten.
            log_line line(product_prefix);
            line << function << ": " << r.path;
            line.flush_error();
            return false;
        }
        hicl::collection stored;
        if (!hicl::read(stored, in)) {
            // A damaged file is no file read either: the list stays unwritten,
            // so that the rest of the file is not lost to the next write, and
            // a copy is kept beside it for recovery.
            const std::string aside = hicl::keep_aside(r.path);
            log_line line(product_prefix);
            line << function << ": damaged file, not taken: " << r.path;
            line.flush_error();
            tell_damaged_file(r.path, aside);
            return false;
        }
        if (f == history_file) {
            // The position set meanwhile is newer than the stored one.
            if (pending_position)
                put_last_position_(stored, pending_position);
            list = std::move(stored);
        } else if (f == edition_file) {
            // The items read join those held: whoever reads the edition
            // again empties it first.
            list.insert(list.end(), stored.begin(), stored.end());
        } else {
            // Every change of ours the data manager has not confirmed is
            // ours to keep, not the stored file's to undo.
            hicl::changes ours;
            for (const auto& told : state.unconfirmed)
                ours.add(told.second);
            ours.add(state.unsent);
            ours.add(state.waiting);
            list = hicl::merged_by_id(stored, list, ours);
        }
    } else {
        log_line line(product_prefix);
        line << function << missing;
        line.flush_info();
        if (!r.not_found && !(f == edition_file && unreached_edition_is_none))
            return false;
        // No such file: the list as it stands is the whole of it.
    }
    const hicl::changes made = std::exchange(state.waiting, {});
    state.loaded = true;
    if (f == history_file) {
        // Written by the next periodic save, which `history_modified` asks
        // for.
        pending_position.reset();
    } else if (changed_meanwhile) {
        // The journal goes once the data manager has the merged list.
        send_list_(f, made);
    } else if (state.journaled) {
        drop_journal_(f);
    }
    return true;
}

void book::send_list_(item_file f, const hicl::changes& made) {
    // A journal holds changes the file may not hold yet: it goes only once
    // the data manager has written a list holding them (its copy, and the
    // upload queued), and stays for the next opening when it could not.
    // Writes may be on their way together, and their answers come later: a
    // write's changes are told again by every later write until one that
    // told them is confirmed. Were they told only once, a write failing
    // after the next one went out would lose them: the next one's upload
    // would merge them as if removed elsewhere.
    file_state& state = files[f];
    const std::uint64_t number = ++state.writes_sent;
    state.unconfirmed.emplace_back(number, made);
    hicl::changes told;
    for (const auto& earlier : state.unconfirmed)
        told.add(earlier.second);
    auto done = [this, f, number](const reply& r) {
        file_state& state = files[f];
        if (r.status == status::ok) {
            // Every change told up to this write is in the data manager's
            // hands; those told first by later writes wait for theirs.
            auto& held = state.unconfirmed;
            held.erase(std::remove_if(held.begin(), held.end(),
                                      [number](const auto& told) { return told.first <= number; }),
                       held.end());
            if (state.journaled && state.waiting.empty())
                drop_journal_(f);
            return;
        }
        log_line line(product_prefix);
        line << "vqm::doc::book::send_list: " << file_name(f) << " was not written"
             << (state.journaled ? ": its journal is kept" : "");
        line.flush_error();
    };
    write_file_(f, list_(f), {{bat::data_manager::item_changes_param, hicl::to_text(told)}},
                nullptr, std::move(done));
}

bool book::note_change_(item_file f, const std::string& id, bool removed, const char* function) {
    file_state& state = files[f];
    if (state.loaded) {
        // Told with the next write, so that it is merged by id into what
        // other computers stored meanwhile rather than replacing it.
        if (removed)
            state.unsent.remove(id);
        else
            state.unsent.change(id);
        return true;
    }
    if (f == notes_file || f == bookmarks_file) {
        if (removed)
            state.waiting.remove(id);
        else
            state.waiting.change(id);
        write_journal_(f);
    }
    {
        log_line line(product_prefix);
        line << function << ": " << file_name(f)
             << " has not been read: the change stays in memory until it is";
        line.flush_error();
    }
    reread_(f);
    return false;
}

void book::reread_(item_file f) {
    file_state& state = files[f];
    if (state.loaded || state.awaited)
        return;
    state.awaited = true;
    static constexpr void (book::*reload[])(const reply&) = {
        &book::on_reload_history_, &book::on_reload_notes_, &book::on_reload_bookmarks_,
        &book::on_load_edition};
    request_file_(f, reload[f]);
}

void book::on_session_() {
    // Nothing is read before the opening, nor for a book going.
    if (!locator || discarded)
        return;
    reread_(history_file);
    reread_(notes_file);
    reread_(bookmarks_file);
    // An edition chosen without the history is read again once the history
    // names it.
    if (!edition_unconfirmed)
        reread_(edition_file);
}

void book::request_file_(item_file f, void (book::*handler)(const reply&)) {
    if (!connection)
        return;
    using path = bat::data_manager::request_path;
    auto to_book = queue_reference();
    connection->send(
        bat::data_manager::request(path{path::server, file_path(f)}, docid, "read_file",
                                   [this, to_book, handler](const reply& r) {
                                       to_book->post([this, handler, r] { (this->*handler)(r); });
                                   }));
}

void book::write_file_(item_file f, const hicl::collection& items,
                       const std::map<std::string, std::string>& extra,
                       bat::data_manager::connection* via, std::function<void(const reply&)> done) {
    if (!via)
        via = connection;
    if (!via || discarded)
        return;
    std::ostringstream text;
    hicl::write(items, text);
    using path = bat::data_manager::request_path;
    bat::data_manager::reply_callback answer;
    if (done) {
        auto to_book = queue_reference();
        answer = [to_book, done = std::move(done)](const reply& r) {
            to_book->post([done, r] { done(r); });
        };
    }
    bat::data_manager::request w(path{path::server, file_path(f)}, docid, "write_file",
                                 std::move(answer));
    w.params = extra;
    w.params["local_text"] = text.str();
    via->send(w);
}

} // namespace vqm::doc
