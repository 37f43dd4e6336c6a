// Small tests on texts and numbers used across layouts, views and forms.
#pragma once

#include <string>

// Case-sensitive: "" "true" "yes" are true, "false" "no" false; any other
// text is true when it starts with a non-zero decimal integer.
bool string_to_bool(const std::string& text);

// |a - b|, in single precision, at most the single-precision epsilon.
// False when either is NaN.
bool float_equal(float a, float b);

// RFC 822 address syntax: a non-empty local part (atoms or quoted strings
// joined by ".", not ending with "."), "@", and a domain of at least two
// non-empty labels.
bool is_valid_email(const char* address);

// True when `name` can stand as one component of a local path and names an
// entry inside the folder it is joined to: not empty, not "." or "..", and
// without "/", "\", NUL or other control characters (below 0x20, and 0x7F).
bool is_safe_path_component(const std::string& name);
