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
#include "core/tasks/aqueue.h"
#include "data/broker/connection.h"
#include "documents/book/document_base.h"
#include "documents/package/package.h"
#include "windowing/boxes/box.h"

#include <cstdint>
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

    // The package's main title and first author.
    std::string get_title() override;
    std::string get_author() override;

    // Installs a copy of `p`: posts `on_package`, derives the document id and
    // the document's server paths; then with `load` starts loading the
    // book's files, without it reports the book as updated.
    void set_package(const doc::package& p, bool load);
    // Starts loading the book's files: only `set_package` calls it.
    void load_history();
    // The periodic history save; it schedules its next run itself.
    void save_history(const std::string& text);

    // Removes the pages the book added (manifest items of origin 1) from the
    // spine, the locator's counts and the manifest.
    void remove_added_pages();

    static std::string get_default_edition_name() { return "default"; }
    // True when the item has a value "access" whose text is "public".
    static bool is_public_item(const hicl::item& item);
    // The id of the first item of `type` carrying a value "using" when that
    // id is not empty, else a new unique id.
    static std::string cover_item_id(const hicl::collection& items, const std::string& type);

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
    std::string edition = get_default_edition_name();
    hicl::collection edition_items;
    host* central;
    struct callbacks callbacks;
    // Item contents with note marks, by item id.
    std::map<std::string, std::shared_ptr<pui::web_box::content>> contents;
    hicl::collection bookmarks;
    hicl::collection notes;
    // The document's path keys from the data manager.
    std::map<std::string, std::string> paths;
    // "book" on the controller's data manager; null without one. Closed by
    // the destructor, after which the data manager disposes of it.
    bat::data_manager::connection* connection = nullptr;
    std::unique_ptr<doc::locator> locator;
    std::shared_ptr<applet::hicl_uploader> uploader;
    tb::aqueue::delayed_owners timers;
    std::shared_ptr<applet::hicl_resolver> resolver;

    // What the destructor hands to the last history save.
    static constexpr const char* exit_text = "********************** book exit";
    // The interval of the periodic history save.
    static constexpr std::int64_t history_interval_ms = 5000;

private:
    // Posts the next periodic history save.
    void schedule_history_save_();
};

} // namespace vqm::doc
