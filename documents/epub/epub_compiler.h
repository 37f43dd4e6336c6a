// The EPUB compiler: a background job that turns one EPUB file into a
// `vqm::doc::package`.
//
// It asks the download cache for the book unpacked into a folder, reads the
// folder with `epub_reader` on its own thread and reports exactly one of seven
// outcomes to its creator's queue (none when it is released while it waits
// for the cache). The creator copies `package` when `on_completed` arrives.
#pragma once

#include "core/tasks/applet_base.h"
#include "core/tasks/aqueue.h"
#include "documents/epub/epub_reader.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace bat {
struct storage;
}

namespace vqm::applet {

struct epub_compiler : bat::applet::base, epub_reader {
    // A function posted to the receiver's queue while that queue exists.
    struct result_callback {
        std::shared_ptr<tb::aqueue::safe_reference> queue;
        std::function<void()> function;

        // Posts the function; nothing when it is empty or has no queue.
        void operator()() const;
    };

    struct callbacks {
        result_callback on_media_type_error;
        result_callback on_container_unreadable;
        result_callback on_container_invalid;
        result_callback on_package_error;
        result_callback on_completed;
        result_callback on_too_many_items;
        result_callback on_too_large;
    };

    // Starts the job on a thread named `path` + "_compiler". Never fails on
    // bad input: every outcome comes through the callbacks.
    epub_compiler(const std::string& path, const struct callbacks& results,
                  std::shared_ptr<bat::storage> cache);

    // What the job asks the cache for: the book at `path` unpacked whole.
    // Each folder the cache hands out counts one use of it.
    static bat::item_path archive_key(const std::string& path);

    void compile_();

    std::shared_ptr<bat::storage> storage;
    std::string path;
    struct callbacks callbacks;
    // Set on the job's thread once the cache has handed out a folder, the
    // use its creator must give back. Shared, so that the creator can read
    // it after the job is gone.
    std::shared_ptr<std::atomic<bool>> folder_delivered =
        std::make_shared<std::atomic<bool>>(false);
};

} // namespace vqm::applet
