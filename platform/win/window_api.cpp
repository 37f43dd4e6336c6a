// The calls of the stand-in that concern no single window: the last error,
// window classes, cursors and icons, message boxes, system metrics and the
// clipboard. The window calls themselves are in the window_*.cpp files, one
// concern each.
#include "platform/win/window_api.h"

#include "platform/win/desktop_state.h"

namespace platform::win {
using namespace internal;

namespace {
// One value per thread, so a failure on one thread does not overwrite the code another is about to
// read. Successful calls here leave it alone, so it means something only straight after a call
// that reported failure.
thread_local unsigned last_error = 0;
} // namespace

// ====================================================================== errors
unsigned get_last_error() {
    return last_error;
}

void set_last_error(unsigned code) {
    last_error = code;
}

// ====================================================================== classes
hinstance get_module_handle() {
    return reinterpret_cast<hinstance>(0x400000);
}

// Stores a copy of the caller's description under its name. An empty or missing name and a name
// already taken both return 0 and leave the table unchanged.
atom_t register_class(const window_class& wc) {
    if (!wc.class_name || !*wc.class_name) {
        set_last_error(error_invalid_parameter);
        return 0;
    }
    auto& c = st().classes;
    if (c.count(wc.class_name)) {
        set_last_error(error_class_already_exists);
        return 0;
    }
    auto rec = std::make_shared<class_record>();
    rec->wc = wc;
    rec->name = wc.class_name;
    // The caller's strings may be gone after this call, so the copied pointers are cleared. The
    // name lives on in `name`.
    rec->wc.class_name = nullptr;
    rec->wc.menu_name = nullptr;
    c[rec->name] = rec;
    // The size already counts the new class: the first one in an empty table gets 0xC001.
    return static_cast<atom_t>(0xC000 + c.size());
}

bool unregister_class(const char* name) {
    return st().classes.erase(name) > 0;
}

// Looks for the id first, so loading the same cursor again gives the same handle. set_cursor
// relies on this when it compares handles to detect a change.
hcursor load_cursor(std::uintptr_t id) {
    auto& c = st().cursors;
    for (auto& [h, v] : c)
        if (v == id)
            return h;
    auto h = reinterpret_cast<hcursor>(new_handle_value());
    c[h] = id;
    return h;
}

std::uintptr_t cursor_id(hcursor cursor) {
    auto it = st().cursors.find(cursor);
    return it == st().cursors.end() ? 0 : it->second;
}

hcursor set_cursor(hcursor cursor) {
    hcursor old = st().cursor;
    // The back end is told only of a real change, so setting the same cursor repeatedly costs no
    // call to it.
    if (old != cursor) {
        st().cursor = cursor;
        current_backend().on_cursor(cursor);
    }
    return old;
}

hcursor get_cursor() {
    return st().cursor;
}

// Unlike load_cursor, this makes a new handle on every call, even for an id already loaded, so
// destroying one icon leaves the others with that id valid.
hicon load_icon(std::uintptr_t resource_id) {
    auto h = reinterpret_cast<hicon>(new_handle_value());
    st().icons[h] = resource_id;
    return h;
}

bool destroy_icon(hicon icon) {
    return st().icons.erase(icon) > 0;
}

std::uintptr_t icon_resource_id(hicon icon) {
    auto it = st().icons.find(icon);
    return it == st().icons.end() ? 0 : it->second;
}

// ====================================================================== desktop
int message_box(hwnd owner, const std::string& text, const std::string& caption, unsigned flags) {
    return current_backend().message_box(owner, text, caption, flags);
}

int get_system_metrics(int index) {
    size s = current_backend().screen_size();
    switch (index) {
    case sm_cxscreen:
        return s.cx;
    case sm_cxfullscreen:
        return current_backend().work_area().width();
    case sm_cyscreen:
        return s.cy;
    case sm_cyfullscreen:
        // A full-screen window's client area: the work area below a caption.
        return current_backend().work_area().height() - caption_height;
    case sm_cycaption:
        return caption_height;
    case sm_cxborder:
    case sm_cyborder:
        return 1;
    case sm_cxdoubleclk:
    case sm_cydoubleclk:
        return 4;
    // An index not listed above yields 0, without setting an error.
    default:
        return 0;
    }
}

bool set_clipboard_text(const std::string& text) {
    return current_backend().set_clipboard_text(text);
}

bool get_clipboard_text(std::string* out) {
    if (!out)
        return false;
    return current_backend().get_clipboard_text(out);
}

} // namespace platform::win
