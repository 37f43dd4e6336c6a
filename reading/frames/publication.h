// The reading frame of one document file.
//
// The main window makes a `vqm::frame::publication` when the reader opens a
// document. The frame gets the file onto the local disk (a local file as it
// is, a local copy when one exists, else through a "read_file" request),
// makes the EPUB book of it and, once the book reports that it is loaded,
// shows the first page (`process_package`). Until then it shows a loading
// status, but only when the book is not ready (or failed) within 400 ms;
// when opening fails it shows an error line naming the document.
//
// Everything runs on the frame's queue, on the controller's thread; the
// request's reply and the book's reports are posted there.
#pragma once

#include "data/broker/data_manager.h"
#include "reading/frames/book_frame.h"
#include "shell/workspace/reading_screens.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vqm::frame {

struct publication : book {
    using params = publication_params;

    // The loading status waits this long before it shows.
    static constexpr std::int64_t loading_status_delay_ms = 400;

    // The main window names the frame "$$doc_frame$$_" and a new unique id,
    // and passes the definition "document_frame".
    publication(bat::update_callback updater, close_callback close, vqm::central* controller,
                const std::string& name, const std::string& definition,
                jj::xml::layout_pointer model, jj::xml::layout_pointer owner, const params& p);
    ~publication() override;

    // Registers the main window's maker of reading frames
    // (publication_registry): a publication placed as `place` says.
    static void register_factory();

    // Opens a local file as the document.
    void open_local(const std::string& path);
    // Makes the EPUB book of a local file.
    void open_epub(const std::string& path);
    // The reply of the "read_file" request: copies the file to `target`.
    void on_read_document(const std::string& target, const bat::data_manager::reply& r);
    void on_document_updated();
    void on_document_error(doc::book::book_error code);
    // Shows why the document could not be opened, under a string-table key;
    // the frame then holds only that error.
    void fail_(const char* key);
    // The document's name in messages: the title, else the item path's path.
    std::string document_name() const;
    // The string-table key of a compile error; a code the book does not
    // name gets the key of `failed`.
    static const char* error_key(doc::book::book_error code);
    // The string-table key of a local file that is not there.
    static constexpr const char* not_found_key = "doc::book::error_file_not_found";

    params parameters;
    // The frame's own connection, named after the frame.
    bat::data_manager::connection* file_connection = nullptr;
};

} // namespace vqm::frame
