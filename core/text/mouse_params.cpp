/*
 * Looks up four named parameters and parses each through one template, chained with && so that an
 * absent key ends the reading.
 */
#include "core/text/mouse_params.h"

#include <sstream>

namespace vqm {

namespace {

// False when `key` is absent; `out` changes only when the value parses.
template <class T>
bool read_(const std::map<std::string, std::string>& params, const char* key, T& out) {
    const auto it = params.find(key);
    if (it == params.end())
        return false;
    std::istringstream in(it->second);
    // A failed extraction can store zero in its target, so the parse goes into a local first. The
    // return value tells of presence only, not of parsing.
    T value{};
    if (in >> value)
        out = value;
    return true;
}

} // namespace

bool read_mouse_params(const std::map<std::string, std::string>& params, std::int32_t& screen_x,
                       std::int32_t& screen_y, float& rel_x, float& rel_y) {
    return read_(params, "mouse.screen_pos.x", screen_x) &&
           read_(params, "mouse.screen_pos.y", screen_y) &&
           read_(params, "mouse.rel_pos_.x", rel_x) && read_(params, "mouse.rel_pos_.y", rel_y);
}

} // namespace vqm
