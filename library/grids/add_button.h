// The add button of a library grid: the skin's "_library_add_button" copied
// into the `content` of the "footer" of the grid's browser pane.
#pragma once

#include "layout/controls/button.h"

#include <functional>
#include <memory>

namespace vqm::frame {

// The button under `pane`, made from the definition in `model`, calling
// `click` on the grid's `queue`; null when the pane has no footer content or
// the skin no such button.
std::unique_ptr<bat::bc::button> make_add_button(tb::aqueue& queue, bat::update_callback on_update,
                                                 const jj::xml::layout_pointer& model,
                                                 const jj::xml::layout_pointer& pane,
                                                 std::function<void()> click);

} // namespace vqm::frame
