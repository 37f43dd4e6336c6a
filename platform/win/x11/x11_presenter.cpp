/*
 * Copies the pixels and shapes of surfaces to their X windows. For each put, shm_image_ finds or
 * builds a shared image as large as the whole surface, surface::convert writes the region straight
 * into it, and the server copies it from there. When no shared image can be had, put sends the
 * region through a temporary buffer instead. A failed segment or attach clears shm_, which turns
 * sharing off for every window from then on.
 */
#include "platform/win/x11/x11_presenter.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <utility>

#include "platform/win/x11/x11_display.h"

#include <X11/extensions/shape.h>

namespace platform::win::x11 {

// A GC works only with drawables of the depth it was made for, and the root may have another depth
// than our windows. A 1x1 pixmap of the right depth stands in; the GC outlives it.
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
    // Freeing the buffers and the GC talks to the server, so the display must still be open here.
    for (auto& [w, b] : buffers_)
        free_(b);
    XFreeGC(dpy_, gc_);
}

void presenter::forget(Window w) {
    // Shapes go first, because a window can have shapes without ever having had a shared buffer.
    shapes_.erase(w);
    auto it = buffers_.find(w);
    if (it == buffers_.end())
        return;
    free_(it->second);
    buffers_.erase(it);
}

void presenter::set_(Window w, int kind, const std::vector<rect>& rects) {
    std::vector<XRectangle> xr;
    xr.reserve(rects.size());
    for (const rect& r : rects)
        xr.push_back(XRectangle{static_cast<short>(r.left), static_cast<short>(r.top),
                                static_cast<unsigned short>(r.width()),
                                static_cast<unsigned short>(r.height())});
    // YXBanded promises rectangles sorted by top, then left, in bands of equal height, which is
    // how mask_rects builds them. An empty list sets an empty shape.
    XShapeCombineRectangles(dpy_, w, kind, 0, 0, xr.data(), static_cast<int>(xr.size()), ShapeSet,
                            YXBanded);
}

void presenter::set_shapes(Window w, const surface& s, bool compositing) {
    auto& known = shapes_[w];
    const auto update = [&](int kind, std::vector<rect> rects,
                            std::optional<std::vector<rect>>& last) {
        // An unset optional differs even from an empty list, so the first call for a window always
        // reaches the server.
        if (last == rects)
            return;
        set_(w, kind, rects);
        last = std::move(rects);
    };
    update(ShapeBounding, s.bounding_rects(compositing), known.bounding);
    update(ShapeInput, s.input_rects(compositing), known.input);
}

void presenter::free_(shm_buffer& b) {
    if (!b.image)
        return;
    // Destroying a shared image frees only its structure; the segment has to be unmapped
    // separately.
    XShmDetach(dpy_, &b.info);
    XDestroyImage(b.image);
    shmdt(b.info.shmaddr);
    b.image = nullptr;
}

XImage* presenter::shm_image_(Window w, int width, int height) {
    if (!shm_)
        return nullptr;
    auto& b = buffers_[w];
    // The buffer is reused while the size stays the same; any other size frees it and builds a new
    // one.
    if (b.image && b.width == width && b.height == height)
        return b.image;
    free_(b);
    b.image = XShmCreateImage(dpy_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr,
                              &b.info, static_cast<unsigned>(width), static_cast<unsigned>(height));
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
    // A refused attach shows up only as a later X error. XSync waits until the server has handled
    // the request, so a changed count means failure. It also makes sure the server has attached
    // before the segment is marked for removal.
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
    b.width = width;
    b.height = height;
    return b.image;
}

// Premultiplied BGRA is the byte order of a little-endian ARGB32 image.
void presenter::put(Window w, const surface& s, rect region, bool compositing) {
    if (depth_ != 32 || region.width() <= 0 || region.height() <= 0)
        return;
    const auto x = static_cast<unsigned>(region.width());
    const auto y = static_cast<unsigned>(region.height());
    if (XImage* img = shm_image_(w, s.width(), s.height())) {
        // The image covers the whole window, so the region keeps its own offset in it: with 400
        // bytes per line, left 10 and top 2 start at byte 2 * 400 + 10 * 4 = 840.
        auto* first = reinterpret_cast<std::uint8_t*>(img->data) +
                      static_cast<std::size_t>(region.top) * img->bytes_per_line + region.left * 4;
        s.convert(region, compositing, first, img->bytes_per_line);
        XShmPutImage(dpy_, w, gc_, img, region.left, region.top, region.left, region.top, x, y,
                     False);
        XSync(dpy_, False); // the server has read the segment before it changes again
        return;
    }
    // This buffer holds the region alone, without row padding, so the source position below is 0,
    // 0 and not the region's corner.
    const int stride = region.width() * 4;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(stride) * region.height());
    s.convert(region, compositing, buf.data(), stride);
    XImage* img = XCreateImage(dpy_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                               reinterpret_cast<char*>(buf.data()), x, y, 32, stride);
    if (!img)
        return;
    // XCreateImage assumes the server's byte order; naming the real one lets Xlib swap the bytes
    // where the two differ.
    img->byte_order = LSBFirst;
    XPutImage(dpy_, w, gc_, img, 0, 0, region.left, region.top, x, y);
    img->data = nullptr; // the buffer is ours
    XDestroyImage(img);
    XFlush(dpy_);
}

} // namespace platform::win::x11
