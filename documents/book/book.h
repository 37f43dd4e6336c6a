// An open book: the compiled package of one EPUB publication, its document
// id, its per-document item lists, a request connection to the user's data
// manager and the locator that maps reading positions to pages.
//
// The reading view creates a book through one of its concrete kinds (the
// EPUB book, the notes book) and uses it on the controller's thread only;
// the book's queue, its connection's replies and its delayed calls are all
// serviced there, so nothing here takes a lock.
//
// Also here: the page styles and the page sizes derived from the screen.
#pragma once

#include "core/itemtree/item.h"
#include "core/itemtree/item_merge.h"
#include "core/tasks/aqueue.h"
#include "core/xml/layout_dom.h"
#include "data/broker/connection.h"
#include "documents/book/document_base.h"
#include "documents/package/package.h"
#include "windowing/boxes/box.h"
#include "windowing/boxes/box_events.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vqm::applet {
struct hicl_uploader;
struct hicl_resolver;
} // namespace vqm::applet

namespace vqm::doc {

struct host;
struct locator;

struct book : base {
    // Why an EPUB book could not be opened.
    enum class book_error : std::int32_t {
        unknown_mime_type = 0, // the rootfile is not an OPF package document
        invalid_format = 1,    // no unpacked folder, or container.xml unusable
        file_error = 2,        // META-INF/container.xml cannot be opened
        failed = 3,            // the package document cannot be opened or read
        too_many_items = 4,    // refused: more files than a book may hold
        too_large = 5,         // refused: too large once unpacked
    };

    // The page styles; the numbers are stored in positions and files.
    enum class page_style : std::int32_t {
        book = 0,
        album = 1,
        magazine = 2,
        book_landscape = 3,
        album_landscape = 4,
    };

    struct page_format_size {
        page_style style = page_style::book;
        std::int32_t width = 0;  // pixels
        std::int32_t height = 0; // pixels
    };

    // The opener's functions; an empty one is never called.
    struct callbacks {
        std::function<void(book_error)> on_error; // the EPUB book could not be compiled
        std::function<void()> on_updated;         // the book's files have loaded
        std::function<void()> on_package;         // a package was installed
    };

    // Hangs the book's queue under the controller's, opens the connection
    // "book" on the controller's data manager and starts the periodic
    // history save (every 5000 ms on the book's queue).
    book(host* controller, const struct callbacks& opener);
    // Saves the history a last time, closes the connection and drops every
    // pending call of the book.
    ~book() override;

    // The document has left the reader's library and its files are about to
    // be removed: from now on nothing of it is written (no history save,
    // the last one included, no notes, bookmarks or edition), the periodic
    // save stops, and a running edition upload and the cover changes that
    // wait for it are dropped. Whatever still holds the book (a page count
    // on its way, a frame going) can no longer bring its files back.
    void discard();

    // The package's main title and first author.
    std::string get_title() override;
    std::string get_author() override;

    using reply = bat::data_manager::reply;

    // ---- Loading (documents/book/book_loading.cpp) ----
    //
    // The book's files are read one after the other: "history.hcl",
    // "notes.hcl", "bookmarks.hcl", then the edition. A list is written back
    // only once it has been read (or the server said the file does not
    // exist): a change made before that stays in memory, and once a read
    // succeeds the changes are merged into what the file holds and written.
    // A change of the notes or bookmarks made meanwhile is also kept on disk
    // at once (book_journal.cpp), so that closing the book, a sign-out or a
    // restart before the read loses nothing. A file not read yet is read
    // again each time the user's session is verified (the connection come
    // back). The edition's changes wait whole, queued (see the cover
    // setters), and run once its file has been read.

    // Installs a copy of `p`: posts `on_package`, derives the document id and
    // the document's server paths; then with `load` starts loading the
    // book's files, without it reports the book as updated.
    void set_package(const doc::package& p, bool load);
    // Starts loading the book's files: only `set_package` calls it. Makes a
    // new locator and the default cover pages first.
    void load_history();
    // The handlers of the three reads, sent together; the history's loads
    // the edition it names. The last of the four to come in reports the
    // book updated.
    void on_load_history(const reply& r);
    void on_load_notes(const reply& r);
    void on_load_bookmarks(const reply& r);

    // ---- Reading history (documents/book/book_history.cpp) ----

