// Where things live on this desktop. All paths are UTF-8.
#pragma once

#include <string>

namespace platform::shell {

// The user's local application-data folder: $XDG_DATA_HOME when it is an
// absolute path, else ~/.local/share.
std::string local_app_data_folder();

// The user's documents folder: XDG_DOCUMENTS_DIR from the environment or
// from ~/.config/user-dirs.dirs, else ~/Documents.
std::string documents_folder();

// The user's home folder ($HOME, else the password database).
std::string home_folder();

// The full path of the running executable.
std::string executable_path();

// The build folder this program was built in, where the build assembles the
// resource folder "res"; used when the program runs from the build tree.
std::string development_application_folder();

} // namespace platform::shell
