/*
 * Runs one job on the compiler's own thread: get the unpacked folder from the cache, let the
 * reader compile it, and post the callback that matches the outcome. The constructor only queues
 * that job, so its creator is not held up.
 */
#include "documents/epub/epub_compiler.h"

#include "core/tasks/storage_service.h"

namespace vqm::applet {

void epub_compiler::result_callback::operator()() const {
    if (queue && function)
        queue->post(function);
}

epub_compiler::epub_compiler(const std::string& epub_path, const struct callbacks& results,
                             std::shared_ptr<bat::storage> cache)
    : bat::applet::base(epub_path + "_compiler", {}), storage(std::move(cache)), path(epub_path),
      callbacks(results) {
    thread->post([this] { compile_(); });
}

bat::item_path epub_compiler::archive_key(const std::string& path) {
    return bat::item_path("", path, 0, 1);
}

void epub_compiler::compile_() {
    std::string folder;
    // Keeps this value when there is no cache; otherwise get_path_sync is given its address, and
    // the reader receives it with the folder.
    bat::storage::status failure = bat::storage::status::failed;
    // Without a cache there is no folder, which the reader reports.
    if (storage) {
        const bool answered = get_path_sync(folder, archive_key(path), true, storage, &failure);
        // Recorded before the early return below: a folder may have arrived although the job is
        // being stopped, and its use must still be given back.
        if (!folder.empty())
            *folder_delivered = true;
        if (!answered)
            return; // being stopped: nobody waits for the outcome any more
    }

    // One switch on one result, so a job that gets this far runs a single callback.
    switch (compile_folder_(folder, path, failure)) {
    case outcome::media_type_error:
        callbacks.on_media_type_error();
        break;
    case outcome::container_unreadable:
        callbacks.on_container_unreadable();
        break;
    case outcome::container_invalid:
        callbacks.on_container_invalid();
        break;
    case outcome::package_error:
        callbacks.on_package_error();
        break;
    case outcome::completed:
        callbacks.on_completed();
        break;
    case outcome::too_many_items:
        callbacks.on_too_many_items();
        break;
    case outcome::too_large:
        callbacks.on_too_large();
        break;
    }
}

} // namespace vqm::applet
