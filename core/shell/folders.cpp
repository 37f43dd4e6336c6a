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

boost::filesystem::path resources_folder() {
    return application_folder() / "res";
}

bool in_resources_folder(const std::string& path) {
    // Only an absolute path is judged: a URL or a relative name is not the
    // program's own whatever folder the program runs in.
    if (!boost::filesystem::path(path).is_absolute())
        return false;
    boost::system::error_code error;
    const boost::filesystem::path folder =
        boost::filesystem::weakly_canonical(resources_folder(), error);
    if (error || folder.empty())
        return false;
    const boost::filesystem::path file = boost::filesystem::weakly_canonical(path, error);
    if (error)
        return false;
    // Inside: the folder's components begin the file's, and the file has
    // one more at least.
    auto f = file.begin();
    for (auto d = folder.begin(); d != folder.end(); ++d, ++f)
        if (f == file.end() || *f != *d)
            return false;
    return f != file.end();
}
