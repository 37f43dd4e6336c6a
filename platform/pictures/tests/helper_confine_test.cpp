// The picture helper's confinement, tried from a helper started to probe
// it: what a helper taken over by a picture could do to reach the program
// or leave its limits is refused, and what decoding needs goes through.
#include "platform/picture_helper/helper_serve.h"
#include "platform/pictures/picture_helper.h"

#include "tests/fixtures/child_program.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>
#include <vector>

namespace {

using namespace platform::pictures;

// Runs the helper with what it is to try once confined (and an empty
// environment, as the program runs it); its exit status.
int probe(std::vector<std::string> arguments) {
    const pid_t pid = test_fixtures::spawn_program(picture_helper_path(), {}, arguments);
    EXPECT_NE(pid, -1);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct row {
    const char* name;
    const char* call;
    int status;
};

// Signals and limits reach the helper's own process only, it makes threads
// and no other process, and no executable memory: the loaders were loaded
// before it confined itself.
TEST(helper_confine, a_confined_helper_reaches_no_other_process_and_makes_no_code) {
    for (const row& r : {
             row{"a signal to its parent by tgkill", "tgkill parent", probe_refused},
             row{"a signal to its parent by tkill", "tkill parent", probe_refused},
             row{"its parent's limits", "prlimit parent", probe_refused},
             row{"its parent signalled by its descriptors", "owner parent", probe_refused},
             row{"a limit of its own raised", "prlimit raise", probe_refused},
             row{"a fork", "fork", probe_refused},
             row{"a fork by clone3", "clone3", probe_refused},
             row{"an executable mapping", "exec map", probe_refused},
             row{"a signal to itself", "tgkill self", probe_went_through},
             row{"a thread of its own", "thread", probe_went_through},
             row{"a stat of its own descriptor", "fstat", probe_went_through},
         }) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(probe({"--probe-call", r.call}), r.status);
    }
}

// On a kernel without Landlock the filter alone confines the helper: no
// file is opened, not even a font, and no path is looked at; a stat of its
// own descriptor is answered, and one of the files of the folders it may
// read is answered as it was before.
TEST(helper_confine, without_landlock_no_path_is_opened_or_looked_at) {
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    struct file_row {
        const char* name;
        std::vector<std::string> tries;
        int status;
    };
    for (const file_row& r : {
             file_row{"a font of the system", {"--probe-file", font}, probe_refused},
             file_row{"the password file", {"--probe-file", "/etc/passwd"}, probe_refused},
             file_row{"a stat of a path", {"--probe-call", "stat"}, probe_refused},
             file_row{
                 "a stat of its own descriptor", {"--probe-call", "fstat"}, probe_went_through},
             // Answered as it was at confinement: the MIME database's reader
             // looks whether its files changed, and forgets them when it
             // cannot tell.
             file_row{
                 "a stat of the MIME database", {"--probe-call", "stat mime"}, probe_went_through},
             file_row{"a thread of its own", {"--probe-call", "thread"}, probe_went_through},
             file_row{"a fork", {"--probe-call", "fork"}, probe_refused},
         }) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> arguments = r.tries;
        arguments.insert(arguments.end(), {"--probe-landlock", "off"});
        EXPECT_EQ(probe(arguments), r.status);
    }
    // With Landlock, the font is read.
    EXPECT_EQ(probe({"--probe-file", font}), probe_went_through);
}

} // namespace
