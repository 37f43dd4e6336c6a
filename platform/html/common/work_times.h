#pragma once
// Where the page documents' time goes, for the benchmarks: the time spent
// in each kind of work (and in composing and showing the pictures of the
// boxes), summed over every thread. Timers nest exclusively:
// work of another kind inside a timed step counts as that kind only.
#include <cstdint>

namespace platform::html {

enum class work_kind : int {
    load = 0, // reading and preparing page text, parsing and styling it
    layout,   // laying the document out (lines, justified lines)
    draw,     // drawing pictures of the page
    breaks,   // finding where pages may end
    wait,     // waiting for a page being prepared ahead
    ahead,    // everything done on the threads that prepare pages ahead
    compose,  // blending boxes' pictures into their groups' pictures
    present,  // handing pictures to layered windows
    count_
};

// Times the work of its lifetime as `kind`, pausing the timer it nests in.
class work_timer {
public:
    explicit work_timer(work_kind kind);
    ~work_timer();
    work_timer(const work_timer&) = delete;
    work_timer& operator=(const work_timer&) = delete;

private:
    int outer_;
};

// Books every later timer of the calling thread as `ahead` (the threads
// that prepare pages ahead call it first).
void book_as_ahead();

// Nanoseconds spent so far in `kind`.
std::int64_t work_time_ns(work_kind kind);
void reset_work_times();

} // namespace platform::html
