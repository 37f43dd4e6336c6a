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