    // Keeps the reading view's current position (a position item) as the
    // history's "last_position"; an equal position changes nothing.
    void set_last_position(const hicl::item& position);
    // The periodic history save, and the last one (with `exit_text`) from
    // the destructor: writes "history.hcl" when it changed, through the
    // controller's connection when that is open, and schedules its next run.
    // A non-empty `text` goes with the write for the data manager's log.
    void save_history(const std::string& text);

    // ---- Notes and bookmarks (documents/book/book_notes.cpp) ----
    //
    // Every change writes the whole file at once and drops the cached
    // content of the note's item. Ids that no item carries change nothing.

    // A new note on the passage `selection` of the item `item_id`, made at
    // `position`.
    void add_note(const std::string& item_id, const hicl::item& position,
                  const pui::selection& selection, const std::string& text);
    void set_note_text(const std::string& note_id, const std::string& text);
    // Adds a further reading position to the note, unless it has it already.
    void set_note_position(const std::string& note_id, const hicl::item& position);
    void remove_note(const std::string& note_id);
    void save_notes();

    // A new bookmark at `position` carrying `values`; posts `on_updated`.
    void add_bookmark(const hicl::item& position, const hicl::item::values_type& values);
    // The first bookmark whose stored page, moved to the style and volume of
    // `position`, is the page of `position`; null when none.
    hicl::item_pointer find_bookmark(const hicl::item& position);
    void set_bookmark_label(const std::string& bookmark_id, const std::string& label);
    // Posts `on_updated`.
    void remove_bookmark(const std::string& bookmark_id);
    void save_bookmarks();

    // ---- Item contents with note marks (documents/book/item_content.cpp) ----

    // One start tag of a page: the bytes outside markup before its end, and
    // the offset just after its ">".
    struct tag_entry {
        std::size_t text_count = 0;
        std::size_t offset = 0;
        bool operator==(const tag_entry& o) const {
            return text_count == o.text_count && offset == o.offset;
        }
    };
    using tag_table = std::vector<tag_entry>;

    // The page of a linear spine item with its notes marked, cached until a
    // note of the item changes; null when there is no such item or its file
    // cannot be read.
    std::shared_ptr<pui::web_box::content> get_item_content(const std::string& item_id);
    // The start tags of `text`, in text order (a tag ending the text has no
    // entry).
    static tag_table build_tag_table(const std::string& text);
    // The byte offset `n` characters (as the web page counts them) after the
    // start of the element whose tag position is `t`. Throws
    // std::runtime_error when the text walked is not valid UTF-8.
    static std::size_t offset_of(const std::string& text, std::uint32_t n, const tag_table& table,
                                 std::uint32_t t);
    // The first byte of the word at `p`.
    static std::size_t word_start(std::size_t p, const std::string& text);
    // The opening tag of the mark of note `note_id`, and its closing tag.
    static std::string note_mark_open(const std::string& note_id);
    static const char* const note_mark_close;

    // ---- Editions (documents/book/edition.cpp) ----

    // Makes `name` the current edition and reads its file; until the read
    // answers, the edition counts as not read.
    void load_edition(const std::string& name);
    // Also the handler of a read made again after a failed one: once the
    // edition is read, the changes waiting for it run.
    void on_load_edition(const reply& r);
    // Starts fetching the files of `edition_items`; the pages are rebuilt
    // when they are there.
    void set_edition();
    // The completion of the fetch numbered `resolve_id`; a completion of a
    // fetch that a newer one replaced does nothing.
    void on_edition_resolved(std::uint64_t resolve_id);
    // Appends the cover page of the edition design `item` to the manifest.
    void apply_cover_item(const hicl::item_pointer& item);
    // The edition a history names: its first "edition" item's "id" text;
    // "default" without one, and for a name that is not "default", empty or
    // 32 hexadecimal digits (logged).
    static std::string edition_named_by(const hicl::collection& history);

    // ---- Cover pages (documents/book/cover_pages.cpp) ----

    std::string get_front_cover_page();
    std::string get_back_cover_page();
    // The template of the side `type` ("front_cover", "back_cover"): the
    // "html" text of the first edition design of that side, else (no such
    // design, or its "html" is missing or not text) the skin's.
    std::string get_cover_page(const std::string& type);
    // The "source" text of the box `id` of the layout; empty without one.
    static std::string find_cover_template(const jj::xml::layout_pointer& model,
                                           const std::string& id);
    // Append the default page of a side, unless the book has one already or
    // the skin has no template for it.
    void make_front_cover_page();
    void make_back_cover_page();
    // The page of an edition design; `local_files` maps "image" and
    // "background" to local copies of the design's pictures.
    doc::package::item make_cover_page(const hicl::item& design,
                                       const std::map<std::string, std::string>& local_files);
    // The pages the book added for each side; the front falls back on the
    // EPUB's own cover picture, then on a non-linear picture in the spine.
    const doc::package::item* find_front_cover_item() const;
    const doc::package::item* find_back_cover_item() const;

