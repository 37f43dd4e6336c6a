#pragma once
// The confinement the picture helper puts itself in once it has loaded
// what decoding needs: no new privileges; files opened for reading only,
// and only below the folders given (the fonts' folders and fontconfig's),
// by a Landlock rule set; and a filter of its system calls (seccomp) that
// lets through only those decoding and drawing make, with no socket,
// connection, new program or other process among them. Internal to
// platform/html.
#include <string>
#include <vector>

namespace platform::pictures {

// Confines the calling process for good; false, with the reason in `why`,
// when the kernel refuses a part (the process is then partly confined and
// must not go on). Without Landlock in the kernel, opening any file is
// refused by the filter instead.
[[nodiscard]] bool confine_picture_helper(const std::vector<std::string>& readable_folders,
                                          std::string& why);

} // namespace platform::pictures
