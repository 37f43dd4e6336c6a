// What a new user name may hold, checked alike by the sign-up form and the
// server.
#pragma once

// The characters a user name may not hold, besides what keeps it from being
// a safe path component (is_safe_path_component, core/text/text_checks.h).
inline constexpr const char* user_name_bad_characters = "/*\\; :,\"";
