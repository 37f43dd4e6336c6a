/*
 * Runs the desktop without a display: input is injected by function calls, and the picture is
 * composed on demand from the window records. Mouse and key events go to the desktop with no
 * target, so it picks the window. Input, set_clock, screen and the message box functions first
 * make sure a headless back end is current, installing one if needed. Its clock, clipboard,
 * message boxes and wake flag share one mutex. Composing a picture runs no window procedure, so
 * framed windows show as a plain frame and client area.
 */
#include "platform/win/headless/headless_desktop.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/win/backend.h"
#include "platform/win/desktop.h"
#include "platform/win/layer_blend.h"
#include "platform/win/png_writer.h"

namespace platform::win {
namespace headless {
namespace {

std::uint64_t steady_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

class headless_backend final : public backend {
public:
    explicit headless_backend(const options& o) : opt_(o) {}

    const char* name() const override { return "headless"; }
    size screen_size() const override { return size{opt_.screen_width, opt_.screen_height}; }
    std::uint64_t now_ms() override {
        // clock_ runs with m_ held, so a supplied clock must not call back into anything that
        // takes this mutex, such as set_clock.
        std::lock_guard<std::mutex> lock(m_);
        return clock_ ? clock_() : steady_ms();
    }
    void wait_events(int timeout_ms) override {
        std::unique_lock<std::mutex> lock(m_);
        // A wake that came before the wait is remembered in woken_ and ends it at once; several
        // wakes before one wait count as one. The timeout runs in real time even when set_clock
        // has replaced the clock.
        if (!woken_)
            wake_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                              [this] { return woken_; });
        woken_ = false;
    }
    void wake() override {
        {
            std::lock_guard<std::mutex> lock(m_);
            woken_ = true;
        }
        wake_cv_.notify_all();
    }
    int message_box(hwnd owner, const std::string& text, const std::string& caption,
                    unsigned flags) override {
        message_box_record rec{owner, text, caption, flags};
        std::function<int(const message_box_record&)> responder;
        {
            std::lock_guard<std::mutex> lock(m_);
            boxes_.push_back(rec);
            responder = responder_;
        }
        // The responder is called through a copy with the mutex released, so it may itself call
        // message_boxes or clear_message_boxes. The box is already recorded by then, and without a
        // responder the answer is idok.
        return responder ? responder(rec) : idok;
    }
    bool cursor_pos(point* out) override {
        *out = desktop::last_cursor_pos();
        return true;
    }

    bool set_clipboard_text(const std::string& text) override {
        std::lock_guard<std::mutex> lock(m_);
        clipboard_ = text;
        has_clipboard_ = true;
        return true;
    }
    bool get_clipboard_text(std::string* out) override {
        std::lock_guard<std::mutex> lock(m_);
        // Text set to an empty string still counts as present; false means nothing was set since
        // this back end was made, and *out is then untouched.
        if (!has_clipboard_)
            return false;
        *out = clipboard_;
        return true;
    }

