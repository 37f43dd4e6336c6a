// Creating and updating the layout, and the lookups others make on it. All
// of it runs on the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "windowing/boxes/box.h"
#include "windowing/boxes/box_events.h"
#include "windowing/boxes/image.h"
#include "windowing/boxes/world_params.h"

namespace pui {

struct notus_layout;

// An empty layout (no root, no views).
std::shared_ptr<notus_layout> create_layout(const std::string& style_sheet);

// Installs a new tree. A tree that arrives while a layout is being built or
// updated (from inside the running pass) is kept, the newest replacing any
// older one, and installed as soon as the running update ends, so the screen
// always ends on the newest tree. Errors of the installation propagate; the
// busy state is left however it ends.
void update_layout(notus_layout& layout, const box_variant& root, const scale_function& scale);

// True while a layout is being built or a tree installed.
bool layout_busy();
// Drops a tree kept for a layout that goes away.
void forget_pending_update_(const notus_layout* layout);

void set_mouse_observer(notus_layout& layout, std::function<void(const mouse_event&)> observer);
// Escape pressed in a window of the layout calls the observer.
void set_escape_observer(notus_layout& layout, std::function<void()> observer);
void set_layout_style_sheet(notus_layout& layout, const std::string& style_sheet);

// The current composed bitmap of the box with exactly this id as an image;
// empty when the box has none.
std::shared_ptr<image> element_image(notus_layout& layout, const std::string& id);

// Where a failing pass step is reported (caption, text): the fatal-error
// message of the program unless another reporter is installed (tests).
using fatal_error_reporter =
    std::function<void(const std::string& caption, const std::string& text)>;
void set_fatal_error_reporter(fatal_error_reporter reporter);
void report_fatal_error_(const std::string& caption, const std::string& text);

} // namespace pui
