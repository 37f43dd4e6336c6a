#include "shell/frames/frame_contract.h"

#include "core/xml/dom_search.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"
#include "layout/bcf/layout_readers.h"
#include "layout/controls/control_contract.h"
#include "layout/walker/layout_walker.h"

#include <set>
#include <sstream>

namespace vqm::frame {

namespace {

using bat::bc::bcf_name;
using jj::xml::layout_pointer;

std::string id_of_(const layout_pointer& node) {
    return bat::bc::get_attribute_or(node, "id", "");
}

void check_title_(const layout_pointer& definition, std::vector<std::string>& out) {
    const auto title = bat::bc::find_box(definition, "frame_title");
    if (!title)
        return;
    const auto page = bat::bc::find_box(title, "html");
    if (!page) {
        out.push_back("frame_title without its html box");
        return;
    }
    if (bat::bc::get_attribute_or(page, "type", "") != "web")
        out.push_back("frame_title/html is not a web box");
    const auto source = page->find_child(bcf_name("source"));
    if (!source || source->text().find("[bc:title]") == std::string::npos)
        out.push_back("frame_title/html has no source showing [bc:title]");
}

void check_alpha_(const layout_pointer& definition, std::vector<std::string>& out) {
    const auto alpha = definition->find_child(bcf_name("alpha"));
    if (!alpha)
        return;
    std::istringstream in(alpha->text());
    float value = -1.f;
    if (!(in >> value) || value < 0.f || value > 1.f)
        out.push_back("alpha is not a number from 0 to 1: " + alpha->text());
}

void check_corners_(const layout_pointer& definition, std::vector<std::string>& out) {
    const auto corners = definition->find_child(bcf_name("corners"));
    if (!corners)
        return;
    for (const auto& point : corners->select_children(bcf_name("point"))) {
        const std::string name = bat::bc::get_attribute_or(point, "name", "");
        if (name != "bottom-left" && name != "top-right") {
            out.push_back("corner point named \"" + name + "\"");
            continue;
        }
        for (const char* axis : {"x", "y"}) {
            const auto coord = point->find_child(bcf_name(axis));
            if (!coord) {
                out.push_back(name + " without " + axis);
                continue;
            }
            const auto* units = bat::bc::get_attribute(coord, "units");
            if (units && units->value != "px" && units->value != "abs" && units->value != "frac")
                out.push_back(name + " " + axis + " in units \"" + units->value + "\"");
        }
    }
}

void check_definition_(const layout_pointer& definition, std::vector<std::string>& out) {
    if (const auto close = bat::bc::find_box(definition, "close_button"))
        for (const auto& gap : bat::bc::missing_ids(*bat::bc::find_contract("button"), close))
            out.push_back("close_button without " + gap.path);
    check_title_(definition, out);
    check_alpha_(definition, out);
    check_corners_(definition, out);
}

void check_selectors_(const layout_pointer& box, std::vector<std::string>& out) {
    const auto selectors = box->find_child(bcf_name("selectors"));
    if (!selectors)
        return;
    std::set<std::string> children;
    if (const auto content = box->find_child(bcf_name("content")))
        for (const auto& child : content->children)
            children.insert(id_of_(child.second));
    for (const auto& selector : selectors->select_children(bcf_name("selector"))) {
        const auto* name = bat::bc::get_attribute(selector, "name");
        if (!name) {
            out.push_back("a selector without name");
            continue;
        }
        for (const std::string& id : bc::split_selector(selector->text()))
            if (!children.count(id))
                out.push_back("selector " + name->value + " lists " + id +
                              ", which is no content child");
    }
}

void check_below_(const layout_pointer& node, const std::string& path,
                  std::vector<frame_gap>& out) {
    for (const auto& child : node->children) {
        const auto& element = child.second;
        if (!element->is_element())
            continue;
        std::string inner = path;
        if (element->name() == bcf_name("box")) {
            const std::string id = id_of_(element);
            inner = path.empty() ? id : path + "/" + id;
            std::vector<std::string> problems;
            if (id.size() > 1 && id[0] == '_')
                check_definition_(element, problems);
            check_selectors_(element, problems);
            for (auto& problem : problems)
                out.push_back({inner, std::move(problem)});
        }
        check_below_(element, inner, out);
    }
}

} // namespace

std::vector<frame_gap> check_frame_contract(const jj::xml::layout_pointer& document) {
    std::vector<frame_gap> out;
    if (document)
        check_below_(document, "", out);
    return out;
}

} // namespace vqm::frame
