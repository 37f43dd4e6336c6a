// Mouse and keyboard in interactive pages: links, selection by dragging,
// focus, form controls and form submission.
#include "platform/html/common/url_util.h"
#include "platform/html/document/document_impl.h"
#include "platform/html/forms/form_control.h"
#include "platform/win/window_api.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace platform::html {
namespace {

// Sorts a tag and its type attribute into a kind. `is_control` is an output: it comes back false
// for an image input alone, which make_control then declines to build.
form_control::kind_t control_kind_(const std::string& tag, const litehtml::string_map& attrs,
                                   bool& is_control) {
    is_control = true;
    if (tag == "textarea")
        return form_control::textarea;
    if (tag == "select")
        return form_control::select;
    if (tag == "button") {
        auto t = attrs.find("type");
        std::string type = t == attrs.end() ? "submit" : lower_case(t->second);
        // A button with no type, or with one not named here, is a submit button, whereas an input
        // without a type is a text field.
        return type == "button"  ? form_control::button
               : type == "reset" ? form_control::reset
                                 : form_control::submit;
    }
    auto t = attrs.find("type");
    std::string type = t == attrs.end() ? "text" : lower_case(t->second);
    if (type == "password")
        return form_control::password;
    if (type == "checkbox")
        return form_control::checkbox;
    if (type == "radio")
        return form_control::radio;
    if (type == "submit")
        return form_control::submit;
    if (type == "reset")
        return form_control::reset;
    if (type == "button")
        return form_control::button;
    if (type == "hidden")
        return form_control::hidden;
    if (type == "image") {
        is_control = false; // an image button stays an image
        return form_control::image;
    }
    // Types not matched above, such as "email" or "number", are edited as plain text.
    return form_control::text;
}

// Virtual-key codes used here.
constexpr int vk_back = 0x08, vk_tab = 0x09, vk_return = 0x0D, vk_space = 0x20, vk_prior = 0x21,
              vk_next = 0x22, vk_end = 0x23, vk_home = 0x24, vk_left = 0x25, vk_up = 0x26,
              vk_right = 0x27, vk_down = 0x28, vk_delete = 0x2E;

} // namespace

// Builds the form control for a tag and records it in `controls`. Null means that the tag is no
// control or is an image input.
std::shared_ptr<litehtml::element>
document_impl::make_control(const char* tag_name, const litehtml::string_map& attrs,
                            const std::shared_ptr<litehtml::document>& d) {
    std::string tag = lower_case(tag_name ? tag_name : "");
    if (tag != "input" && tag != "textarea" && tag != "select" && tag != "button")
        return nullptr;
    bool is_control = false;
    form_control::kind_t kind = control_kind_(tag, attrs, is_control);
    if (!is_control)
        return nullptr;
    // The last argument is the place the control is about to take in `controls`, so nothing may be
    // added to the list between here and the push_back below.
    auto control =
        std::make_shared<form_control>(d, &container, kind, static_cast<int>(controls.size()));
    control->set_tagName(tag.c_str());
    for (auto& [k, v] : attrs)
        control->set_attr(k.c_str(), v.c_str());
    // A value attribute wins even when it is empty. The standard captions are given to input tags
    // only; a button tag without the attribute keeps an empty value.
    auto value = attrs.find("value");
    if (value != attrs.end())
        control->value = value->second;
    else if (kind == form_control::submit && tag == "input")
        control->value = "Submit Query";
    else if (kind == form_control::reset && tag == "input")
        control->value = "Reset";
    // The caret is a byte offset into the UTF-8 value, not a count of characters; it starts behind
    // the last byte.
    control->caret = control->value.size();
    control->checked = attrs.count("checked") != 0;
    controls.push_back(control);
    return control;
}

// Gives null for a null element as well as for one that is no control, so hit test results and an
// empty focus can be passed straight in.
form_control* document_impl::control_of(const std::shared_ptr<litehtml::element>& el) const {
    return dynamic_cast<form_control*>(el.get());
}

