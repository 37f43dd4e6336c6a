/*
 * Brings one book file to the point where its first page can be shown, or ends with an error line.
 * The constructor picks the source; the routes meet in open_local, which checks the file and
 * passes it to open_epub. From then on the book drives the frame through callbacks, ending in
 * on_document_updated or on_document_error. Failures arrive at fail_, which hides the loading
 * status, so that status is queued before any opening starts.
 */
#include "reading/frames/publication.h"

#include "core/log/log.h"
#include "data/broker/connection.h"
#include "documents/book/document_format.h"
#include "documents/book/host.h"
#include "documents/epub/epub_book.h"
#include "shell/controller/central.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

namespace vqm::frame {

namespace {

namespace fs = std::filesystem;
using status = bat::data_manager::reply_status;

const char* const loading_key = "status_loading_book";

void log_(void (log_line::*flush)(), const std::string& text) {
    log_line line(product_prefix);
    line << text;
    (line.*flush)();
}

} // namespace

publication::publication(bat::update_callback updater, close_callback close, vqm::central* ctl,
                         const std::string& frame_name, const std::string& definition_id,
                         jj::xml::layout_pointer layout, jj::xml::layout_pointer owner_node,
                         const params& p)
    : book(std::move(updater), std::move(close), ctl, frame_name, definition_id, std::move(layout),
           std::move(owner_node), book::params{true, p.open_document}),
      parameters(p) {
    if (bat::data_manager* broker = controller->broker())
        file_connection = bat::data_manager::connection::create(broker, name);
    log_(&log_line::flush_debug,
         "vqm::frame::publication::publication: " + parameters.item_path.path);

    // Shown only while the frame still waits for its document.
    queue.post_delayed(tb::aqueue::delayed_call{
        loading_status_delay_ms, [this] { show_file_status(loading_key, document_name()); },
        delayed.add()});

    std::error_code ignored;
    // Kind 0 never falls back to local_path or the server: a missing file there ends in
    // not_found_key. For other kinds an existing local copy saves the request.
    if (parameters.item_path.kind == 0) {
        open_local(parameters.item_path.path);
    } else if (!parameters.local_path.empty() && fs::exists(parameters.local_path, ignored)) {
        open_local(parameters.local_path);
    } else if (file_connection) {
        // The handler carries its own copy of local_path as the target, so the file lands where
        // the branch above looks when the same parameters are opened again.
        bat::data_manager::request r(
            bat::data_manager::request_path{bat::data_manager::request_path::server,
                                            parameters.item_path.path},
            name, "read_file",
            [this, target = parameters.local_path](const bat::data_manager::reply& reply) {
                on_read_document(target, reply);
            });
        file_connection->send(r);
    }
}

publication::~publication() {
    log_(&log_line::flush_debug,
         "vqm::frame::publication::~publication: " + parameters.item_path.path);
    // exchange clears the member before close runs, so code reached from close already finds
    // file_connection null.
    if (file_connection)
        std::exchange(file_connection, nullptr)->close();
}

void publication::register_factory() {
    publication_registry::set([](const params& p) -> std::shared_ptr<frame::document> {
        const frame_place& at = p.place;
        return std::make_shared<publication>(at.updater, at.close, at.controller, at.name,
                                             at.definition, at.model, at.owner, p);
    });
}

std::string publication::document_name() const {
    return parameters.title.empty() ? parameters.item_path.path : parameters.title;
}

const char* publication::error_key(doc::book::book_error code) {
    using error = doc::book::book_error;
    switch (code) {
    case error::unknown_mime_type:
        return "doc::book::error_unknown_mime_type";
    case error::invalid_format:
        return "doc::book::error_invalid_format";
    case error::file_error:
        return "doc::book::error_file_error";
    case error::too_many_items:
        return "doc::book::error_too_many_items";
    case error::too_large:
        return "doc::book::error_too_large";
    case error::failed:
        break;
    }
    return "doc::book::error_failed";
}

void publication::on_read_document(const std::string& target, const bat::data_manager::reply& r) {
    if (r.status != status::ok) {
        // The document is not on this computer and the server gave no
        // answer (it went away while the program runs): the reader hears
        // what a program started offline tells, not only that it failed.
        fail_(r.cause.kind == tb::ft::failure_kind::unreachable
                  ? doc::not_on_this_computer_key(controller->store())
                  : error_key(doc::book::book_error::failed));
        return;
    }
    try {
        // copy_file throws on failure, which leads to the catch below. It creates no folders, so
        // the target's folder must exist already; overwrite_existing lets a file at the target be
        // replaced instead of raising an error.
        fs::copy_file(r.path, target, fs::copy_options::overwrite_existing);
        // Reached only after a successful copy. The request goes out on `connection`, not on
        // file_connection, and has a null reply handler, so opening goes on without waiting for
        // its outcome.
        if (connection) {
            bat::data_manager::request cleanup(
                bat::data_manager::request_path{bat::data_manager::request_path::server,
                                                parameters.item_path.path},
                "publication_cache_cleanup", "clear_file_cache", nullptr);
            connection->send(cleanup);
        }
        // Still inside the try: an exception thrown while the book is being made is also logged
        // and shown as file_error.
        open_local(target);
    } catch (const std::exception& e) {
        log_(&log_line::flush_error, std::string("vqm::frame::publication::on_read_document: ") +
                                         e.what() + " rpath=" + r.path);
        // The book cannot be opened without its copy: the reader is told so
        // rather than left with the loading status.
        fail_(error_key(doc::book::book_error::file_error));
    }
}

void publication::open_local(const std::string& path) {
    std::error_code ignored;
    // Existence is tested before the format, so a missing file gets not_found_key whatever its
    // name. That key has no book_error code, hence the direct call of fail_.
    if (!fs::exists(path, ignored)) {
        fail_(not_found_key);
        return;
    }
    if (doc::get_document_format(path) != "epub") {
        on_document_error(doc::book::book_error::invalid_format);
        return;
    }
    file_path = path;
    open_epub(path);
}

void publication::open_epub(const std::string& path) {
    if (!controller->broker()) {
        on_document_error(doc::book::book_error::failed);
        return;
    }
    struct doc::book::callbacks opener;
    // These callbacks hold a bare `this` and do not keep the frame alive.
    opener.on_error = [this](doc::book::book_error e) { on_document_error(e); };
    opener.on_updated = [this] { on_document_updated(); };
    opener.on_package = parameters.ready_callback;
    document = std::make_shared<doc::epub_book>(controller, path, opener, true,
                                                controller->download_cache());
}

// The base class is told last, so on_document_ready runs with the loading status hidden and
// process_package already done.
void publication::on_document_updated() {
    hide_loading_status();
    process_package();
    frame::document::on_document_ready();
}

void publication::on_document_error(doc::book::book_error code) {
    fail_(error_key(code));
}

// open_failed is set before show_error, so whatever that call reaches already sees the frame as
// failed.
void publication::fail_(const char* key) {
    hide_loading_status();
    open_failed = true;
    show_error(key, document_name());
}

} // namespace vqm::frame
