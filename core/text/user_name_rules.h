// What a new user name may hold, checked alike by the sign-up form and the
// server, and how long the account forms let each field be.
#pragma once

// The characters a user name may not hold, besides what keeps it from being
// a safe path component (is_safe_path_component, core/text/text_checks.h).
inline constexpr const char* user_name_bad_characters = "/*\\; :,\"";

// The most characters (code points) each field of the account forms may
// hold. The server takes a form of at most 8192 bytes once URL-encoded, so
// that all of them together, with the call's own fields, fit in it.
inline constexpr unsigned display_name_max_chars = 128;
inline constexpr unsigned user_name_max_chars = 64;
inline constexpr unsigned email_max_chars = 254;
inline constexpr unsigned password_max_chars = 128;