// True means that the host has dealt with the navigation and the caller must stop. A page without
// an owner, such as one being made on a worker thread, has nobody to ask and gives false.
bool document_impl::raise_before_navigate(const std::string& url, const std::string& post) {
    if (owner && owner->on_before_navigate)
        return owner->on_before_navigate(url, post);
    return false;
}

// The host is asked first, with the resolved URL, even when the link only points inside this page.
void document_impl::follow_link(const std::shared_ptr<litehtml::element>& link) {
    std::string href = href_of(link);
    std::string url = resolve_url(container.base_url, href);
    if (raise_before_navigate(url, ""))
        return; // the host took it
    // A fragment link never reloads the page: it scrolls to the element with that id, or does
    // nothing when there is none.
    if (!href.empty() && href[0] == '#') {
        std::string id = href.substr(1);
        element target = owner->get_element_by_id(id);
        if (target) {
            ensure_layout();
            scroll_y = target.offset_top();
            clamp_scroll();
            invalidate();
        }
        return;
    }
    navigate(url, nullptr, true);
}

// Gathers the form's fields as name=value pairs joined by "&", then navigates by POST or GET.
// `submitter` is the button that sent the form and may be null, in which case no button is
// included; without a form nothing is sent.
void document_impl::submit(form_control* submitter,
                           const std::shared_ptr<litehtml::element>& form) {
    if (!form)
        return;
    std::string body;
    auto add = [&](const std::string& name, const std::string& value) {
        if (!body.empty())
            body += '&';
        body += form_urlencode(name) + "=" + form_urlencode(value);
    };
    // the form's controls in document order
    std::function<void(const litehtml::element::ptr&)> walk =
        [&](const litehtml::element::ptr& el) {
            // A control ends the walk down its branch whether or not it is sent, so elements
            // nested in it add nothing. Nameless and disabled controls are left out.
            if (auto* c = control_of(el)) {
                std::string name = c->name();
                if (name.empty() || c->disabled())
                    return;
                switch (c->kind) {
                case form_control::checkbox:
                case form_control::radio:
                    if (c->checked)
                        add(name, c->submit_value());
                    break;
                case form_control::submit:
                    // A form may have several submit buttons; only the one used is sent, which
                    // lets the receiver tell them apart.
                    if (c == submitter)
                        add(name, c->value);
                    break;
                case form_control::reset:
                case form_control::button:
                case form_control::image:
                    break;
                case form_control::select:
                    // A negative index means that no option is chosen, so the name is left out
                    // altogether.
                    if (c->selected >= 0)
                        add(name, c->submit_value());
                    break;
                default:
                    add(name, c->submit_value());
                }
                return;
            }
            for (size_t i = 0; i < el->get_children_count(); ++i)
                walk(el->get_child(static_cast<int>(i)));
        };
    walk(form);
    const char* action_attr = form->get_attr("action");
    // A missing or empty action sends the form to the page's own address.
    std::string action =
        action_attr && *action_attr ? resolve_url(container.base_url, action_attr) : location;
    const char* method_attr = form->get_attr("method");
    bool post = method_attr && lower_case(method_attr) == "post";
    if (post) {
        if (raise_before_navigate(action, body))
            return;
        navigate(action, &body, true);
    } else {
        // The fields replace any query and fragment of the action: "/find?x=1#top" with the body
        // "q=a" becomes "/find?q=a". A POST keeps the action as it is and carries the fields apart
        // from it.
        auto q = action.find_first_of("?#");
        std::string url = (q == std::string::npos ? action : action.substr(0, q)) + "?" + body;
        if (raise_before_navigate(url, ""))
            return;
        navigate(url, nullptr, true);
    }
}

