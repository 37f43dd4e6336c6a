#pragma once
// The picture helper's limits for tests whose pictures must come out the
// same on any machine, build and load. A picture that is to be drawn is
// drawn under roomy limits, far above what any picture of the tests costs
// (a few seconds at most under the sanitizers); one that is to end at the
// helper's limit is tried under a short one, and costs librsvg ten times
// that or more in every build (the thread checker's helper allowing ten
// times the time, which is more than that checker slows librsvg). The
// program's deadline on the wall clock is far off in both, so that a
// loaded machine ends nothing: the CPU limit, the memory limit or a crash
// does.
#include "platform/pictures/picture_helper.h"

#include <chrono>

namespace picture_test {

inline platform::pictures::picture_limits roomy_limits() {
    platform::pictures::picture_limits limits;
    limits.cpu = std::chrono::seconds(60);
    limits.wall = std::chrono::minutes(10);
    limits.page = std::chrono::minutes(10);
    return limits;
}

inline platform::pictures::picture_limits short_limits() {
    platform::pictures::picture_limits limits = roomy_limits();
    limits.cpu = std::chrono::milliseconds(25);
    return limits;
}

// `limits` for one test (helpers started afresh under them), the usual
// ones again after it.
struct limits_for_test {
    explicit limits_for_test(const platform::pictures::picture_limits& limits) {
        platform::pictures::end_picture_helpers();
        platform::pictures::set_picture_limits(limits);
    }
    ~limits_for_test() {
        platform::pictures::set_picture_limits(platform::pictures::picture_limits{});
        platform::pictures::end_picture_helpers();
    }
    limits_for_test(const limits_for_test&) = delete;
    limits_for_test& operator=(const limits_for_test&) = delete;
};

} // namespace picture_test
