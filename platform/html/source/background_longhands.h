#pragma once
// The background shorthands of several layers written as their longhands,
// before the page engine reads a style sheet: the engine reads a shorthand
// as one layer, and the drawing side (layout/background_layers.h) reads the
// longhands' lists. Internal to platform/html.
#include <cstddef>
#include <string>

namespace platform::html {

// Layers read of one background; those past it are left out (a book is
// outside input, and no real one uses more than a few).
constexpr std::size_t max_background_layers = 16;

// Whether a word of a background's value is a length or a number ("10px",
// ".5em", "-3%"), from its first character.
bool is_background_length(const std::string& word);

// `css` (a style sheet or a list of declarations) with every `background`
// shorthand of several layers written as its longhands, whose lists
// background_layer_sets reads (the engine's own reading of such a
// shorthand takes a word of a layer for its colour). The text grows by no
// more than its own size and 64 KiB; shorthands past that stay as written.
std::string with_background_longhands(const std::string& css);

} // namespace platform::html
