#include "core/shell/folders.h"

#include "platform/shell/folders.h"

#include <boost/filesystem/operations.hpp>

boost::filesystem::path local_app_data_path(const std::string& name) {
    return boost::filesystem::path(platform::shell::local_app_data_folder()) / name;
}

boost::filesystem::path application_folder() {
    const boost::filesystem::path folder =
        boost::filesystem::path(platform::shell::executable_path()).parent_path();
    boost::system::error_code ignored;
    if (!folder.empty() && boost::filesystem::exists(folder / "res", ignored))
        return folder;
    return platform::shell::development_application_folder();
}
