/*
 * Connects a compiler job to the book: the constructor turns each compiler outcome into a book
 * error or a completion, and starts the job. On completion the package is installed first and the
 * compiler dropped after it. The destructor drops a compiler still held, then releases the folder
 * in the cache if one was delivered.
 */
#include "documents/epub/epub_book.h"

#include "core/log/log.h"
#include "core/tasks/storage_service.h"
#include "documents/epub/epub_compiler.h"

namespace vqm::doc {

epub_book::epub_book(host* controller, const std::string& epub_path, const struct callbacks& opener,
                     bool load_files, std::shared_ptr<bat::storage> cache)
    : book(controller, opener), storage(std::move(cache)), path(epub_path), load(load_files) {
    log_debug_line("vqm::doc::epub_book::epub_book: " + path, product_prefix);
    const auto reference = queue_reference();
    const auto error = [this, &reference](book_error code) {
        // `code` is copied into the inner function, which runs long after this constructor and its
        // locals are gone.
        return applet::epub_compiler::result_callback{reference,
                                                      [this, code] { post_book_error(code); }};
    };
    struct applet::epub_compiler::callbacks results;
    results.on_media_type_error = error(book_error::unknown_mime_type);
    results.on_container_unreadable = error(book_error::file_error);
    results.on_container_invalid = error(book_error::invalid_format);
    results.on_package_error = error(book_error::failed);
    results.on_too_many_items = error(book_error::too_many_items);
    results.on_too_large = error(book_error::too_large);
    results.on_completed = {reference, [this] { on_compilation_completed(); }};
    // Comes last because making the compiler starts its job, so the callbacks must be complete by
    // then.
    compiler = bat::applet::make<applet::epub_compiler>(path, results, storage);
}

epub_book::~epub_book() {
    log_debug_line("vqm::doc::epub_book::~epub_book: " + path, product_prefix);
    // The compiler stops first, so that its record of the folder is final.
    drop_compiler_();
    if (storage && folder_delivered)
        storage->release(applet::epub_compiler::archive_key(path));
}

void epub_book::post_book_error(book_error code) {
    // The posted function holds its own copy of the callback and does not touch the book.
    if (const auto on_error = callbacks.on_error)
        queue.post([on_error, code] { on_error(code); });
}

void epub_book::on_compilation_completed() {
    log_debug_line("vqm::doc::epub_book::on_compilation_completed: " + path, product_prefix);
    if (!compiler)
        return;
    set_package(compiler->package, load);
    drop_compiler_();
}

void epub_book::drop_compiler_() {
    if (!compiler)
        return;
    // The flag is shared, so this copy outlives the compiler. It is read only after the reset,
    // when the job can no longer set it.
    const std::shared_ptr<std::atomic<bool>> delivered = compiler->folder_delivered;
    compiler.reset(); // stops the compiler's thread
    folder_delivered = folder_delivered || *delivered;
}

} // namespace vqm::doc
