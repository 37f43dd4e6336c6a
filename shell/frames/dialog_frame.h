// A frame whose element holds an HTML form.
//
// The creator gives the dialog the values of the form's fields; the dialog
// fills the "[bc:" markers of the `source` of its "html" box with them,
// escaped, and shows the form. Every submission reaches the creator's
// result callback as the map of the submitted fields, in a later turn of
// the dialog's queue. The dialog never closes itself: the creator removes it
// when it has what it needs.
#pragma once

#include "shell/frames/active_frame.h"

#include <functional>
#include <map>
#include <string>

namespace vqm::frame {

struct dialog : active {
    using fields = std::map<std::string, std::string>;
    using result_callback = std::function<void(const fields&)>;

    // From the definition `definition`, placed under the `content` of
    // `owner`. Markers whose keys `values` lacks stay for the string table.
    // Without an "html" box holding a `source` the dialog never reports.
    dialog(bat::update_callback updater, tb::aqueue& parent, close_callback close,
           const std::string& name, const std::string& definition, const fields& values,
           result_callback result, jj::xml::layout_pointer model, jj::xml::layout_pointer owner);
    ~dialog() override;

    // The "html" box's navigate callback: posts the submitted fields to
    // `on_result`. The URL is not used.
    void on_navigate(const std::string& url, const fields& posted);

    result_callback on_result;
};

} // namespace vqm::frame
