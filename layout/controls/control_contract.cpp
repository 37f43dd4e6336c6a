/*
 * Lists the boxes that each control looks for below its element and reports those a layout lacks.
 * check_layout_contracts walks the whole document, matches boxes to contracts by id, and collects
 * what missing_ids finds through follow_, along with the path of the box concerned.
 */
#include "layout/controls/control_contract.h"

#include "core/xml/dom_search.h"
#include "layout/bcf/bcf_names.h"
#include "layout/bcf/layout_lookup.h"

namespace bat::bc {

namespace {

// The box that `path` names below `element`; `outer_missing` is set when a
// box on the way (not the last one) is missing.
jj::xml::layout_pointer follow_(const jj::xml::layout_pointer& element, const std::string& path,
                                bool& outer_missing) {
    outer_missing = false;
    jj::xml::layout_pointer at = element;
    std::string::size_type begin = 0;
    for (;;) {
        const auto slash = path.find('/', begin);
        // For the last part slash is npos; the count is then larger than what is left, and substr
        // stops at the end of the path.
        at = find_box(at, path.substr(begin, slash - begin));
        if (slash == std::string::npos || !at) {
            // For "hscroll_bar/hscroll", a missing "hscroll_bar" sets the flag, while a missing
            // "hscroll" inside an existing bar box does not.
            outer_missing = !at && slash != std::string::npos;
            return at;
        }
        begin = slash + 1;
    }
}

std::string id_of_(const jj::xml::layout_node& n) {
    const auto* a = get_attribute(n, "id");
    return a ? a->value : std::string();
}

// The ids that name their control in every layout.
bool bound_by_id_(const std::string& id) {
    // Contracts outside this list, such as "button", are not checked by the document walk; they
    // can still be passed to missing_ids.
    return id == "browser" || id == "hscroll" || id == "vscroll" || id == "slider";
}

void check_below_(const jj::xml::layout_pointer& n, const std::string& path,
                  std::vector<contract_gap>& out) {
    for (const auto& child : n->children) {
        const auto& element = child.second;
        if (!element->is_element())
            continue;
        std::string inner = path;
        if (element->name() == bcf_name("box")) {
            const std::string id = id_of_(*element);
            // Only boxes extend the path; other elements are walked through without leaving a
            // trace in it.
            inner = path.empty() ? id : path + "/" + id;
            const control_contract* contract = bound_by_id_(id) ? find_contract(id) : nullptr;
            if (contract)
                for (const contract_entry& gap : missing_ids(*contract, element))
                    out.push_back({inner, contract->control, gap});
        }
        // The walk goes on below a matched control, so an "hscroll" inside a "browser" is checked
        // against its own contract too.
        check_below_(element, inner, out);
    }
}

} // namespace

const std::vector<control_contract>& control_contracts() {
    // The table is built once and never changes, so pointers returned by find_contract stay valid.
    static const std::vector<control_contract> all = {
        {"browser",
         {{"html", true},
          {"status", false},
          {"status/html", true},
          {"hscroll_bar", false},
          {"hscroll_bar/hscroll", true},
          {"vscroll_bar", false},
          {"vscroll_bar/vscroll", true},
          {"zoom_button", false},
          {"zoom_control", false},
          {"zoom_control/slider", true},
          {"zoom_control/reset_marker", false},
          {"footer", false}}},
        {"hscroll",
         {{"thumb", true}, {"pos", true}, {"thumb_size", false}, {"start", false}, {"end", false}}},
        {"vscroll",
         {{"thumb", true},
          {"pos", true},
          {"thumb_size", false},
          {"bottom", false},
          {"top", false}}},
        {"slider", {{"thumb", true}, {"range", true}, {"pos", true}}},
        {"status", {{"html", true}, {"progress", false}}},
        {"button", {{"up", false}, {"down", false}, {"mouseover", false}}},
        {"labeled_button", {{"button", false}, {"label", false}}},
    };
    return all;
}

const control_contract* find_contract(const std::string& control) {
    for (const control_contract& c : control_contracts())
        if (c.control == control)
            return &c;
    return nullptr;
}

std::vector<contract_entry> missing_ids(const control_contract& contract,
                                        const jj::xml::layout_pointer& element) {
    std::vector<contract_entry> out;
    for (const contract_entry& entry : contract.boxes) {
        bool outer_missing = false;
        // A missing outer box is reported once, by its own entry, and not again for the boxes
        // inside it. Entries are reported whatever their flag, which is copied along for the
        // caller.
        if (!follow_(element, entry.path, outer_missing) && !outer_missing)
            out.push_back(entry);
    }
    return out;
}

std::vector<contract_gap> check_layout_contracts(const jj::xml::layout_pointer& document) {
    std::vector<contract_gap> out;
    // A null document gives no gaps. The walk starts at the children, so the document node itself
    // is not matched.
    if (document)
        check_below_(document, "", out);
    return out;
}

} // namespace bat::bc