    // Removes the pages the book added (manifest items of origin 1) from the
    // spine, the locator's counts and the manifest.
    void remove_added_pages();

    static std::string get_default_edition_name() { return "default"; }
    // True when the item has a value "access" whose text is "public".
    static bool is_public_item(const hicl::item& item);
    // The id of the first item of `type` carrying a value "using" when that
    // id is not empty, else a new unique id.
    static std::string cover_item_id(const hicl::collection& items, const std::string& type);

    // ---- Cover setters (documents/book/cover_setters.cpp) ----
    //
    // A change of a cover design sends its files first; the edition item
    // changes only when they are stored (`on_upload_done`), which saves the
    // edition and builds the cover pages again. Changes run one after the
    // other in the order made: each takes the design it changes (the one in
    // use for its side) when its turn comes. A book whose edition has no
    // name gets a new one first. Changes of an edition whose file has not
    // been read wait for it (an ERROR line says so) and the file is read
    // again: an edition whose read failed is never written over.

    // A new template of the front or back cover page.
    void set_front_cover_html(const std::string& html);
    void set_back_cover_html(const std::string& html);
    // A rendered picture of a side, or of the book's default appearance;
    // the local file is deleted once stored. A snapshot still waiting (no
    // change of its side queued after it) is replaced by a newer one of the
    // same side, whose file goes: only the newest is sent.
    void set_front_cover_snapshot(const std::string& local_path);
    void set_back_cover_snapshot(const std::string& local_path);
    void set_default_snapshot(const std::string& local_path);
    // A new cover picture, sent reduced to 1200 pixels wide when wider;
    // the front keeps `meta` with it. False, with an ERROR line and nothing
    // changed, when the picture cannot be loaded or reduced.
    [[nodiscard]] bool set_front_cover_image(const std::string& meta, const std::string& source);
    [[nodiscard]] bool set_back_cover_image(const std::string& source);
    // Drops the design in use of a side (its files too, unless it is
    // public), saves the edition and builds the side's default page.
    virtual void reset_front_cover();
    virtual void reset_back_cover();

    // ---- Edition uploads (documents/book/edition_uploads.cpp) ----

    // Sends the files of `files` (items keyed by the value they belong to,
    // with "path" the local file and "delete_local" when it goes once
    // stored), then merges `values` into the design `key` of `type`.
    void upload_item_files(const std::string& type, const std::string& key,
                           const hicl::item::values_type& values, const hicl::collection& files);
    // The completion of upload number `upload`: merges the values whose
    // files were stored, saves the edition and rebuilds the pages, then
    // starts the next change.
    void on_upload_done(std::uint64_t upload, const std::string& type, const std::string& key,
                        const hicl::item::values_type& values);
    // Writes `edition_items` to the current edition's file; writes nothing,
    // with an ERROR line, while that file has not been read.
    void save_edition();
    // Removes the server files of the item's path values, nested lists
    // included.
    void remove_item_files(const hicl::item& item);

    // A change of the edition waiting for the one before it to complete.
    struct cover_change {
        std::string type;
        std::string key; // empty: the side's design in use when it starts
        hicl::item::values_type values;
        hicl::collection files;
        bool drops_snapshot = false; // the design's snapshot goes with it
    };
    // Runs `step`, a change of the side `type`, now when no upload runs and
    // the edition has been read, else after those queued before; a snapshot
    // of that side waiting in the queue is then no longer replaced by a
    // newer one, which has to come after this change. True when `step`
    // waits.
    bool run_cover_change_(const std::string& type, std::function<void()> step);
    // Runs the queued changes in order, as long as none of them starts an
    // upload and the edition stays read.
    void run_cover_changes_();
    // Starts the upload of `change`.
    void start_upload_(const cover_change& change);
    // Merges the stored `values` into the design `key` of `type` (a new
    // design when there is none), which becomes the private design in use
    // of the current user under a new key.
    void merge_design_(const std::string& type, const std::string& key,
                       const hicl::item::values_type& values);
    // Gives an edition without a name a new one.
    void name_edition_();
    // The steps the setters share.
    void set_snapshot_(const std::string& type, const std::string& local_path);
    [[nodiscard]] bool set_image_(const std::string& type, const std::string* meta,
                                  const std::string& source);
    void reset_cover_(const std::string& type);
    // Drops the design in use of `type` from the edition, and its server
    // files unless it is public; null when there is none.
    hicl::item_pointer drop_used_design_(const std::string& type);