namespace {

// The characters (code points) of UTF-8 text.
long chars_(const std::string& text) {
    return g_utf8_strlen(text.data(), static_cast<gssize>(text.size()));
}

// The characters a text field takes in place of its selection before its
// maxlength is reached (many without one).
long room_(form_control& field) {
    const char* maxlength = field.get_attr("maxlength");
    if (!maxlength)
        return std::numeric_limits<long>::max();
    // The selected characters count as free, since the new text replaces them: a maxlength of 10
    // with 8 characters, 3 of them selected, leaves 10 - 8 + 3 = 5. The result is negative when
    // the value is already too long, so callers must allow for that.
    return atoi(maxlength) - chars_(field.value) + chars_(field.selected_text());
}

// The bytes of the first `count` characters of UTF-8 text (none when
// `count` is not positive).
std::size_t utf8_prefix_bytes_(const std::string& text, long count) {
    std::size_t end = 0;
    // Steps by whole characters so that a cut never splits one: for "é!" a count of 1 gives 2
    // bytes. The min keeps the end inside the text when its last sequence is cut short.
    for (long n = 0; n < count && end < text.size(); ++n)
        end = std::min(text.size(),
                       static_cast<std::size_t>(g_utf8_next_char(text.data() + end) - text.data()));
    return end;
}

// Finds the nearest form around an element, starting at its parent. Controls outside a form all
// get null and so compare as belonging together, which matters for radio groups.
std::shared_ptr<litehtml::element> form_of_(const std::shared_ptr<litehtml::element>& el) {
    for (auto p = el ? el->parent() : nullptr; p; p = p->parent())
        if (p->get_tagName() && strcasecmp(p->get_tagName(), "form") == 0)
            return p;
    return nullptr;
}

} // namespace

// ---- document: input -----------------------------------------------------------

text_range document::range_from_point(int x, int y) const {
    text_range r = body_range();
    r.move_to_point(x, y);
    return r;
}

void document::mouse_move(int x, int y, bool left_down) {
    auto& d = *impl_;
    d.ensure_text_model();
    if (!d.doc)
        return;
    // Turns view pixels into page pixels by undoing the zoom and then adding the scroll: x 300 at
    // zoom 150 with scroll_x 20 gives 300 * 100 / 150 + 20 = 220. The other mouse handlers do the
    // same.
    int cx = x * 100 / d.shown_zoom() + d.scroll_x, cy = y * 100 / d.shown_zoom() + d.scroll_y;
    if (d.selecting && left_down) {
        text_position p = d.position_at(cx, cy);
        text_position a = d.sel_start_anchor_;
        // The anchor stays where the press was while the pointer moves, so the two ends are
        // ordered anew each time and dragging backwards works. Coming back to the anchor leaves no
        // selection.
        d.sel_start = std::min(a, p);
        d.sel_end = std::max(a, p);
        d.has_selection = !(d.sel_start == d.sel_end);
        d.invalidate();
    }
    auto el = d.hit_test(cx, cy);
    cursor_kind kind = cursor_kind::arrow;
    if (d.link_at(el)) {
        kind = cursor_kind::hand;
    } else if (auto* c = d.control_of(el)) {
        kind = c->is_text_field() ? cursor_kind::text : cursor_kind::arrow;
    } else {
        for (const auto& r : d.runs) {
            const litehtml::position& p = r.box;
            // Right and bottom edges are outside the box, so a point on the border of two
            // adjoining runs belongs to one of them.
            if (cx >= p.left() && cx < p.right() && cy >= p.top() && cy < p.bottom()) {
                kind = cursor_kind::text;
                break;
            }
        }
    }
    // The host hears of the cursor only when its kind changes, not on each move.
    if (kind != d.cursor) {
        d.cursor = kind;
        if (on_cursor)
            on_cursor(kind);
    }
}

