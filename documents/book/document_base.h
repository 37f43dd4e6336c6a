// The root of the document model: every open document (a book, the notes
// book, the user's library) has a queue of its own, a title, an author and a
// type word.
#pragma once

#include "core/tasks/aqueue.h"

#include <memory>
#include <string>

namespace vqm::doc {

struct base {
    // The queue "doc_base", a child of `parent` (the creator's queue). On
    // the thread that services `parent`, like everything a document does.
    explicit base(tb::aqueue& parent);
    base(const base&) = delete;
    base& operator=(const base&) = delete;
    // Destroying the queue drops its pending items and delayed calls.
    virtual ~base();

    virtual std::string get_title() = 0;
    virtual std::string get_author() = 0;
    // "epub", "notes", ...
    virtual std::string get_type() = 0;

    // The liveness token of the document's queue: results bound to it reach
    // the document only while it lives.
    std::shared_ptr<tb::aqueue::safe_reference> queue_reference() const {
        return queue.get_reference();
    }

    tb::aqueue queue;
};

} // namespace vqm::doc
