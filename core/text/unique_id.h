// Fresh identifiers for items, notes and files.
#pragma once

#include <string>

// 32 lower-case hexadecimal digits: the MD5 of the text form of a new random
// (version 4) UUID.
std::string new_unique_id();