// Records what was pressed and moves the focus; clicks on links and controls take effect in
// mouse_up. Only button 0 is handled.
void document::mouse_down(int x, int y, int button) {
    auto& d = *impl_;
    d.ensure_text_model();
    if (!d.doc || button != 0)
        return;
    d.focused = true;
    int cx = x * 100 / d.shown_zoom() + d.scroll_x, cy = y * 100 / d.shown_zoom() + d.scroll_y;
    d.left_down = true;
    d.down_x = cx;
    d.down_y = cy;
    auto el = d.hit_test(cx, cy);
    d.pressed = nullptr;
    auto* control = d.control_of(el);
    // focus follows the press
    for (auto& c : d.controls)
        c->focused = false;
    d.focus = nullptr;
    // A disabled control takes neither focus nor press; the press goes on as if it had hit the
    // page itself.
    if (control && !control->disabled()) {
        d.pressed = el;
        d.focus = el; // every control takes the focus; text fields also get the caret
        control->focused = true;
        if (control->is_text_field()) {
            litehtml::position box = el->get_placement();
            // The control expects a point relative to its own box, hence the subtraction. Dropping
            // the anchor afterwards ends any selection the field had.
            control->caret = control->caret_from_point(cx - box.x, cy - box.y);
            control->anchor = form_control::no_anchor;
        } else if (control->is_button()) {
            control->pressed = true;
        }
        d.has_selection = false;
        d.invalidate();
        return;
    }
    // Remembering the link and leaving early means that a drag begun on a link does not select
    // text.
    if (auto link = d.link_at(el)) {
        d.pressed = link;
        return;
    }
    // start a text selection
    d.has_selection = false;
    if (!d.runs.empty()) {
        d.sel_start_anchor_ = d.position_at(cx, cy);
        // Both ends start at the same position, an empty selection, until mouse_move draws them
        // apart. A page without text runs has no position to start from.
        d.sel_start = d.sel_end = d.sel_start_anchor_;
        d.selecting = true;
    }
    d.invalidate();
}

void document::mouse_up(int x, int y, int button) {
    auto& d = *impl_;
    if (!d.doc || button != 0)
        return;
    d.ensure_text_model();
    int cx = x * 100 / d.shown_zoom() + d.scroll_x, cy = y * 100 / d.shown_zoom() + d.scroll_y;
    d.left_down = false;
    d.selecting = false;
    // The pressed element is copied and the member cleared first, so the press is finished on
    // every path below, including those that navigate away.
    auto pressed = d.pressed;
    d.pressed = nullptr;
    if (!pressed)
        return;
    auto el = d.hit_test(cx, cy);
    if (auto* control = d.control_of(pressed)) {
        control->pressed = false;
        // Releasing outside the pressed control abandons the click; its pressed look has been
        // taken off already.
        if (el != pressed) {
            d.invalidate();
            return;
        }
        switch (control->kind) {
        case form_control::checkbox:
            control->checked = !control->checked;
            break;
        case form_control::radio: {
            auto form = form_of_(pressed);
            // The group is the radios with the same name in the same form. The whole group is
            // cleared, this one included, before this one is set, which leaves exactly one
            // checked.
            for (auto& c : d.controls)
                if (c->kind == form_control::radio && c->name() == control->name() &&
                    form_of_(c) == form)
                    c->checked = false;
            control->checked = true;
            break;
        }
        case form_control::select:
            // There is no drop-down list: each click takes the next option and wraps round, so
            // three options go 0, 1, 2, 0. The test for options also avoids a remainder by zero.
            if (!control->options.empty())
                control->selected =
                    (control->selected + 1) % static_cast<int>(control->options.size());
            break;
        case form_control::submit:
            // The redraw is asked for before submit, because submitting may navigate; nothing of
            // the page is touched after it.
            d.invalidate();
            d.submit(control, form_of_(pressed));
            return;
        case form_control::reset: {
            auto form = form_of_(pressed);
            for (auto& c : d.controls)
                if (form_of_(c) == form) {
                    const char* v = c->get_attr("value");
                    if (c->is_text_field())
                        c->value = v ? v : "", c->caret = c->value.size();
                    // Clicking changes the `checked` field only, so the attribute still tells the
                    // state the markup asked for.
                    if (c->kind == form_control::checkbox || c->kind == form_control::radio)
                        c->checked = c->get_attr("checked") != nullptr;
                }
            break;
        }
        default:
            break;
        }
        d.invalidate();
        return;
    }
    // The release must be on the same link and less than 4 page pixels from the press in each
    // direction: a slip of 3 still follows the link, one of 4 does not.
    if (d.link_at(el) == pressed && std::abs(cx - d.down_x) < 4 && std::abs(cy - d.down_y) < 4)
        d.follow_link(pressed);
}

