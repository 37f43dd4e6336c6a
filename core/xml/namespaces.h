// Namespace names of the program's own XML formats.
//
// Every reader and writer of a format uses the one string of that format:
// "dmd", "cfg" (configuration files), "bcf" (layout documents), "rsd" (string
// resources) and "hicl" (item-tree files).
#pragma once

#include <string>

extern const std::string dmd_namespace;
extern const std::string cfg_namespace;
extern const std::string bcf_namespace;
extern const std::string rsd_namespace;
extern const std::string hicl_namespace;
