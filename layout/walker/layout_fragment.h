// What the layout walker needs of the controller it composes a layout for.
//
// The controllers of the application's screens live above this library and
// derive from it: the folder of their layout file, against which composers
// resolve relative file names, and their named references, which every
// full composition empties because the elements they pointed into are
// composed anew.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace vqm::bc {

struct layout_fragment {
    std::string folder;
    std::map<std::string, std::shared_ptr<void>> named_refs;
};

} // namespace vqm::bc