void document::mouse_double_click(int x, int y, int button) {
    auto& d = *impl_;
    if (!d.doc || button != 0)
        return;
    d.ensure_text_model();
    int cx = x * 100 / d.shown_zoom() + d.scroll_x, cy = y * 100 / d.shown_zoom() + d.scroll_y;
    auto el = d.hit_test(cx, cy);
    if (d.link_at(el) || d.control_of(el))
        return;
    text_range r = body_range();
    // The range is collapsed to the clicked position first, so that it grows to the word around
    // that point instead of starting from the whole body.
    r.start = r.end = d.position_at(cx, cy);
    if (r.expand_to_word())
        (void)r.select(); // a range of the page just read: it selects
}

void document::mouse_wheel(int delta) {
    // One notch is a delta of 120 and a line is 19 pixels, so a notch up gives -120 * 3 * 19 / 120
    // = -57. Multiplying first lets the smaller steps of fine wheels count: a delta of 30 moves 14
    // pixels.
    scroll_by(0, -delta * 3 * 19 / 120); // three lines per notch
    impl_->invalidate();
}

void document::set_focus(bool focused) {
    impl_->focused = focused;
    impl_->invalidate();
}

bool document::has_focus() const {
    return impl_->focused;
}
element document::focused_element() const {
    return impl_->wrap(impl_->focus);
}

// Gives the caret in view pixels, or an empty rect when the document is not focused or its focus
// is not a text field.
rect document::caret() const {
    auto& d = *impl_;
    auto* c = d.control_of(d.focus);
    if (!c || !c->is_text_field() || !d.focused)
        return {};
    d.ensure_text_model();
    litehtml::position box = d.focus->get_placement();
    // This comes before caret_place so that the place is read after the field has followed its
    // caret.
    c->follow_caret();
    const litehtml::position at = c->caret_place();
    int h = at.height;
    int x = box.x + at.x - d.scroll_x, y = box.y + at.y - d.scroll_y;
    // The reverse of the mouse handlers: the scroll is taken off first and the zoom applied last.
    // The caret is one page pixel wide, so at zoom 200 an x of 10 runs from 20 to 22.
    double z = d.shown_zoom() / 100.0;
    return rect{static_cast<int>(x * z), static_cast<int>(y * z), static_cast<int>((x + 1) * z),
                static_cast<int>((y + h) * z)};
}

std::string document::control_value(const element& control) const {
    auto* c = impl_->control_of(control.el_);
    if (!c)
        return {};
    // Reports the state, "on" or "", and not the value the box would submit.
    if (c->kind == form_control::checkbox || c->kind == form_control::radio)
        return c->checked ? "on" : "";
    return c->kind == form_control::select ? c->submit_value() : c->value;
}

