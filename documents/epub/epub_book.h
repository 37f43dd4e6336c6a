// A book opened from an EPUB file.
//
// It runs an EPUB compiler on the file, reports a failed compilation to the
// opener as a `book_error`, hands the finished package to `set_package` and,
// when it goes, gives back to the download cache the unpacked book the
// compiler obtained.
//
// Compiling lasts from construction until the compiler's one outcome
// arrives; then the book is either loaded (the compiler is gone) or failed
// (one error was reported; the compiler stays until the book goes). There
// is no retry. The compiler works on its own thread; everything else runs
// on the book's queue, which the compiler's results reach only while the
// book lives.
#pragma once

#include "documents/book/book.h"

#include <atomic>
#include <memory>
#include <string>

namespace bat {
struct storage;
}

namespace vqm::applet {
struct epub_compiler;
}

namespace vqm::doc {

struct epub_book : book {
    // Starts compiling `epub_path` through `cache`. `load_files` is handed
    // on to `set_package`: true loads the book's files after the package.
    epub_book(host* controller, const std::string& epub_path, const struct callbacks& opener,
              bool load_files, std::shared_ptr<bat::storage> cache);
    // Stops a compiler still running and gives back the unpacked book, if
    // the cache handed one out.
    ~epub_book() override;

    std::string get_type() override { return "epub"; }

    // Posts the opener's error callback with `code` to the book's queue, so
    // that it runs in a later turn.
    void post_book_error(book_error code);
    // Installs the compiled package and lets the compiler go.
    void on_compilation_completed();

    std::shared_ptr<bat::storage> storage;
    std::string path;
    bool load = false;
    // The running compiler; empty once the package has been taken.
    std::shared_ptr<applet::epub_compiler> compiler;
    // Whether the cache handed out the unpacked book, taken over from the
    // compiler whenever it goes: only a use that was handed out is given
    // back, or another open copy of the same file would lose one.
    bool folder_delivered = false;

private:
    // Empties `compiler`, stopping it, and takes over its record of the
    // folder.
    void drop_compiler_();
};

} // namespace vqm::doc