    // ---- Page styles and sizes (documents/book/page_styles.cpp) ----

    // The style's name; empty for a value outside the table.
    static std::string page_style_to_string(page_style style);
    // The style of that exact name; `book` when no name matches.
    static page_style page_style_from_string(const std::string& name);
    // The interface text "name:page_style:" + name, "unknown" without one.
    static std::string get_page_style_label(page_style style);
    // One page size per style, fitted into the screen's full-screen client
    // area (less a margin) times the shares, halved in width for double
    // pages, then zoomed; ordered book, magazine, album, album_landscape,
    // book_landscape. Empty when the area is empty.
    static std::vector<page_format_size>
    get_page_format_sizes(bool double_page, int zoom, float width_share, float height_share);

    doc::package package;
    // 32 lower-case hexadecimal digits; empty until a package is installed.
    std::string docid;
    hicl::collection history;
    bool history_modified = false;
    // Set by `discard`: the book writes nothing any more.
    bool discarded = false;
    std::string edition = get_default_edition_name();
    hicl::collection edition_items;
    // The current UTC time, to the second, that changes of the edition's
    // items are dated with; tests set a clock of their own.
    std::function<hicl::time()> clock = [] {
        return boost::posix_time::second_clock::universal_time();
    };
    host* central;
    struct callbacks callbacks;
    // Item contents with note marks, by item id.
    std::map<std::string, std::shared_ptr<pui::web_box::content>> contents;
    hicl::collection bookmarks;
    hicl::collection notes;
    // The document's path keys from the data manager.
    std::map<std::string, std::string> paths;
    // Keeps the fonts the book carries loaded for its pages while the book
    // is open (platform/html/text/book_fonts.h); null for a book not unpacked
    // from a file.
    std::shared_ptr<void> fonts_hold;
    // "book" on the controller's data manager; null without one. Closed by
    // the destructor, after which the data manager disposes of it.
    bat::data_manager::connection* connection = nullptr;
    std::unique_ptr<doc::locator> locator;
    std::shared_ptr<applet::hicl_uploader> uploader;
    // The number of the running upload; its completion carries it.
    std::uint64_t upload_id = 0;
    // The change being uploaded.
    cover_change uploading;
    // The changes waiting for the running upload, in order.
    std::deque<std::function<void()>> cover_changes;
    // The snapshot change of each side waiting in `cover_changes` with no
    // change of that side queued after it: a newer snapshot of the side
    // takes its place instead of queuing one more.
    std::map<std::string, std::shared_ptr<cover_change>> waiting_snapshots;
    tb::aqueue::delayed_owners timers;
    std::shared_ptr<applet::hicl_resolver> resolver;
    // Set by an import of a document the reader's library does not hold
    // (so that she has no edition of it, or it went with the document):
    // an edition that cannot be reached counts as none, and the covers the
    // import makes are written (the data manager sends them once the server
    // is back) instead of waiting in memory for a read that never comes.
    bool unreached_edition_is_none = false;
    // The number of the running fetch of edition files; its completion
    // carries it.
    std::uint64_t resolve_id = 0;

    // Where each item file of the book stands.
    enum item_file : std::size_t { history_file, notes_file, bookmarks_file, edition_file };
    struct file_state {
        // Read, or known not to exist: the list may be written over it.
        bool loaded = false;
        // A read of the file is on its way (the loading chain's or a retry).
        bool awaited = false;
        // The opening's read of the file has not come in yet.
        bool opening = false;
        // Ids of the items changed, and of those removed, while not loaded
        // (the edition's changes wait in `cover_changes` instead).
        hicl::changes waiting;
        // A journal of these changes may be on disk.
        bool journaled = false;
        // The changes made while loaded that no write has told the data
        // manager about yet (notes and bookmarks).
        hicl::changes unsent;
        // The changes told by writes not confirmed yet, each under the
        // number of the write that first told them. Every write tells them
        // all again, so that a write failing after a later one went out
        // loses none of them; a confirmed write takes away those told up to
        // it, and only those.
        std::vector<std::pair<std::uint64_t, hicl::changes>> unconfirmed;
        // The number of the last write of the file sent.
        std::uint64_t writes_sent = 0;
    };
    std::array<file_state, 4> files;
    // The position set while the history was not loaded, to go into the
    // history once it is read.
    hicl::item_pointer pending_position;
    // The edition was chosen while the history was not loaded: once it is,
    // the edition it names is loaded.
    bool edition_unconfirmed = false;
    // <user folder>/pending/<docid>: where the journals of the changes not
    // merged yet are; set with the package, empty without a user store.
    std::string journal_folder;
    // The key of the book's session listener on its host; 0 without one.
    int session_listener = 0;

