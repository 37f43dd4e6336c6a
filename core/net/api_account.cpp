/*
 * Supplies the signing account and the Basic credentials, either as the built-in values alone or
 * with each value looked up through setting(), which is handed the built-in one as its default.
 */
#include "core/net/api_account.h"

#include "core/net/settings.h"

namespace tb {
namespace ft {

namespace {

const char* const default_key = "3f6c1d9a2b7e4058c1a9e6d2f40b8c7a5e1d3f29";
const char* const default_secret = "9b40d8340000a6f85b4646e8f81659715f8d246a";
const char* const default_basic_user = "qrlo";
const char* const default_basic_password = "t7Kq2#wLp9";

} // namespace

api_account default_api_account() {
    return {default_key, default_secret};
}

api_account load_api_account() {
    // Key and secret are looked up separately, so replacing only one pairs it with the built-in
    // other.
    return {setting("QUARLO_API_KEY", default_key), setting("QUARLO_API_SECRET", default_secret)};
}

basic_credentials default_basic_credentials() {
    return {default_basic_user, default_basic_password};
}

basic_credentials load_basic_credentials() {
    return {setting("QUARLO_BASIC_USER", default_basic_user),
            setting("QUARLO_BASIC_PASSWORD", default_basic_password)};
}

} // namespace ft
} // namespace tb
