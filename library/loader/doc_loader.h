// The document loader: imports one EPUB file the user picked into the
// user's document storage.
//
// It opens the file as a book, asks the data manager for the server's copy
// of the document, uploads the file with a small info file ("doc_info.hcl")
// when the server holds no copy with the same bytes, keeps a copy in the
// user's local document store, opens the book again from that copy and then
// tells its creator (the library's add command, or the main window's
// add-to-library flow), which reads `imported()`. On request it shows the
// book's 3D cover in its "cover_box" and relays when the cover is drawn.
//
// Steps, each on the loader's queue (below the controller's):
//   open -> the book reports updated -> on_opened: "read_file" of the
//   server copy -> on_read_document: same bytes -> the store copy, or
//   upload_document -> on_doc_imported -> reload_from_library -> the
//   reloaded book reports updated -> on_open_cached: the completion.
// A failed import (the write refused, a file that cannot be compared or
// copied) drops the loading status and shows "error:document_import_error";
// the completion is then never called and the user closes the panel.
#pragma once

#include "documents/book/book.h"
#include "shell/workspace/library_screens.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace vqm {
struct central;
}

namespace vqm::doc {
struct epub_book;
}

namespace vqm::frame {

struct doc_loader : doc_loader_frame {
    using reply = bat::data_manager::reply;

    static constexpr const char* definition_id = "doc_loader";
    static constexpr const char* cover_name = "book_cover";
    static constexpr const char* import_error_key = "error:document_import_error";
    // The loading status waits this long, so that a file refused at once
    // shows only its error.
    static constexpr int loading_status_delay_ms = 10;
    // The creator hears of the cover this long after it is first drawn.
    static constexpr int cover_ready_delay_ms = 100;

    struct params {
        std::string path; // the chosen file, UTF-8
        // Posted once, with the document's server path, when the book has
        // been opened again from the local store; may be empty.
        std::function<void(const std::string&)> completion;
    };

    // From the definition `definition` ("doc_loader" when empty), under the
    // `content` of `owner`; opens the connection "doc_loader" and the file.
    doc_loader(const std::string& name, const std::string& definition, close_callback close,
               bat::update_callback updater, vqm::central* controller,
               jj::xml::layout_pointer model, jj::xml::layout_pointer owner, const params& p);
    // Closes the connection (pending replies are dropped) and lets the book go.
    ~doc_loader() override;

    // Registers the maker of both creators' loaders (doc_loader_registry).
    static void register_factory();

    imported_document imported() const override;
    // Shows the book's cover in "cover_box" once; `ready` (may be empty) is
    // posted 100 ms after the cover is first drawn. Nothing without a
    // "cover_box" or once a cover is shown.
    void show_cover(std::function<void()> ready) override;

    void open();
    void on_opened();
    void on_read_document(const reply& r);
    void upload_document();
    void on_doc_imported(const reply& r);
    void reload_from_library(const std::string& local_path);
    void on_open_cached();
    void on_cover_ready(const std::function<void()>& ready);
    void on_book_error(doc::book::book_error code);

    // True when the two files hold the same bytes. Throws what the file
    // system throws for a file that cannot be read.
    static bool same_content(const std::string& a, const std::string& b);

    std::string path;
    std::function<void(const std::string&)> completion;
    std::shared_ptr<doc::epub_book> book;
    std::string format;
    std::string remote_path; // the document's server path ("doc_public_file")
    bat::data_manager::connection* connection = nullptr;
    bool opened = false;
    bool uploaded = false;
    vqm::central* controller;

private:
    // The document's path keys for the current user; empty without a store.
    std::map<std::string, std::string> doc_paths_() const;
    // Copies `from` to the document's local store, overwriting, and lets
    // the data manager forget its cached copy of the server file.
    void store_copy_(const std::string& from, const std::string& store);
    void drop_status_();
    // The import cannot go on: the status goes, the import error shows.
    void fail_import_(const std::string& why);
    void send_(const std::string& user_id, const std::string& tag, const std::string& server_path,
               std::map<std::string, std::string> parameters,
               bat::data_manager::reply_callback callback);
};

} // namespace vqm::frame
