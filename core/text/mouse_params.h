// The mouse position that hosted pages attach to their event links.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace vqm {

// Reads "mouse.screen_pos.x" and "mouse.screen_pos.y" (screen pixels) and
// "mouse.rel_pos_.x" and "mouse.rel_pos_.y" (relative to the element), in
// that order, from a page event's query parameters. Stops with false at the
// first absent key; what was read before stays written. A value that does
// not parse leaves its output as it was.
bool read_mouse_params(const std::map<std::string, std::string>& params, std::int32_t& screen_x,
                       std::int32_t& screen_y, float& rel_x, float& rel_y);

} // namespace vqm
