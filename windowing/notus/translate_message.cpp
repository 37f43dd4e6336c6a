// Translation of a window message into a typed event.
#include "windowing/notus/event.h"

#include "platform/win/window_api.h"

namespace notus::impl {
namespace {

namespace w = platform::win;

// Returns false for a message without a rule. The event is then not touched and keeps the
// native_event set by translate_message.
bool mouse_rules(event& e) {
    const auto& m = e.message;
    mouse_event me;
    me.screen = m.posted_at;
    // The coordinates are signed 16-bit values, as they can be negative left of or above the
    // client area: a low word of 0xFFFB is -5.
    me.x = w::get_x_lparam(m.lparam);
    me.y = w::get_y_lparam(m.lparam);
    switch (m.message) {
    case w::wm_mousemove:
        me.action = mouse_action::move;
        // A move concerns no button; left is merely the value filled in.
        me.button = mouse_button::left;
        break;
    case w::wm_lbuttondown:
        me.action = mouse_action::button_down;
        me.button = mouse_button::left;
        break;
    case w::wm_lbuttonup:
        me.action = mouse_action::button_up;
        me.button = mouse_button::left;
        break;
    case w::wm_lbuttondblclk:
        me.action = mouse_action::double_click;
        me.button = mouse_button::left;
        break;
    case w::wm_rbuttondown:
        me.action = mouse_action::button_down;
        me.button = mouse_button::right;
        break;
    case w::wm_rbuttonup:
        me.action = mouse_action::button_up;
        me.button = mouse_button::right;
        break;
    case w::wm_rbuttondblclk:
        me.action = mouse_action::double_click;
        me.button = mouse_button::right;
        break;
    case w::wm_mbuttondown:
        me.action = mouse_action::button_down;
        me.button = mouse_button::middle;
        break;
    case w::wm_mbuttonup:
        me.action = mouse_action::button_up;
        me.button = mouse_button::middle;
        break;
    case w::wm_mbuttondblclk:
        me.action = mouse_action::double_click;
        me.button = mouse_button::middle;
        break;
    case w::wm_mousewheel: {
        me.action = mouse_action::wheel;
        me.button = mouse_button::left;
        // The high word is signed. 0xFF88 becomes -120, a turn towards the user, where an unsigned
        // reading would give 65416.
        me.wheel_delta = static_cast<std::int16_t>(w::hiword(m.wparam));
        // With no window there is nothing to convert against, and x and y stay screen coordinates.
        if (m.window) {
            // The wheel message carries a screen position.
            w::point p{me.x, me.y};
            w::screen_to_client(m.window, &p);
            me.x = p.x;
            me.y = p.y;
        }
        break;
    }
    default:
        return false; // the extra-button messages
    }
    e.kind = me;
    return true;
}

// Gives one state even when several flags are set, so the order of the tests is the priority. An
// item both focused and selected gives 1, and a checked one gives 4 whatever else is set.
int item_state(unsigned s) {
    if (s & w::ods_checked)
        return 4;
    if (s & w::ods_disabled)
        return 8;
    if (s & w::ods_focus)
        return 1;
    if (s & w::ods_selected)
        return 2;
    return 0;
}

// Returns false when the event should stay native. After a true return for wm_paint, painting has
// begun and signal_handle must end it once the subscribers are done.
bool paint_rules(event& e) {
    auto& m = e.message;
    paint_event pe;
    if (m.message == w::wm_paint) {
        w::rect update;
        if (!w::get_update_rect(m.window, &update, false)) {
            // Nothing to paint: validate the window and let the message pass as it is.
            w::paint_struct ps;
            // A local structure is used so that the one in the message stays untouched;
            // signal_handle would otherwise end this painting a second time.
            w::begin_paint(m.window, &ps);
            w::end_paint(m.window, &ps);
            return false;
        }
        // Kept in the message because the device context must remain valid while subscribers draw,
        // and end_paint needs the same structure afterwards.
        w::begin_paint(m.window, &m.paint);
        pe.dc = m.paint.dc;
        pe.update = m.paint.paint;
        w::get_client_rect(m.window, &pe.client);
    } else if (m.message == w::wm_erasebkgnd) {
        // The sender of the message supplies this device context, so there is no begin and end
        // pair here.
        pe.dc = reinterpret_cast<w::hdc>(m.wparam);
        w::get_client_rect(m.window, &pe.client);
        pe.update = pe.client;
        pe.erase = true;
    } else { // WM_DRAWITEM
        auto* di = reinterpret_cast<const w::draw_item*>(m.lparam);
        if (!di)
            return false;
        pe.item_id = di->item_id;
        pe.dc = di->dc;
        // A drawn item has one rectangle, used both as the area to update and as the whole area.
        pe.update = di->item;
        pe.client = di->item;
        pe.item_data = di->item_data;
        pe.item_state = item_state(di->item_state);
    }
    e.kind = std::move(pe);
    return true;
}

} // namespace

// Sets the kind and leaves the decision on the result to signal_handle. It is not free of effects:
// for wm_paint it validates the window or begins painting.
void translate_message(event& e) {
    const auto& m = e.message;
    const unsigned n = m.message;
    // The starting value. Each message or code without a rule below leaves with it, still carrying
    // the raw message.
    e.kind = native_event{m};
    // The range also takes in the wheel and the extra buttons; for the latter mouse_rules declines
    // and the kind stays native.
    if (n >= w::wm_mousemove && n <= w::wm_xbuttondblclk) {
        mouse_rules(e);
        return;
    }
    if (n >= w::wm_keydown && n <= w::wm_keylast) {
        // Characters and system keys fall into the range too but stay native. The first value is 1
        // for down and 0 for up, the second the virtual key code.
        if (n == w::wm_keydown || n == w::wm_keyup)
            e.kind = key_event{n == w::wm_keydown ? 1 : 0, static_cast<unsigned>(m.wparam)};
        return;
    }
    switch (n) {
    case w::wm_size:
    case w::wm_showwindow:
        // The low word comes first, then the high word: an lparam of 0x01900258 gives 600 and 400.
        e.kind = size_event{w::loword(static_cast<std::uintptr_t>(m.lparam)),
                            w::hiword(static_cast<std::uintptr_t>(m.lparam))};
        return;
    case w::wm_paint:
    case w::wm_erasebkgnd:
    case w::wm_drawitem:
        paint_rules(e);
        return;
    case w::wm_syscommand:
        // Compared as a whole: 0xF032 (maximise from a caption double click)
        // is not a maximise command here.
        switch (m.wparam) {
        case w::sc_close:
            e.kind = syscommand_event{syscommand::close};
            break;
        case w::sc_restore:
            e.kind = syscommand_event{syscommand::restore};
            break;
        case w::sc_maximize:
            e.kind = syscommand_event{syscommand::maximize};
            break;
        case w::sc_minimize:
            e.kind = syscommand_event{syscommand::minimize};
            break;
        default:
            break;
        }
        return;
    case w::wm_timer:
        e.kind = timer_event{m.wparam};
        return;
    case w::wm_initmenu:
    case w::wm_initmenupopup:
        e.kind = menu_event{2};
        return;
    case w::wm_menuselect:
        e.kind = menu_event{0};
        return;
    case w::wm_command:
        // Without a control handle the command comes from a menu or an accelerator, and its high
        // word is no notification code.
        if (m.lparam == 0) {
            e.kind = menu_event{1};
            return;
        }
        // Button and edit codes can share one switch because their values differ. A wparam made of
        // id 5 and code 0 is a click and gives command_event 0.
        switch (w::hiword(m.wparam)) {
        case w::bn_clicked:
            e.kind = command_event{0};
            break;
        case w::bn_doubleclicked:
            e.kind = command_event{1};
            break;
        case w::bn_setfocus:
        case w::en_setfocus:
            // The same state as for wm_setfocus below, so a subscriber sees the focus of a control
            // and of the window itself alike.
            e.kind = state_event{2};
            break;
        case w::bn_killfocus:
        case w::en_killfocus:
            e.kind = state_event{3};
            break;
        case w::en_change:
            e.kind = state_event{4};
            break;
        default:
            break;
        }
        return;
    case w::wm_notify: {
        auto* nm = reinterpret_cast<const w::notify_header*>(m.lparam);
        // The header pointer may be null. Notifications with other codes stay native, and their
        // data can be read from the raw lparam.
        if (nm && nm->code == w::nm_setfocus)
            e.kind = state_event{2};
        if (nm && nm->code == w::nm_killfocus)
            e.kind = state_event{3};
        return;
    }
    case w::wm_initdialog:
        e.kind = state_event{0};
        return;
    case w::wm_destroy:
        e.kind = state_event{1};
        return;
    case w::wm_setfocus:
        e.kind = state_event{2};
        return;
    case w::wm_killfocus:
        e.kind = state_event{3};
        return;
    case user_message:
        // Both parameters are passed on uninterpreted; their meaning is a matter between the
        // poster and the subscriber.
        e.kind = user_event{m.wparam, m.lparam};
        return;
    default:
        return;
    }
}

} // namespace notus::impl
