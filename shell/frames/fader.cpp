#include "shell/frames/fader.h"

#include "layout/bcf/bcf_names.h"
#include "layout/bcf/node_edit.h"
#include "layout/bcf/number_text.h"
#include "shell/frames/active_frame.h"

#include <utility>

namespace vqm::frame {

fader::fader(active& frame, std::function<void()> done, int duration_ms, int step_length,
             float start, float default_end)
    : queue("fader", frame.queue), owner(&frame), on_done(std::move(done)), step_ms(step_length) {
    const auto element = owner->get_box();
    alpha = element ? element->find_child(bat::bc::bcf_name("alpha")) : nullptr;
    if (alpha) {
        target = string_to_float(alpha->text());
    } else {
        target = default_end;
        alpha = std::make_shared<jj::xml::layout_node>(
            jj::xml::event(jj::xml::event::start_element{bat::bc::bcf_name("alpha"), {}}), nullptr);
        append_child_node(alpha, element);
    }
    increment = (target - start) / (static_cast<float>(duration_ms) / static_cast<float>(step_ms));
    step(start);
}

fader::~fader() {
    alpha.reset();
    on_done = nullptr;
}

void fader::step(float previous) {
    const float value = previous + increment;
    const bool done = increment < 0 ? value <= target : value >= target;
    if (done) {
        if (on_done)
            queue.post(on_done);
        return;
    }
    set_node_text(alpha, float_to_string(value));
    owner->refresh(false);
    queue.post_delayed(tb::aqueue::delayed_call{step_ms, [this, value] { step(value); }, steps});
}

} // namespace vqm::frame
