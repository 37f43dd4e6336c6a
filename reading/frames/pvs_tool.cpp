/*
 * Measures how much screen area a character of text takes at a font zoom, sharing one hidden box
 * among the waiting frames. wait puts the box into the layout and queues the frame; aim sets the
 * box to the first waiter's zoom and installs a relay for its report; on_extent serves the waiters
 * of that zoom, then aims again or removes the box. The process-wide list owns the tools, while a
 * tool holds its box and content weakly, so it does not keep layout nodes alive.
 */
#include "reading/frames/pvs_tool.h"

#include "core/log/log.h"
#include "core/xml/namespaces.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/node_edit.h"
#include "windowing/uiproxy/uiproxy.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <utility>

namespace vqm::frame {

namespace {

// The boxes being measured, one tool each. Only the controller's thread
// reaches the list; a tool whose box has gone is dropped at the next look.
std::vector<std::shared_ptr<pvs_tool>>& tools_() {
    static auto* tools = new std::vector<std::shared_ptr<pvs_tool>>; // to the end of the process
    return *tools;
}

void forget_gone_() {
    auto& tools = tools_();
    tools.erase(std::remove_if(tools.begin(), tools.end(),
                               [](const std::shared_ptr<pvs_tool>& t) { return t->box.expired(); }),
                tools.end());
}

// The sample: a body without margins holding one paragraph of prose, 55
// bytes of markup before the paragraph's 1108 characters and 11 after.
const char* const sample_head = "<body style=\"font-size:1em;padding:0px;margin:0px;\"><p>";
// The three parts add up to sample_length: 55 + 1108 + 11 = 1174. An edit that changes the length
// must change that constant too, or page_view_size divides by the wrong number.
const char* const sample_text =
    "The harbour was quiet on the morning the old ferry made its last crossing. Fishermen "
    "stood along the wall with their hands in their pockets, watching the grey boat push "
    "out past the lighthouse and turn slowly into the wind. Nobody said very much. A few "
    "gulls followed the wake, crying over the water as they had done every morning for "
    "forty years, and a boy on the pier waved until the boat was only a dark shape "
    "against the islands. On board, the captain kept to his wheelhouse and the engineer "
    "to his engine, and the handful of passengers sat on the wooden benches with their "
    "collars turned up against the spray. Some of them had made the journey every week of "
    "their lives; others had come only to say that they had been there at the end. When "
    "the boat reached the far side, the captain blew the horn three times, long and low, "
    "and the sound rolled back across the bay to the town, where people stopped in the "
    "street to listen. Then the ropes were made fast, the gangway was lowered, and the "
    "passengers stepped ashore one by one, each turning at the top of the slipway for a "
    "last look at the old grey boat.";
const char* const sample_tail = "</p></body>";

} // namespace

const std::string& pvs_tool::sample_page() {
    static const std::string page = std::string(sample_head) + sample_text + sample_tail;
    return page;
}

// wait and leave find the box again by the id written here. The sample page is not part of this
// text; wait puts it on the parsed node.
std::string pvs_tool::description() {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        << "<box xmlns=\"" << bcf_namespace << "\" type=\"web\" id=\"" << box_id << "\">"
        << "<crop>no</crop><visible>no</visible><force_window>no</force_window>"
        << "<mouse>disable</mouse><trap_mouse>no</trap_mouse><corners>"
        << "<point name=\"bottom-left\"><x ref=\"parent\">" << 0 << "</x><y ref=\"parent\">" << 0
        << "</y></point><point name=\"top-right\"><x ref=\"parent\" units=\"px\">" << 300
        << "</x><y ref=\"parent\" units=\"px\">" << 50 << "</y></point></corners></box>";
    return out.str();
}

// For 360 x 330 the area is 118800; divided by 1174 that is about 101.2, so the result is 102. The
// sides are multiplied in 64 bits so that a large extent does not overflow 32. A zero or negative
// product gives 0, which on_extent treats as no measurement.
std::int32_t pvs_tool::page_view_size(const pui::extent_info& extent) {
    const float area = static_cast<float>(static_cast<std::int64_t>(extent.content_width) *
                                          static_cast<std::int64_t>(extent.content_height));
    if (!(area > 0.f))
        return 0;
    const float per_byte = area / static_cast<float>(sample_length);
    return static_cast<std::int32_t>(std::ceil(per_byte));
}

jj::xml::layout_pointer pvs_tool::measuring_place(const jj::xml::layout_pointer& model) {
    const auto main = bat::bc::find_element(model, bat::bc::bcf_name("box"), "id", "main");
    return main ? main->find_child(bat::bc::bcf_name("content")) : nullptr;
}

std::shared_ptr<pvs_tool> pvs_tool::find(const jj::xml::layout_pointer& box) {
    // Dropping expired tools first also means that a null `box` matches nothing: an expired weak
    // pointer would lock to null and compare equal to it.
    forget_gone_();
    for (const auto& tool : tools_())
        if (tool->box.lock() == box)
            return tool;
    return nullptr;
}

void pvs_tool::wait(const jj::xml::layout_pointer& content, waiter w, tb::aqueue& sorting) {
    if (!content)
        return;
    jj::xml::layout_pointer box = bat::bc::find_box(content, box_id);
    if (!box) {
        std::istringstream in(description());
        box = jj::xml::parse_layout(in, "vqm");
        if (!box)
            return;
        box->tag.state = bat::node_state::ready;
        box->tag.html = sample_page();
        append_child_node(box, content);
    }
    std::shared_ptr<pvs_tool> tool = find(box);
    if (!tool) {
        tool = std::make_shared<pvs_tool>();
        tool->box = box;
        tool->content = content;
        tool->sorting = sorting.get_reference();
        tools_().push_back(tool);
    }
    // A frame asking again for the same zoom keeps its place in the queue and gets the new
    // handlers; the same frame at another zoom becomes a second entry.
    auto same = std::find_if(tool->waiters.begin(), tool->waiters.end(), [&w](const waiter& x) {
        return x.frame == w.frame && x.zoom == w.zoom;
    });
    if (same != tool->waiters.end())
        *same = std::move(w);
    else
        tool->waiters.push_back(std::move(w));
    tool->aim();
}

void pvs_tool::leave(const jj::xml::layout_pointer& content, const std::string& frame) {
    const auto box = content ? bat::bc::find_box(content, box_id) : nullptr;
    const std::shared_ptr<pvs_tool> tool = box ? find(box) : nullptr;
    if (!tool) {
        // A box nobody measures with: it only goes.
        if (box) {
            clear_node_callbacks(box->tag);
            remove_child_node(box, content);
        }
        return;
    }
    auto& w = tool->waiters;
    w.erase(
        std::remove_if(w.begin(), w.end(), [&frame](const waiter& x) { return x.frame == frame; }),
        w.end());
    if (w.empty()) {
        tool->remove();
        return;
    }
    // aim returns true here when the leaving frame stood first and the next waiter wants another
    // zoom. The box then needs a new composition to render at it.
    if (tool->aim())
        w.front().redraw();
}

void pvs_tool::on_extent(const pui::extent_info& extent, std::int32_t measured) {
    const std::int32_t size = page_view_size(extent);
    if (size <= 0) {
        log_line line(product_prefix);
        line << "vqm::frame::pvs_tool::on_extent"
             << ": no page-view size from w=" << extent.content_width
             << " h=" << extent.content_height << " zoom=" << measured;
        line.flush_error();
        return;
    }
    std::vector<waiter> served;
    // With waiters at 100, 120, 100 and a report at 100, the 120 entry stays and both 100 entries
    // are served in their order. The stable partition keeps the rest oldest first, which aim
    // relies on.
    auto rest = std::stable_partition(waiters.begin(), waiters.end(),
                                      [measured](const waiter& x) { return x.zoom != measured; });
    std::move(rest, waiters.end(), std::back_inserter(served));
    waiters.erase(rest, waiters.end());
    for (const waiter& x : served)
        x.on_extent(extent);
    if (waiters.empty()) {
        remove();
        return;
    }
    if (aim())
        waiters.front().redraw();
}

bool pvs_tool::aim() {
    const auto node = box.lock();
    if (!node || waiters.empty())
        return false;
    const std::int32_t wanted = waiters.front().zoom;
    if (wanted == zoom)
        return false;
    // Remembered in percent for the comparison above, while the node takes a factor: 120 becomes
    // 1.2.
    zoom = wanted;
    node->tag.zoom = static_cast<float>(wanted) / 100.f;
    // The report names the zoom it was made at: a report of an earlier
    // zoom still on its way is not taken for this one.
    const std::weak_ptr<pvs_tool> self = shared_from_this();
    // A new aim replaces the relay of the one before. The lambda holds the tool weakly, so it does
    // not keep it alive, and a report that arrives after the tool is gone is dropped.
    std::get<bat::node_state::extent_slot>(node->tag.callbacks) =
        bat::uiproxy::relay_extent_info(sorting, [self, wanted](const pui::extent_info& e) {
            if (const auto tool = self.lock())
                tool->on_extent(e, wanted);
        });
    return true;
}

void pvs_tool::remove() {
    // The list entry erased below may be the last other owner. Without `keep` the tool could be
    // destroyed there, before box.reset() touches it; `keep` is also the value the erase looks
    // for.
    const std::shared_ptr<pvs_tool> keep = shared_from_this();
    if (const auto node = box.lock()) {
        clear_node_callbacks(node->tag);
        remove_child_node(node, content.lock());
    }
    waiters.clear();
    auto& tools = tools_();
    tools.erase(std::remove(tools.begin(), tools.end(), keep), tools.end());
    // With the box reset, a later aim on a tool still held elsewhere returns false.
    box.reset();
}

} // namespace vqm::frame
