/*
 * Counts start-up and shutdown calls in process-wide atomics and does nothing else; a snapshot
 * loads each counter separately, so it is not one instant's view.
 */
#include "platform/shell/com.h"

#include <atomic>

namespace platform::shell {

namespace {
std::atomic<int> ole_in{0}, ole_out{0}, co_in{0}, co_out{0}, controls{0};
}

void ole_initialize() {
    ++ole_in;
}
void ole_uninitialize() {
    ++ole_out;
}
void co_initialize() {
    ++co_in;
}
void co_uninitialize() {
    ++co_out;
}
void init_common_controls() {
    ++controls;
}

com_counts recorded_com_calls() {
    return {ole_in.load(), ole_out.load(), co_in.load(), co_out.load(), controls.load()};
}

} // namespace platform::shell
