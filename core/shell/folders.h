// Where the program's data and resources live.
#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

// The folder `name` inside the user's local application-data folder
// (XDG_DATA_HOME, else ~/.local/share). The folder is not created.
boost::filesystem::path local_app_data_path(const std::string& name);

// The folder that holds the program's resource folder "res": the
// executable's own folder when it has a "res" entry, otherwise (running from
// a build tree) the build folder, where the build assembles "res".
boost::filesystem::path application_folder();

// The program's own resource folder: "res" in the application folder, with
// the skins, the string table and the 3D book's model it is built with.
boost::filesystem::path resources_folder();

// True when `path` is an absolute path of a file inside resources_folder(),
// once links and dots are resolved on both sides: a file the program
// brought with it. A file anywhere else (a downloaded skin, a book, a
// picture the user chose, the download cache) came from outside.
bool in_resources_folder(const std::string& path);
