#pragma once
// The confinement the picture helper puts itself in once it has loaded
// what decoding needs: no new privileges; files opened for reading only,
// and only below the folders given (the fonts' folders and fontconfig's),
// by a Landlock rule set; and a filter of its system calls (seccomp) that
// lets through only those decoding and drawing make, with no socket,
// connection, new program or other process among them: threads but no
// fork, signals (its descriptors' too) and limits of its own process only,
// no executable memory.
// Internal to platform/html.
#include <string>
#include <vector>

namespace platform::pictures {

// Confines the calling process for good; false, with the reason in `why`,
// when the kernel refuses a part (the process is then partly confined and
// must not go on). Without Landlock in the kernel, opening any file, and
// looking at any path, is refused by the filter instead (a stat of the
// folders given and of what lies directly in them is answered as they
// were at confinement); `landlock` false confines so on any kernel (tests
// of that filter).
[[nodiscard]] bool confine_picture_helper(const std::vector<std::string>& readable_folders,
                                          std::string& why, bool landlock = true);

// Makes one of the calls the confinement governs, from a confined helper
// (tests of it, through the helper's probe): true when the kernel let it
// through. `call` is "tgkill parent", "tkill parent", "tgkill self" (the
// signal 0, which is checked and not sent), "prlimit parent" (read),
// "prlimit raise" (its limit of open files, to its hard limit), "owner
// parent" (its parent made the process its descriptors signal), "fork",
// "clone3" (a fork by clone3), "thread" (one of its own, made and joined),
// "exec map" (executable memory, mapped or made so), "stat" (of a path,
// by each call that can), "stat mime" (of the MIME database's cache, a
// file in a folder it may read) or "fstat" (of a descriptor of its own).
[[nodiscard]] bool confined_call_went_through(const std::string& call);

} // namespace platform::pictures
