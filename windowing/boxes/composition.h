// How a group composes the entries of its children: which entries bring a
// bitmap, which changes call for a new composition, and the blending itself.
#pragma once

#include "windowing/boxes/bmp_cache.h"
#include "windowing/boxes/view_entry.h"

#include <memory>

namespace pui {

struct primitive_base;
struct group_primitive;

// The primitive's `composed` bitmap, whatever its kind.
std::shared_ptr<bmp_cache> composed_of(const primitive_base& p);

// The entry has a bitmap to blend (for a virtual group: any of its children
// does).
bool entry_contributes(const view_entry& entry);
// The entry changed so that the group holding it must be composed again.
// For a virtual group this consumes what it reports: the group's own
// `changes` are cleared, or its `recompose` flag.
bool entry_needs_recompose(const view_entry& entry);
// Blends the entry's bitmap (or a virtual group's children) into `target`.
void blend_entry(group_primitive& target, const view_entry& entry);
// A physical group's bitmap at its own alpha, or a virtual group's children.
void blend_group(group_primitive& target, group_primitive& group);
// Blends the visible part of `child`'s bitmap into `target`'s at its pixel
// offset, with the constant alpha trunc(alpha x 255) on top of the per-pixel
// alpha. Throws std::runtime_error (the logged text) when AlphaBlend fails.
void alpha_blend(primitive_base& child, group_primitive& target, float alpha);

} // namespace pui
