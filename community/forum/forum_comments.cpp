// The forum's comment forms and what their answers write: general comments,
// replies, comments on a quoted passage, edits and removals. Every write
// and removal goes to the current user's own message folder of the
// document; the lists and the page change at once, the server follows.
#include "community/forum/forum.h"

#include "core/log/log.h"
#include "core/text/string_table.h"
#include "documents/locator/position.h"
#include "shell/controller/central.h"

#include <boost/algorithm/string/trim.hpp>

#include <optional>
#include <utility>

namespace vqm::frame {

namespace {

void log_info(const char* function) {
    log_info_line(function, product_prefix);
}

// The form's placeholder and the test in typed_comment both take the text from here, since they
// have to match.
std::string prompt() {
    return string_table::lookup("content:type_comment", "Type your comments...");
}

// The typed comment, or none: a cancel, a form without "comment", or (when
// `trimmed`) nothing but white space. The prompt itself counts as nothing
// typed.
std::optional<std::string> typed_comment(const forum::fields& f, bool trimmed) {
    // The field counts by its presence; its value is not looked at.
    if (f.count("cancel"))
        return std::nullopt;
    const auto comment = f.find("comment");
    if (comment == f.end())
        return std::nullopt;
    std::string text = comment->second;
    // Compared before trimming, so only the exact prompt matches. With trimmed set it ends as no
    // comment; otherwise an empty string is returned, which still counts as an answer.
    if (text == prompt())
        text.clear();
    if (!trimmed)
        return text;
    // For example, "  hi \n" comes back as "hi".
    boost::algorithm::trim(text);
    if (text.empty())
        return std::nullopt;
    return text;
}

} // namespace

// The result is a prefix: callers append the message id directly, with no separator. Without a
// store it is empty.
std::string forum::my_comments_(const std::string& docid) {
    user_store* store = controller->store();
    return store ? store->get_doc_paths(docid)["my_comments"] : std::string();
}

void forum::sign_in_first_() {
    message_box_simple(comments_refused_text(*controller), pui::world_point{-1.f, -1.f});
}

// A new message's form: an empty text area with the prompt as its
// placeholder (gone at the first key), and the book's title when the forum
// knows the book.
forum::fields forum::comment_values_(const std::string& docid, fields values) const {
    // Set after the caller's values, so these two replace entries of the same name. edit_message
    // needs a filled text area and builds its values itself.
    values["text"] = std::string();
    values["placeholder"] = prompt();
    if (const auto* book = find_book(docid))
        values["book_title"] = book->info.title;
    return values;
}

void forum::open_form_(const std::string& child, const fields& values,
                       std::function<void(const fields&)> done) {
    // A form still open under this name goes first, so a name has one form at a time and the
    // earlier one's text is discarded.
    remove_child(child);
    // An exception while the dialog is built or shown is logged and stops here; the caller is not
    // told.
    try {
        children[child] = std::make_shared<dialog>(
            on_update, queue, [this, child] { remove_child(child); }, child, "edit_comment_dialog",
            values, std::move(done), model, element);
        refresh(false);
    } catch (const std::exception& e) {
        log_error_line(std::string("vqm::frame::forum::open_form: ") + e.what(), product_prefix);
    }
}

void forum::make_comment(const pui::selection& selection, const std::string& docid,
                         const doc::locator::position& position, const std::string& chapter) {
    log_info("vqm::frame::forum::make_comment");
    if (!signed_in()) {
        sign_in_first_();
        return;
    }
    const fields values = comment_values_(docid, {{"quote", selection.text},
                                                  {"book_chapter", chapter},
                                                  {"quote_visible", "visible"},
                                                  {"chapter_visible", "visible"}});
    // The form only displays the quote and chapter; what gets stored comes from these captured
    // copies. They have to be copies because the form stays open after this call's references have
    // ended.
    open_form_("post_comment", values,
               [this, docid, chapter, position, selection](const fields& f) {
                   on_book_comment_done(docid, chapter, position, selection, f);
               });
}

void forum::open_general_comment(const std::string& docid) {
    if (!signed_in()) {
        sign_in_first_();
        return;
    }
    const fields values =
        comment_values_(docid, {{"quote_visible", "none"}, {"chapter_visible", "none"}});
    open_form_("general_comment", values,
               [this, docid](const fields& f) { on_general_comment_done(docid, f); });
}

void forum::open_reply_dialog(const std::string& docid, const std::string& parent) {
    if (!signed_in()) {
        sign_in_first_();
        return;
    }
    const fields values =
        comment_values_(docid, {{"quote_visible", "none"}, {"chapter_visible", "none"}});
    // The parent is kept by id, not by pointer, because a reload can replace the list entries
    // while the form is open.
    open_form_("reply_dialog", values,
               [this, docid, parent](const fields& f) { on_new_reply_done(docid, parent, f); });
}

void forum::edit_message(const std::string& id) {
    remove_child("edit_dialog");
    const message_info* entry = forum_data::find_entry(messages, id);
    // m is null when there is no entry or the entry yields no item. Testing m first therefore also
    // protects the later read of entry->user.
    const hicl::item_pointer m = entry ? forum_data::message_item(*entry) : nullptr;
    // Only the user's own messages: an edit is written to the own folder.
    if (!m || !forum_data::has_value(*m, "comment") || entry->user != user_key())
        return;
    fields values{{"quote_visible", "none"},
                  {"chapter_visible", "none"},
                  {"book_title", std::string()},
                  {"text", forum_data::text_of(*m, "comment")},
                  {"placeholder", prompt()}};
    open_form_("edit_dialog", values, [this, id](const fields& f) { on_edit_done(id, f); });
}

// Ownership is not tested before the question is asked; remove_message does that after the answer.
void forum::confirm_removal(const std::string& docid, const std::string& id) {
    message_box(string_table::lookup("msg:ask_delete_forum_message",
                                     "Are you sure you want to delete the message?"),
                3, false, pui::world_point{-1.f, -1.f},
                [this, docid, id](bool confirmed) { remove_message(docid, id, confirmed); });
}

// Shows the message without waiting for the server. If the write fails, send_write_ reports it but
// does not take the entry back, so the message stays in the lists until they are loaded again.
void forum::post_(const hicl::item_pointer& message, const std::string& docid) {
    const std::string me = user_key();
    forum_data::add_new_message(messages, messages_by_doc,
                                forum_data::entry_of_new(message, docid, me, now()));
    send_write_(docid, "write_file", my_comments_(docid) + message->id,
                forum_data::file_text({message}));
    // The same placeholder rule as for loaded messages: the empty record prevents a second
    // request, and on_user_info redraws the page when the record arrives.
    if (!poster_info.count(me)) {
        poster_info[me];
        if (user_store* store = controller->store())
            send_read_("forum_user_info", store->get_user_paths()["user_public"] + me + "/info.hcl",
                       [this, me](const reply& r) { on_user_info(me, r); });
    }
    render();
    // Has to come after render, which replaces the page's content.
    if (browser)
        browser->scroll_to(0.f);
}

void forum::on_general_comment_done(const std::string& docid, const fields& f) {
    log_info("vqm::frame::forum::on_general_comment_done");
    // The form is taken down before its answer is judged, so it also closes on a cancel or an
    // empty text.
    remove_child("general_comment");
    const auto text = typed_comment(f, true);
    if (!text)
        return;
    post_(forum_data::new_message({docid, user_key(), find_book(docid)}, *text, now()), docid);
}

void forum::on_new_reply_done(const std::string& docid, const std::string& parent,
                              const fields& f) {
    log_info("vqm::frame::forum::on_new_reply_done");
    remove_child("reply_dialog");
    const auto text = typed_comment(f, true);
    if (!text)
        return;
    const auto m = forum_data::new_message({docid, user_key(), find_book(docid)}, *text, now());
    // The message itself records what it answers. parent_user is added only if the parent is still
    // listed; otherwise the reply is posted with the parent's id alone.
    m->values["parent"] = hicl::item::value(parent);
    if (const message_info* replied = forum_data::find_entry(messages, parent))
        m->values["parent_user"] = hicl::item::value(replied->user);
    post_(m, docid);
}

void forum::on_book_comment_done(const std::string& docid, const std::string& chapter,
                                 const doc::locator::position& position,
                                 const pui::selection& selection, const fields& f) {
    log_info("vqm::frame::forum::on_book_comment_done");
    remove_child("post_comment");
    // Passing false keeps the text as typed and lets an empty comment through, so a quoted passage
    // can be posted without words of one's own. A cancel still ends here.
    const auto text = typed_comment(f, false);
    if (!text)
        return;
    auto where = std::make_shared<hicl::item>();
    doc::locator::position::save(*where, position);
    const auto m = forum_data::new_message({docid, user_key(), find_book(docid)}, *text, now());
    auto& v = m->values;
    // The page reports its counts signed; they are stored unsigned, as a
    // note's anchor is.
    const auto number = [](std::int32_t n) {
        // A negative count wraps around: -1 is stored as "4294967295", while 12 stays "12".
        return hicl::item::value(std::to_string(static_cast<std::uint32_t>(n)));
    };
    v["item_id"] = hicl::item::value(position.item_id);
    v["tag_offset_start"] = number(selection.start_tag_pos);
    v["char_cnt_start"] = number(selection.start_offset);
    v["tag_offset_end"] = number(selection.end_tag_pos);
    v["char_cnt_end"] = number(selection.end_offset);
    v["quote"] = hicl::item::value(selection.text);
    if (!chapter.empty())
        v["chapter"] = hicl::item::value(chapter);
    // The position is stored as a nested collection with one item. open_location_ checks for this
    // value to decide whether the message gives a place in the book.
    hicl::item::value held;
    held.content = std::make_shared<hicl::collection>(hicl::collection{where->clone()});
    v["position"] = held;
    post_(m, docid);
}

void forum::on_edit_done(const std::string& id, const fields& f) {
    const char* const here = "vqm::frame::forum::on_edit_done";
    log_info(here);
    remove_child("edit_dialog");
    // Tested before the lookup, so a cancel is not logged as an error when the message has gone in
    // the meantime.
    if (f.count("cancel"))
        return;
    // Looked up and checked for ownership again, because the lists can have changed while the form
    // was open.
    message_info* entry = forum_data::find_entry(messages, id);
    const hicl::item_pointer m = entry ? forum_data::message_item(*entry) : nullptr;
    if (!m || entry->user != user_key()) {
        log_error_line(here, product_prefix);
        return;
    }
    const auto comment = m->values.find("comment");
    if (comment == m->values.end())
        return;
    // Emptying the text is ignored, not taken as a removal. An unchanged text is not written, so
    // the message keeps its time.
    const auto text = typed_comment(f, true);
    if (!text || *text == hicl::item::value::text(comment->second))
        return;
    // One clock reading serves both, so the list entry and the written comment carry the same
    // time.
    const hicl::time stamp = now();
    comment->second.content = *text;
    comment->second.modified = stamp;
    entry->modified = stamp;
    // Writes the entry's whole content rather than the comment alone, so the message's other
    // values stay in the file.
    send_write_(id, "write_file", my_comments_(entry->docid) + id,
                forum_data::file_text(*entry->content));
    // The new time can change the entry's place. Sorting moves entries within the list, so entry
    // must not be used from here on.
    forum_data::sort_newest_first(messages);
    render();
    if (browser)
        browser->scroll_to(0.f);
}

void forum::remove_message(const std::string& docid, const std::string& id, bool confirmed) {
    if (!confirmed)
        return;
    // Only the user's own messages: the removal goes to the own folder, and
    // another poster's message would vanish from the page only.
    const message_info* entry = forum_data::find_entry(messages, id);
    if (!entry || entry->user != user_key()) {
        log_error_line("vqm::frame::forum::remove_message: not the user's own: " + id,
                       product_prefix);
        return;
    }
    // entry is no longer valid after this, so the path below is built from docid and id. As with a
    // post, a failed request does not restore the lists.
    forum_data::remove_entry(messages, messages_by_doc, docid, id);
    send_write_(docid, "remove_file", my_comments_(docid) + id, std::string());
    render();
}

} // namespace vqm::frame