    options opt_;
    std::mutex m_;
    std::string clipboard_;
    bool has_clipboard_ = false;
    std::condition_variable wake_cv_;
    bool woken_ = false;
    std::function<std::uint64_t()> clock_;
    std::vector<message_box_record> boxes_;
    std::function<int(const message_box_record&)> responder_;
};

headless_backend* current() {
    return dynamic_cast<headless_backend*>(&current_backend());
}

// Callers need no activate first. The pointer is fetched again at the end because h stays null
// when a back end has just been installed.
headless_backend& require() {
    auto* h = current();
    if (!h)
        activate();
    return *current();
}

void fill(image& img, rect r, rect clip, std::uint32_t argb) {
    std::uint8_t c[4] = {static_cast<std::uint8_t>(argb), static_cast<std::uint8_t>(argb >> 8),
                         static_cast<std::uint8_t>(argb >> 16),
                         static_cast<std::uint8_t>(argb >> 24)};
    // Right and bottom edges are exclusive, and an empty overlap gives no iterations. With r from
    // -5 to 20, a clip of 0 to 100 and an image 10 wide, x runs from 0 to 9.
    int x0 = std::max({r.left, clip.left, 0}), x1 = std::min({r.right, clip.right, img.width});
    int y0 = std::max({r.top, clip.top, 0}), y1 = std::min({r.bottom, clip.bottom, img.height});
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            blend_over(&img.bgra[(static_cast<std::size_t>(y) * img.width + x) * 4], c, 255);
}

void draw_window(image& img, hwnd h, rect clip) {
    auto* r = desktop::find(h);
    if (!r || !r->visible || r->minimised)
        return;
    rect w = desktop::screen_window_rect(*r);
    if (r->is_layered()) {
        // A layered window with no content yet hides its children too, since this returns before
        // they are drawn.
        if (!r->has_content)
            return;
        blend_layered(picture_view{img.bgra.data(), img.width, img.height, point{0, 0}}, *r, clip);
    } else {
        fill(img, w, clip, 0xFFA0A0A0); // frame
        rect c = desktop::screen_client_rect(*r);
        fill(img, c, clip, 0xFFFFFFFF); // the class brush (window colour)
    }
    rect c = desktop::screen_client_rect(*r);
    // Children are cut to the parent's client area and to the clip handed down, so a grandchild
    // stays inside every ancestor.
    rect inner{std::max(clip.left, c.left), std::max(clip.top, c.top),
               std::min(clip.right, c.right), std::min(clip.bottom, c.bottom)};
    // The list has the topmost child first, so walking it backwards paints that one last.
    for (auto it = r->children.rbegin(); it != r->children.rend(); ++it)
        draw_window(img, *it, inner);
}

} // namespace

std::uint32_t image::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    // Blue is the lowest byte: bytes 10, 20, 30, FF in hex give 0xFF302010.
    const std::uint8_t* p = &bgra[(static_cast<std::size_t>(y) * width + x) * 4];
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void activate(const options& o) {
    install_backend(std::make_unique<headless_backend>(o));
}

bool active() {
    return current() != nullptr;
}

void set_clock(std::function<std::uint64_t()> now_ms) {
    auto& b = require();
    std::lock_guard<std::mutex> lock(b.m_);
    b.clock_ = std::move(now_ms);
}

void manual_clock::install() {
    // The lambda keeps a pointer to this object, which must outlive its use as the clock; time
    // stands still until `now` is changed.
    set_clock([this] { return now; });
}

void mouse_move(point p) {
    require(), desktop::deliver_mouse(nullptr, p, mouse_input::move, 0, 0);
}
void mouse_down(point p, int button) {
    require(), desktop::deliver_mouse(nullptr, p, mouse_input::down, button, 0);
}
void mouse_up(point p, int button) {
    require(), desktop::deliver_mouse(nullptr, p, mouse_input::up, button, 0);
}
void click(point p, int button) {
    mouse_down(p, button);
    mouse_up(p, button);
}
void wheel(point p, int delta) {
    require(), desktop::deliver_mouse(nullptr, p, mouse_input::wheel, 0, delta);
}
void key(unsigned vk, bool down, const std::string& text) {
    require(), desktop::deliver_key(nullptr, vk, down, text);
}

image screen() {
    auto& b = require();
    image img;
    img.width = b.opt_.screen_width;
    img.height = b.opt_.screen_height;
    img.bgra.resize(static_cast<std::size_t>(img.width) * img.height * 4);
    std::uint32_t c = b.opt_.desktop_color;
    for (std::size_t i = 0; i < img.bgra.size(); i += 4) {
        img.bgra[i] = static_cast<std::uint8_t>(c);
        img.bgra[i + 1] = static_cast<std::uint8_t>(c >> 8);
        img.bgra[i + 2] = static_cast<std::uint8_t>(c >> 16);
        img.bgra[i + 3] = static_cast<std::uint8_t>(c >> 24);
    }
    rect all{0, 0, img.width, img.height};
    const auto& z = desktop::z_order();
    for (auto it = z.rbegin(); it != z.rend(); ++it)
        draw_window(img, *it, all);
    return img;
}

bool save_png(const image& img, const std::string& path) {
    return write_png_bgra(path, img.width, img.height, img.width * 4, img.bgra.data());
}

std::vector<message_box_record> message_boxes() {
    auto& b = require();
    std::lock_guard<std::mutex> lock(b.m_);
    return b.boxes_;
}

void clear_message_boxes() {
    auto& b = require();
    std::lock_guard<std::mutex> lock(b.m_);
    b.boxes_.clear();
}

void set_message_box_responder(std::function<int(const message_box_record&)> responder) {
    auto& b = require();
    std::lock_guard<std::mutex> lock(b.m_);
    // An empty function brings back the plain idok answer.
    b.responder_ = std::move(responder);
}

int erase_count(hwnd window) {
    auto* r = desktop::find(window);
    // An unknown window gives 0, the same as one never erased.
    return r ? r->erase_count : 0;
}

} // namespace headless

std::unique_ptr<backend> make_headless_backend_default() {
    return std::make_unique<headless::headless_backend>(headless::options());
}

} // namespace platform::win
