// Notes and bookmarks: the items of "notes.hcl" and "bookmarks.hcl", each
// change written whole at once.
#include "documents/book/book.h"

#include "core/text/unique_id.h"
#include "documents/locator/position.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <algorithm>
#include <utility>

namespace vqm::doc {

namespace {

// Whole seconds in UTC, so stamps made on computers in different time zones compare directly.
hicl::time utc_now_() {
    return boost::posix_time::second_clock::universal_time();
}

// A nested collection holding a copy of `position`.
hicl::item::value positions_of_(const hicl::item& position) {
    // The position is cloned, so later changes to the caller's item do not reach the stored one.
    hicl::item::value v;
    v.content = std::make_shared<hicl::collection>(hicl::collection{position.clone()});
    return v;
}

// The text of the item's value `name`; empty without one.
const std::string& text_of_(const hicl::item& item, const char* name) {
    const auto it = item.values.find(name);
    return hicl::item::value::text(it != item.values.end() ? &it->second : nullptr);
}

hicl::item::value stamped_text_(const std::string& text) {
    hicl::item::value v(text);
    v.modified = utc_now_();
    return v;
}

} // namespace

// ---- Notes ----

void book::add_note(const std::string& item_id, const hicl::item& position,
                    const pui::selection& selection, const std::string& text) {
    // The note is built in full and put in the list before the change is noted: when the file is
    // unread, note_change_ writes the journal at once and finds the note there by its id.
    auto note = std::make_shared<hicl::item>("note", new_unique_id());
    note->created = utc_now_();
    auto& v = note->values;
    // The web page reports its counts signed; they are stored unsigned.
    const auto number = [](std::int32_t n) {
        // The cast wraps negative counts modulo 2^32: -1 is stored as "4294967295", while 12 stays
        // "12".
        return hicl::item::value(std::to_string(static_cast<std::uint32_t>(n)));
    };
    v["item_id"] = hicl::item::value(item_id);
    v["tag_offset_start"] = number(selection.start_tag_pos);
    v["char_cnt_start"] = number(selection.start_offset);
    v["tag_offset_end"] = number(selection.end_tag_pos);
    v["char_cnt_end"] = number(selection.end_offset);
    v["note"] = stamped_text_(text);
    v["quote"] = hicl::item::value(selection.text);
    v["position"] = positions_of_(position);
    notes.push_back(note);
    // Drops what is held for this item, so that it is made again with the new note.
    contents.erase(item_id);
    // The result can be ignored because save_notes tests `loaded` itself. With the file read, the
    // id joins `unsent` and goes out with the next line; otherwise it joins `waiting`, and a read
    // is requested unless one is already awaited.
    note_change_(notes_file, note->id, false, "vqm::doc::book::add_note");
    save_notes();
}

void book::set_note_text(const std::string& note_id, const std::string& text) {
    const auto note = hicl::find_item(notes, note_id);
    if (!note)
        return;
    const auto current = note->values.find("note");
    // The same text again leaves the modified time alone and sends nothing.
    if (current != note->values.end() && hicl::item::value::text(current->second) == text)
        return;
    note->values["note"] = stamped_text_(text);
    contents.erase(text_of_(*note, "item_id"));
    note_change_(notes_file, note_id, false, "vqm::doc::book::set_note_text");
    save_notes();
}

void book::set_note_position(const std::string& note_id, const hicl::item& position) {
    const auto note = hicl::find_item(notes, note_id);
    if (!note)
        return;
    // A position that cannot be loaded is compared as (0, 0); the item appended below is still the
    // one given.
    locator::position p(0, 0);
    if (!locator::position::load(position, p))
        p = locator::position(0, 0);
    auto& v = note->values;
    const auto held = v.find("position");
    const auto list = held != v.end() ? held->second.nested() : nullptr;
    // A note can hold several positions. One equal to an entry already held ends the call without
    // a write; a new one is added beside the others, not in their place.
    if (list)
        for (const auto& entry : *list) {
            locator::position q;
            if (locator::position::load(*entry, q) && q == p)
                return;
        }
    if (list)
        list->push_back(position.clone());
    else
        v["position"] = positions_of_(position);
    contents.erase(text_of_(*note, "item_id"));
    note_change_(notes_file, note_id, false, "vqm::doc::book::set_note_position");
    save_notes();
}

void book::remove_note(const std::string& note_id) {
    // This shared pointer keeps the note alive after it leaves the list, so `note_id` stays valid
    // below even if it refers to the note's own id.
    const auto note = hicl::find_item(notes, note_id);
    if (!note)
        return;
    const auto item_id = note->values.find("item_id");
    if (item_id != note->values.end())
        contents.erase(hicl::item::value::text(item_id->second));
    notes.erase(std::find(notes.begin(), notes.end(), note));
    // The removal must be told by id: the list sent no longer shows the note, and the merge needs
    // to know it was removed here.
    note_change_(notes_file, note_id, true, "vqm::doc::book::remove_note");
    save_notes();
}

// Sends the whole list with the ids changed since the last send. The exchange empties `unsent`,
// and send_list_ then keeps those ids in `unconfirmed` until a write telling them succeeds. Before
// the file is read nothing is sent; take_file_ sends the merged list later.
void book::save_notes() {
    if (files[notes_file].loaded)
        send_list_(notes_file, std::exchange(files[notes_file].unsent, {}));
}

// ---- Bookmarks ----

void book::add_bookmark(const hicl::item& position, const hicl::item::values_type& values) {
    auto bookmark = std::make_shared<hicl::item>("bookmark", new_unique_id());
    bookmark->created = utc_now_();
    bookmark->values = values;
    // Set after the values are copied, so it replaces any "position" among them.
    bookmark->values["position"] = positions_of_(position);
    bookmarks.push_back(bookmark);
    if (callbacks.on_updated)
        queue.post(callbacks.on_updated);
    note_change_(bookmarks_file, bookmark->id, false, "vqm::doc::book::add_bookmark");
    save_bookmarks();
}

// Returns the first match in list order, or null when there is none or `position` cannot be
// loaded.
hicl::item_pointer book::find_bookmark(const hicl::item& position) {
    locator::position p;
    if (!locator::position::load(position, p))
        return {};
    for (const auto& bookmark : bookmarks) {
        const auto held = bookmark->values.find("position");
        const auto list = held != bookmark->values.end() ? held->second.nested() : nullptr;
        if (!list || list->empty())
            continue;
        // Pages are comparable only on the same scale: of the positions held, the one nearest in
        // volume is taken and rescaled to the style and volume of `p` before item and page are
        // compared.
        locator::position q = locator::position::select_nearest(*list, p.volume);
        locator::position::rescale(q, p.style, p.volume);
        if (q.item_id == p.item_id && q.page == p.page)
            return bookmark;
    }
    return {};
}

void book::set_bookmark_label(const std::string& bookmark_id, const std::string& label) {
    const auto bookmark = hicl::find_item(bookmarks, bookmark_id);
    if (!bookmark)
        return;
    bookmark->values["label"] = stamped_text_(label);
    note_change_(bookmarks_file, bookmark_id, false, "vqm::doc::book::set_bookmark_label");
    save_bookmarks();
}

void book::remove_bookmark(const std::string& bookmark_id) {
    const auto bookmark = hicl::find_item(bookmarks, bookmark_id);
    if (!bookmark)
        return;
    // Compares pointers, not contents, so exactly the item found by id goes.
    bookmarks.erase(std::find(bookmarks.begin(), bookmarks.end(), bookmark));
    if (callbacks.on_updated)
        queue.post(callbacks.on_updated);
    note_change_(bookmarks_file, bookmark_id, true, "vqm::doc::book::remove_bookmark");
    save_bookmarks();
}

// Works as save_notes does, with the bookmarks' own `unsent` changes.
void book::save_bookmarks() {
    if (files[bookmarks_file].loaded)
        send_list_(bookmarks_file, std::exchange(files[bookmarks_file].unsent, {}));
}

} // namespace vqm::doc
