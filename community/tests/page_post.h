// What the community program tests do to the account's and the fan page's
// web boxes: follow a link or post a form as the page control reports it.
#pragma once

#include "layout/bcf/layout_lookup.h"
#include "shell/frames/active_frame.h"
#include "windowing/boxes/box_events.h"

#include <map>
#include <string>
#include <variant>

namespace community_test {

using fields = std::map<std::string, std::string>;

// A link followed or a form posted in the web box `box_id` of `frame`, as
// the page control reports it; nothing when the frame has no such box.
inline void post(vqm::frame::active& frame, const char* box_id, const std::string& url,
                 const fields& posted) {
    const auto html = bat::bc::find_box(frame.element, box_id);
    if (!html)
        return;
    const auto& navigate = std::get<bat::node_state::navigate_slot>(html->tag.callbacks);
    if (navigate)
        navigate(url, posted);
}

} // namespace community_test
