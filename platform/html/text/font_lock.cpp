/*
 * Holds one process-wide mutex for the life of each font_lock; in debug builds a flag per thread
 * trips an assert before a second lock could wait on itself.
 */
#include "platform/html/text/font_lock.h"

#include <cassert>

namespace platform::html {
namespace {

std::mutex& faces_() {
    static std::mutex faces;
    return faces;
}

#ifndef NDEBUG
thread_local bool held_here = false;
#endif

std::mutex& taken_() {
#ifndef NDEBUG
    assert(!held_here && "font_lock taken twice on one thread");
#endif
    return faces_();
}

} // namespace

font_lock::font_lock() : hold_(taken_()) {
#ifndef NDEBUG
    held_here = true;
#endif
}

font_lock::~font_lock() {
#ifndef NDEBUG
    held_here = false;
#endif
}

} // namespace platform::html
