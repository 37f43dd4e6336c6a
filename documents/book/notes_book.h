// The notes book: one generated book of all the notes of the user's library,
// one chapter per document that has notes, with a table of contents of
// those documents. It reads each document's notes file in library order,
// builds its package from them and from then on is a book like any other:
// its own history, notes, bookmarks and edition.
//
// Its front cover shows a picture the opener names (`cover_image`), set as
// the edition's front cover picture; the design's "meta" remembers which
// file of which time it is, so that an unchanged picture is not sent again.
//
// Like every document it runs on the controller's thread.
#pragma once

#include "core/xml/writer.h"
#include "documents/book/book.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace vqm::doc {

struct notes_book : book {
    // What the opening frame hands in.
    struct init_info {
        std::string cover_image;    // local picture for the front cover; may be empty
        std::string user_name;      // the notes book's author
        hicl::collection documents; // library entries with "docid" and usually "title"
    };

    // Starts reading the documents' notes; with no documents the book is
    // the empty page at once.
    notes_book(host* controller, const struct callbacks& opener, const struct init_info& info);

    std::string get_type() override { return "notes"; }
    // Drops the front design in use, as the book's reset does, and sets the
    // notes cover picture again (saving the edition when there is none).
    void reset_front_cover() override;

    // ---- The build, one document after the other ----

    // Requests the notes of the next document; after the last one installs
    // the package (or the empty page when no document had notes).
    void request_notes();
    void on_load_notes(const hicl::item_pointer& document, const reply& r);
    // The notes book's identity: scheme, identifier, title, author, folder.
    void make_package(doc::package& p);
    // Adds the chapter of `document` with `notes` to the manifest and spine.
    void append_chapter(const hicl::item& document, const hicl::collection& notes, doc::package& p);
    static void append_notes(std::string& page, const hicl::collection& notes,
                             const std::string& docid);
    // One note as HTML, from the UI text "content:note_template" or the
    // default template.
    static std::string render_note(const hicl::item& note, const std::string& docid);
    void set_empty_page();

    // ---- The cover ----

    // Every update of the book: the first time the edition has been read
    // (with a cover picture) the front design is checked against the
    // picture; then `opener_updated`.
    void check_notes_cover(const std::function<void()>& opener_updated);
    // Sets `cover_image` as the front cover picture; false when there is no
    // such file or it cannot be used.
    bool apply_notes_cover();
    // True unless the front design in use shows `cover_image` as it is now,
    // or is a cover the user chose (no "notes_image" in its "meta").
    bool front_cover_is_stale_() const;

    // The notes book's identifier: with its title and author it names the
    // book's folders, so it never changes.
    static const char* const identifier;
    // The texts of every page.
    static std::string page_head();
    static const char* const page_tail;
    static const char* const default_note_template;
    // The "meta" of the cover picture `path`, as of its last change.
    static std::string cover_meta(const std::string& path);

    struct init_info init_info;
    std::map<std::string, hicl::collection> notes_by_document;
    std::uint32_t next_document = 0;
    bool cover_done = false;
    std::unique_ptr<doc::package> pending_package;
    std::ostringstream nav_text;
    jj::xml::writer nav_writer{nav_text};
};

} // namespace vqm::doc
