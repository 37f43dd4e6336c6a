// The user32 stand-in: windows, messages, capture, cursors, timers and message
// boxes, one function per call the window code makes. Every function works on
// the desktop of the back end chosen at start (x11 or headless, see backend.h).
// Windows and their messages belong to the thread that created them (the UI
// thread); post_message may be called from any thread.
#pragma once

#include <string>
#include <vector>

#include "platform/win/win_types.h"

namespace platform::win {

// ---------------------------------------------------------------- errors
unsigned get_last_error();
void set_last_error(unsigned code);

// ---------------------------------------------------------------- classes
hinstance get_module_handle();
// Returns 0 and sets error_class_already_exists when the name is taken.
atom_t register_class(const window_class& wc);
bool unregister_class(const char* name);
hcursor load_cursor(std::uintptr_t cursor_id);
// The id a cursor handle was loaded from (idc_*), 0 for none.
std::uintptr_t cursor_id(hcursor cursor);
hcursor set_cursor(hcursor cursor);
hcursor get_cursor();
// Loads the icon with the given resource id (LoadImage with IMAGE_ICON).
hicon load_icon(std::uintptr_t resource_id);
bool destroy_icon(hicon icon);
std::uintptr_t icon_resource_id(hicon icon);

// ---------------------------------------------------------------- windows
hwnd create_window_ex(std::uint32_t ex_style, const char* class_name, const char* title,
                      std::uint32_t style, int x, int y, int width, int height, hwnd parent,
                      hmenu menu, hinstance instance, void* param);
bool destroy_window(hwnd window);
bool is_window(hwnd window);
lresult_t def_window_proc(hwnd window, unsigned message, wparam_t wparam, lparam_t lparam);
lresult_t call_window_proc(wndproc proc, hwnd window, unsigned message, wparam_t wparam,
                           lparam_t lparam);

std::intptr_t get_window_long(hwnd window, int index);
std::intptr_t set_window_long(hwnd window, int index, std::intptr_t value);

bool set_prop(hwnd window, const char* name, void* value);
void* get_prop(hwnd window, const char* name);
void* remove_prop(hwnd window, const char* name);

hwnd get_parent(hwnd window); // the parent of a child, the owner of an owned window
hwnd get_window(hwnd window, unsigned relation);
hwnd get_desktop_window();

// Returns whether the window was visible before.
bool show_window(hwnd window, int command);
bool is_window_visible(hwnd window);
bool is_iconic(hwnd window);
bool is_zoomed(hwnd window);
bool enable_window(hwnd window, bool enable);
bool is_window_enabled(hwnd window);

bool set_window_pos(hwnd window, hwnd insert_after, int x, int y, int width, int height,
                    unsigned flags);
bool move_window(hwnd window, int x, int y, int width, int height, bool repaint);
bool bring_window_to_top(hwnd window);
bool get_window_rect(hwnd window, rect* out);
bool get_client_rect(hwnd window, rect* out);
bool client_to_screen(hwnd window, point* p);
bool screen_to_client(hwnd window, point* p);
hwnd window_from_point(point screen);
// Top-level windows, topmost first.
std::vector<hwnd> top_level_windows();

bool set_window_text(hwnd window, const std::string& text);
std::string get_window_text(hwnd window);

hwnd set_focus(hwnd window);
hwnd get_focus();

// Layered windows: the only way to give one content. `source` is taken from
// `source_point` for `sz` pixels; the window moves to `dest` (when given) and
// takes the size `sz` (when given). Fails with error_invalid_parameter for a
// window that is not layered or a region outside the source.
bool update_layered_window(hwnd window, hdc dest_dc, const point* dest, const size* sz,
                           const pixel_view* source, const point* source_point,
                           std::uint32_t color_key, const blend_function* blend, unsigned flags);

// ---------------------------------------------------------------- painting
bool invalidate_rect(hwnd window, const rect* area, bool erase);
bool validate_rect(hwnd window, const rect* area);
bool get_update_rect(hwnd window, rect* out, bool erase);
hdc begin_paint(hwnd window, paint_struct* ps);
bool end_paint(hwnd window, const paint_struct* ps);
bool update_window(hwnd window);

// ---------------------------------------------------------------- capture
hwnd set_capture(hwnd window);
bool release_capture();
hwnd get_capture();
bool get_cursor_pos(point* out);

// ---------------------------------------------------------------- timers
std::uintptr_t set_timer(hwnd window, std::uintptr_t id, unsigned elapse_ms, timerproc proc);
bool kill_timer(hwnd window, std::uintptr_t id);

// ---------------------------------------------------------------- messages
// Returns 1 for a message, 0 for the quit message, -1 on error.
int get_message(msg* out, hwnd window, unsigned filter_min, unsigned filter_max);
bool peek_message(msg* out, hwnd window, unsigned filter_min, unsigned filter_max, unsigned remove);
bool post_message(hwnd window, unsigned message, wparam_t wparam, lparam_t lparam);
void post_quit_message(int exit_code);
lresult_t send_message(hwnd window, unsigned message, wparam_t wparam, lparam_t lparam);
lresult_t dispatch_message(const msg* m);
bool translate_message(const msg* m);
// Dialog navigation; the stand-in has no dialog windows, so it never takes one.
bool is_dialog_message(hwnd dialog, msg* m);
std::uint32_t get_message_time();

// ---------------------------------------------------------------- menus
// A small menu model: items with an id, item data and an optional submenu.
hmenu create_menu();
bool destroy_menu(hmenu menu);
bool append_menu(hmenu menu, unsigned id, std::uintptr_t item_data, hmenu submenu);
int get_menu_item_count(hmenu menu);
unsigned get_menu_item_id(hmenu menu, int position);
std::uintptr_t get_menu_item_data(hmenu menu, int position);
hmenu get_sub_menu(hmenu menu, int position);
hmenu get_menu(hwnd window);
bool set_menu(hwnd window, hmenu menu);

// ---------------------------------------------------------------- desktop
int message_box(hwnd owner, const std::string& text, const std::string& caption, unsigned flags);
int get_system_metrics(int index);
// Clipboard text in UTF-8; false when there is none or it cannot be read.
bool set_clipboard_text(const std::string& text);
bool get_clipboard_text(std::string* out);

} // namespace platform::win
