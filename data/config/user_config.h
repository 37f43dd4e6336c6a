// The interface settings of one user, kept in the settings file "user.cfg".
//
// The file is XML in the cfg namespace:
//
//   <user xmlns="cfg"><root_url><enable/><url/></root_url><image_folder/>
//     <document_folder/><last_library_node/><max_recents/>
//     <view><left/><top/><width/><height/><skin><fname/></skin></view></user>
//
// Loading reads what it finds and keeps the current value of a missing or
// empty element, except the three folder and node texts, which a missing or
// empty element clears.
#pragma once

#include "core/xml/dom.h"

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace vqm {

struct user_config {
    // Every field at its default.
    user_config();

    // Reads a settings file's content; malformed input gives what was read
    // before the fault.
    void load(std::istream& input);
    // load() of the file; throws "unable to open the file: " + path.
    void load_file(const std::string& path);
    // Writes the settings file.
    void save(std::ostream& output) const;

    bool enable = true;
    std::string root_url; // the site root
    std::string skin = "default.zip";
    std::int32_t left = -1; // -1: not set
    std::int32_t top = -1;
    std::int32_t width = -1;
    std::int32_t height = -1;
    std::string image_folder;
    std::string document_folder;
    std::string last_library_node;
    std::int32_t max_recents = 20;
    // The document of the last load.
    std::shared_ptr<jj::xml::dom> document;
};

} // namespace vqm