    // What the destructor hands to the last history save.
    static constexpr const char* exit_text = "********************** book exit";
    // The interval of the periodic history save.
    static constexpr std::int64_t history_interval_ms = 5000;

    // The names of the item files, by `item_file`.
    static const char* file_name(item_file f);
    // The server path of the item file `f`: the edition's is in the
    // current edition's folder.
    std::string file_path(item_file f);

    // ---- Changes kept until their file is read (documents/book/book_journal.cpp) ----
    //
    // The changes of the notes and of the bookmarks made while their file
    // has not been read are written, whole, to a journal of the document in
    // the user's folder (<user folder>/pending/<docid>/ and the file's
    // name): the changed items as they are now, and an item of type
    // "removed" with the id of each one removed. Opening the book takes them
    // into its lists as changes made meanwhile, so the pages show them at
    // once and they are merged into the file once it is read; the journal
    // goes once the data manager has written the merged list (its copy, and
    // the upload queued), and stays for the next opening when it could not.

    // The journal of `f` (notes or bookmarks); empty when the book has no
    // folder for it (no user store, or no package yet).
    std::string journal_path(item_file f) const;

private:
    // Posts the next periodic history save.
    void schedule_history_save_();

    // Sends a read of the item file `f` with `handler` as its callback.
    void request_file_(item_file f, void (book::*handler)(const reply&));
    // Reads `f` again, unless it is loaded or a read of it is on its way.
    void reread_(item_file f);
    // The session is verified: the files not read yet are read again.
    void on_session_();
    // Writes the changes of `f` made while it is not loaded to its journal,
    // or removes the journal when there are none. An ERROR line when it
    // cannot be written: the changes are then in memory only.
    void write_journal_(item_file f);
    // Takes the journal of `f` into its list and its changes; a damaged
    // journal is set aside and told as a damaged file is.
    void replay_journal_(item_file f);
    // Removes the journal of `f`.
    void drop_journal_(item_file f);
    // Sends a write of `items` to the item file `f` on `via` (the book's
    // connection when null), with `extra` parameters.
    // `done` (may be empty) gets the write's reply on the book's queue.
    void write_file_(item_file f, const hicl::collection& items,
                     const std::map<std::string, std::string>& extra = {},
                     bat::data_manager::connection* via = nullptr,
                     std::function<void(const reply&)> done = nullptr);
    // Writes the list of `f` (notes or bookmarks) with the changes `made`
    // since the last write and those of the writes not confirmed yet, so
    // that the upload merges it with the server's copy; a journal of `f`
    // goes once the data manager has written a list that holds its changes,
    // and the changes of a write stay to be told again until a write that
    // told them is confirmed.
    void send_list_(item_file f, const hicl::changes& made);
    // Takes a reply to a read of `f` into its list: true when the list is
    // now loaded (its changes made meanwhile merged and written).
    bool take_file_(item_file f, const reply& r, const char* function, const std::string& missing);
    // Notes a change of item `id` of `f` (a removal with `removed`); false,
    // with an ERROR line from `function`, when `f` is not loaded, in which
    // case the file is read again unless a read is on its way.
    bool note_change_(item_file f, const std::string& id, bool removed, const char* function);
    // The reply handlers of those repeated reads.
    void on_reload_history_(const reply& r);
    void on_reload_notes_(const reply& r);
    void on_reload_bookmarks_(const reply& r);
    hicl::collection& list_(item_file f);
    // The opening's read of `f` is in: true when it was the last of the
    // four to come.
    bool opening_read_in_(item_file f);
    // No read of the opening is still to come.
    bool opening_over_() const;

    // The design in use of a side: the first edition item of `type` with a
    // value "using".
    hicl::item_pointer used_item_(const std::string& type) const;
    // Appends a default cover page of side `type` unless `existing` is set.
    void make_default_cover_page_(const std::string& type, const doc::package::item* existing);
};

} // namespace vqm::doc
