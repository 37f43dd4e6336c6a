// The build tree a development run finds its resources in; the only
// platform source compiled with an absolute path.
#include "platform/shell/folders.h"

namespace platform::shell {

std::string development_application_folder() {
    return QUARLO_BUILD_TREE;
}

} // namespace platform::shell