// Tries the key in a fixed order: Control with an editing letter in a text field, then Tab, then
// scrolling when no control has the focus, and last the focused control's own keys.
void document::key_down(int key, bool shift, bool control) {
    auto& d = *impl_;
    if (!d.doc || !d.focused)
        return;
    d.ensure_text_model();
    auto* c = d.control_of(d.focus);
    const bool editing_key = key == 'A' || key == 'C' || key == 'X' || key == 'V';
    if (c && c->is_text_field() && control && editing_key) {
        // The editing keys of a text field: select all, copy, cut, paste.
        // Other keys with Control held move and delete as they do without.
        switch (key) {
        case 'A':
            c->select_all();
            break;
        case 'C':
        case 'X':
            // With nothing selected the clipboard keeps what it had. A password is neither copied
            // nor cut.
            if (!c->has_selection() || c->kind == form_control::password)
                return;
            platform::win::set_clipboard_text(c->selected_text());
            if (key == 'X')
                c->erase_selection();
            break;
        case 'V': {
            std::string text;
            if (!platform::win::get_clipboard_text(&text))
                return;
            // Single-line fields lose the line breaks of pasted text, so "a\nb" arrives as "ab".
            // This is done before measuring, so that removed characters do not use up the room.
            if (c->kind != form_control::textarea)
                text.erase(std::remove_if(text.begin(), text.end(),
                                          [](char ch) { return ch == '\n' || ch == '\r'; }),
                           text.end());
            text.resize(utf8_prefix_bytes_(text, room_(*c)));
            c->insert_text(text);
            break;
        }
        }
        d.invalidate();
        return;
    }
    if (key == vk_tab) {
        // move the focus to the next (or previous) control that takes it
        std::vector<form_control*> order;
        // Tab follows the order in which the controls were made, passing over hidden and disabled
        // ones.
        for (auto& ctl : d.controls)
            if (ctl->kind != form_control::hidden && !ctl->disabled())
                order.push_back(ctl.get());
        if (order.empty())
            return;
        int at = -1;
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i] == c)
                at = static_cast<int>(i);
        int n = static_cast<int>(order.size());
        // Without a current control Tab starts at the first and Shift+Tab at the last. The second
        // remainder puts a negative step right: from 0 of 3 backwards, -1 % 3 is -1, plus 3 is 2,
        // the last control.
        int next = at < 0 ? (shift ? n - 1 : 0) : ((at + (shift ? -1 : 1)) % n + n) % n;
        for (auto& ctl : d.controls)
            ctl->focused = false;
        form_control* target = order[static_cast<size_t>(next)];
        target->focused = true;
        // `order` holds plain pointers, so the owning pointer that `focus` needs is looked up
        // again in `controls`.
        for (auto& ctl : d.controls)
            if (ctl.get() == target)
                d.focus = ctl;
        target->caret = target->value.size();
        target->anchor = form_control::no_anchor;
        d.invalidate();
        return;
    }
    if (!c) {
        // A page step keeps 19 pixels, one line, of the old view in sight: a height of 600 moves
        // 581. A very low view still moves by 1.
        int page = std::max(1, d.view_css_height() - 19);
        switch (key) {
        case vk_up:
            scroll_by(0, -19);
            break;
        case vk_down:
            scroll_by(0, 19);
            break;
        case vk_prior:
            scroll_by(0, -page);
            break;
        case vk_next:
        case vk_space:
            scroll_by(0, page);
            break;
        case vk_home:
            scroll_to(d.scroll_x, 0);
            break;
        case vk_end:
            // The target lies far beyond an ordinary page's end, so this relies on scroll_to to
            // limit it.
            scroll_to(d.scroll_x, 1 << 30);
            break;
        default:
            return;
        }
        d.invalidate();
        return;
    }
    // Both helpers work on byte offsets and move by whole characters: in "aé" the offset before 3
    // is 1, not 2. They stop at the ends of the value, where the GLib calls would step outside it.
    auto prev_char = [&](size_t at) {
        if (at == 0)
            return at;
        const char* base = c->value.c_str();
        return static_cast<size_t>(g_utf8_prev_char(base + at) - base);
    };
    auto next_char = [&](size_t at) {
        if (at >= c->value.size())
            return c->value.size();
        const char* base = c->value.c_str();
        return static_cast<size_t>(g_utf8_next_char(base + at) - base);
    };
    // A move with Shift held selects from where the caret was; any other
    // move drops the selection.
    const auto move_to = [&](size_t at) {
        // The anchor is set only by the first move with Shift; later ones keep it and move the
        // caret alone, so the selection grows or shrinks from one fixed end.
        if (!shift)
            c->anchor = form_control::no_anchor;
        else if (c->anchor == form_control::no_anchor)
            c->anchor = c->caret;
        c->caret = at;
    };
    switch (key) {
    case vk_left:
        move_to(prev_char(c->caret));
        break;
    case vk_right:
        move_to(next_char(c->caret));
        break;
    case vk_home:
        move_to(0);
        break;
    case vk_end:
        move_to(c->value.size());
        break;
    case vk_back:
    case vk_delete:
        // With a selection, Backspace and Delete do the same: the selected text goes and no
        // neighbouring character with it.
        if (c->is_text_field() && c->has_selection()) {
            c->erase_selection();
            break;
        }
        c->anchor = form_control::no_anchor;
        if (key == vk_delete) {
            if (c->is_text_field() && c->caret < c->value.size())
                c->value.erase(c->caret, next_char(c->caret) - c->caret);
            break;
        }
        if (c->is_text_field() && c->caret > 0) {
            // The start of the character is found before erasing, while the caret's offset still
            // fits the value, and then becomes the new caret.
            size_t p = prev_char(c->caret);
            c->value.erase(p, c->caret - p);
            c->caret = p;
        }
        break;
    case vk_up:
    case vk_down:
        if (c->kind == form_control::select && !c->options.empty()) {
            int n = static_cast<int>(c->options.size());
            // Unlike a click, the arrow keys stop at the first and last option instead of
            // wrapping.
            c->selected = std::clamp(c->selected + (key == vk_up ? -1 : 1), 0, n - 1);
        }
        break;
    case vk_return:
        // A text area is not included: its Return arrives as a line break through key_char.
        if (c->kind == form_control::text || c->kind == form_control::password) {
            // implicit submission: the form's first submit button is the submitter
            auto form = form_of_(d.focus);
            if (!form)
                return; // a field outside a form sends nothing
            // Stays null when the form has no submit button; the form is sent all the same,
            // without a button's name.
            form_control* first = nullptr;
            for (auto& ctl : d.controls)
                if (ctl->kind == form_control::submit && form_of_(ctl) == form) {
                    first = ctl.get();
                    break;
                }
            // The field's text is selected as it goes: where the page stays
            // (a dialog that cannot use the entry keeps it for correcting),
            // the next entry is typed over it rather than after it.
            c->select_all();
            d.invalidate();
            d.submit(first, form);
            return;
        }
        if (c->is_button() && c->kind == form_control::submit) {
            d.submit(c, form_of_(d.focus));
            return;
        }
        break;
    default:
        return;
    }
    d.invalidate();
}

