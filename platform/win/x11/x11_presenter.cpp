#include "platform/win/x11/x11_presenter.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <vector>

#include "platform/win/x11/x11_display.h"

#include <X11/extensions/shape.h>

namespace platform::win::x11 {

presenter::presenter(Display* dpy, Window root, Visual* visual, int depth)
    : dpy_(dpy), visual_(visual), depth_(depth) {
    Pixmap pm = XCreatePixmap(dpy_, root, 1, 1, static_cast<unsigned>(depth_));
    gc_ = XCreateGC(dpy_, pm, 0, nullptr);
    XFreePixmap(dpy_, pm);
    int major = 0, minor = 0;
    Bool pixmaps = False;
    shm_ = depth_ == 32 && XShmQueryVersion(dpy_, &major, &minor, &pixmaps);
}

presenter::~presenter() {
    for (auto& [h, b] : buffers_)
        free_(b);
    XFreeGC(dpy_, gc_);
}

void presenter::forget(hwnd window) {
    auto it = buffers_.find(window);
    if (it == buffers_.end())
        return;
    free_(it->second);
    buffers_.erase(it);
}

void presenter::apply_input_shape(const window_record& r) {
    if (!r.native || !r.is_layered())
        return;
    auto w = static_cast<Window>(r.native);
    std::vector<XRectangle> rects;
    if (!r.is_mouse_transparent() && r.has_content) {
        std::vector<std::pair<int, int>> prev;
        std::size_t prev_start = 0;
        for (int y = 0; y < r.content_h; ++y) {
            std::vector<std::pair<int, int>> runs;
            for (int x = 0; x < r.content_w;) {
                if (desktop::layered_alpha_at(r, x, y) == 0) {
                    ++x;
                    continue;
                }
                int s = x;
                while (x < r.content_w && desktop::layered_alpha_at(r, x, y) != 0)
                    ++x;
                runs.emplace_back(s, x);
            }
            if (y > 0 && runs == prev) {
                for (std::size_t i = prev_start; i < rects.size(); ++i)
                    ++rects[i].height;
                continue;
            }
            prev_start = rects.size();
            for (auto& [s, e] : runs)
                rects.push_back(XRectangle{static_cast<short>(s), static_cast<short>(y),
                                           static_cast<unsigned short>(e - s), 1});
            prev = std::move(runs);
        }
    }
    XShapeCombineRectangles(dpy_, w, ShapeInput, 0, 0, rects.data(), static_cast<int>(rects.size()),
                            ShapeSet, Unsorted);
}

void presenter::free_(shm_buffer& b) {
    if (!b.image)
        return;
    XShmDetach(dpy_, &b.info);
    XDestroyImage(b.image);
    shmdt(b.info.shmaddr);
    b.image = nullptr;
}

XImage* presenter::shm_image_(window_record& r) {
    if (!shm_)
        return nullptr;
    auto& b = buffers_[r.handle];
    if (b.image && b.width == r.content_w && b.height == r.content_h)
        return b.image;
    free_(b);
    b.image =
        XShmCreateImage(dpy_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &b.info,
                        static_cast<unsigned>(r.content_w), static_cast<unsigned>(r.content_h));
    if (!b.image)
        return nullptr;
    b.info.shmid =
        shmget(IPC_PRIVATE, static_cast<std::size_t>(b.image->bytes_per_line) * b.image->height,
               IPC_CREAT | 0600);
    if (b.info.shmid < 0) {
        XDestroyImage(b.image);
        b.image = nullptr;
        shm_ = false;
        return nullptr;
    }
    b.info.shmaddr = b.image->data = static_cast<char*>(shmat(b.info.shmid, nullptr, 0));
    b.info.readOnly = False;
    int before = x_error_count();
    XShmAttach(dpy_, &b.info);
    XSync(dpy_, False);
    shmctl(b.info.shmid, IPC_RMID, nullptr); // freed once both sides detach
    if (x_error_count() != before) {
        // A server on another machine cannot share memory: use plain images.
        shmdt(b.info.shmaddr);
        b.image->data = nullptr;
        XDestroyImage(b.image);
        b.image = nullptr;
        shm_ = false;
        return nullptr;
    }
    b.width = r.content_w;
    b.height = r.content_h;
    return b.image;
}

// Premultiplied BGRA is the byte order of a little-endian ARGB32 image; a
// constant alpha below 255 scales every channel.
void presenter::present(window_record& r) {
    if (!r.native || !r.has_content || depth_ != 32)
        return;
    auto w = static_cast<Window>(r.native);
    std::size_t row = static_cast<std::size_t>(r.content_w) * 4;
    auto copy_into = [&](char* dst, int stride) {
        for (int y = 0; y < r.content_h; ++y) {
            const std::uint8_t* s = &r.pixels[y * row];
            auto* d = reinterpret_cast<std::uint8_t*>(dst + static_cast<std::size_t>(y) * stride);
            if (r.constant_alpha == 255) {
                std::memcpy(d, s, row);
            } else {
                for (std::size_t i = 0; i < row; ++i)
                    d[i] = static_cast<std::uint8_t>((s[i] * r.constant_alpha + 127) / 255);
            }
        }
    };
    if (XImage* img = shm_image_(r)) {
        copy_into(img->data, img->bytes_per_line);
        XShmPutImage(dpy_, w, gc_, img, 0, 0, 0, 0, static_cast<unsigned>(r.content_w),
                     static_cast<unsigned>(r.content_h), False);
        XSync(dpy_, False); // the server has read the segment before it changes again
        return;
    }
    std::vector<char> buf(row * r.content_h);
    copy_into(buf.data(), static_cast<int>(row));
    XImage* img = XCreateImage(dpy_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, buf.data(),
                               static_cast<unsigned>(r.content_w),
                               static_cast<unsigned>(r.content_h), 32, static_cast<int>(row));
    if (!img)
        return;
    img->byte_order = LSBFirst;
    XPutImage(dpy_, w, gc_, img, 0, 0, 0, 0, static_cast<unsigned>(r.content_w),
              static_cast<unsigned>(r.content_h));
    img->data = nullptr; // the buffer is ours
    XDestroyImage(img);
    XFlush(dpy_);
}

} // namespace platform::win::x11