void document::key_char(char32_t ch) {
    auto& d = *impl_;
    if (!d.doc || !d.focused)
        return;
    auto* c = d.control_of(d.focus);
    if (!c)
        return;
    if (ch == ' ' && (c->kind == form_control::checkbox || c->kind == form_control::radio)) {
        c->checked = c->kind == form_control::radio ? true : !c->checked;
        d.invalidate();
        return;
    }
    if (!c->is_text_field())
        return;
    // Return may arrive as a carriage return; it is made a line feed before the test below, which
    // lets only a line feed through to a text area.
    if (ch == '\r')
        ch = '\n';
    // Control characters type nothing but a text area's line break; the X
    // desktop gives Delete the character DEL as well as its key.
    const bool control = ch < 0x20 || (ch >= 0x7F && ch < 0xA0);
    if (control && !(ch == '\n' && c->kind == form_control::textarea))
        return;
    char buf[8] = {};
    // The call returns the number of bytes written and adds no terminator, so the string is built
    // from that length.
    int n = g_unichar_to_utf8(static_cast<gunichar>(ch), buf);
    // A full field still takes a character when some of its text is selected, as room_ counts the
    // selection as free.
    if (room_(*c) < 1)
        return;
    c->insert_text(std::string(buf, static_cast<size_t>(n)));
    d.invalidate();
}

} // namespace platform::html
