/*
 * Draws on 32-bit bitmaps in plain memory behind calls shaped like those of Windows GDI. One
 * registry, shared by the process and guarded by one mutex, knows the live contexts and bitmaps
 * and which context holds which bitmap. The calls that create, select, draw or free first use up
 * an injected failure, then check their handles, then do the work, and leave the reason for a
 * failure in a per-thread error code. A caller makes a memory context and a bitmap, selects the
 * bitmap, draws, selects the previous one back and only then deletes the bitmap.
 */
#include "platform/gdi/gdi.h"
#include "platform/gdi/system_font.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

namespace platform::gdi {

// A window context keeps memory false and selected null, so it has no pixels: fills and copies
// onto it succeed without effect. A memory context has a bitmap at all times, from its creation on
// the shared stock one.
struct device_context {
    bool memory = false;
    window_ref window = 0;
    hbitmap selected = nullptr;
};

namespace {

// The largest bitmap we agree to allocate (bytes); larger requests fail as
// "not enough memory" instead of throwing.
constexpr std::size_t max_bitmap_bytes = std::size_t(1) << 30;

// Each thread sees its own code. A successful call leaves the old value in place, so it means
// something only after a failure.
thread_local unsigned last_error = error_success;

// Handles are plain pointers, so a handle is looked up here before it is dereferenced.
struct registry {
    std::mutex mutex;
    // Live bitmaps and the context each is selected into (null when free).
    std::unordered_map<bitmap*, device_context*> bitmaps;
    std::unordered_set<device_context*> contexts;
    // Both arrays are indexed by the value of an operation; an enumerator of 12 or more would
    // reach past their end.
    std::array<int, 12> fail_count{};
    std::array<unsigned, 12> fail_code{};
};

registry& reg() {
    static registry* r = new registry; // lives to the end of the process
    return *r;
}

bitmap& stock() {
    // Kept out of the registry's bitmaps: any number of contexts may hold it at once, it is not
    // counted as a live object and it is never freed.
    static bitmap* b = [] {
        auto* s = new bitmap;
        s->width = 1;
        s->height = 1;
        s->stride = 4;
        s->pixels.assign(4, 0);
        return s;
    }();
    return *b;
}

// Consumes one injected failure of `op`; the caller holds the lock.
bool injected_(registry& r, operation op) {
    auto i = static_cast<std::size_t>(op);
    if (r.fail_count[i] <= 0)
        return false;
    // A count of 2 makes the next two calls of this operation fail with the stored code and lets
    // the third one through.
    --r.fail_count[i];
    last_error = r.fail_code[i];
    return true;
}

// Returns false so that a bool function can fail in one statement; functions that return a handle
// call it and then return null.
bool fail_(unsigned code) {
    last_error = code;
    return false;
}

bool valid_dc_(registry& r, hdc dc) {
    return dc && r.contexts.count(dc);
}

// The pixels a context draws on: its selected bitmap, or nothing.
bitmap* surface_(hdc dc) {
    // Reads through the handle, so the callers check it with valid_dc_ first.
    if (!dc || !dc->memory || !dc->selected)
        return nullptr;
    return dc->selected;
}

// The pixels a context draws onto; the shared stock bitmap is never written.
bitmap* target_(hdc dc) {
    // Drawing onto the stock bitmap thus becomes a success without effect, while reading from it
    // as a source still works.
    bitmap* b = surface_(dc);
    return b == &stock() ? nullptr : b;
}

inline std::uint8_t div255_(unsigned v) {
    // Adding 127 rounds to the nearest value: 100 * 128 = 12800 gives 12927 / 255 = 50. The
    // largest product used here, 255 * 255, gives exactly 255.
    unsigned r = (v + 127) / 255;
    return static_cast<std::uint8_t>(r > 255 ? 255 : r);
}

// One pixel of alpha_blend (see the header for the arithmetic).
inline void blend_pixel_(const std::uint8_t* in, std::uint8_t* out, unsigned k, bool per_pixel) {
    if (per_pixel) {
        if (k == 255) {
            // Exact shortcuts of the formula: an opaque source replaces the
            // pixel, an all-zero one leaves it as it is.
            if (in[3] == 255) {
                std::memcpy(out, in, 4);
                return;
            }
            if ((in[0] | in[1] | in[2] | in[3]) == 0)
                return;
        }
        std::uint8_t sc[4];
        // The constant alpha scales all four source bytes, alpha included. With k 128, a colour of
        // 100 and alpha 255 become 50 and 128, so inv is 127; a target byte of 200 adds 100 and
        // the result is 150.
        for (int c = 0; c < 4; ++c)
            sc[c] = k == 255 ? in[c] : div255_(in[c] * k);
        unsigned inv = 255u - sc[3];
        for (int c = 0; c < 4; ++c) {
            unsigned v = sc[c] + div255_(out[c] * inv);
            // The sum can pass 255 when a source colour is larger than its own alpha, so it is cut
            // off there instead of wrapping round.
            out[c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
        }
    } else {
        // A plain mix by k in which the source's alpha is just a fourth byte. With k 64, source
        // 200 and target 100 it is (12800 + 19100) / 255, so 125.
        for (int c = 0; c < 4; ++c)
            out[c] = div255_(in[c] * k + out[c] * (255u - k));
    }
}

// One row of `n` pixels blended at full constant alpha with per-pixel
// alpha, by runs: a run of opaque source pixels is copied at once, a run of
// all-zero ones is passed over, and every other pixel is blended alone. The
// bytes are those of blend_pixel_ for each pixel; composed pictures are
// mostly opaque or empty, which this makes cheap.
void blend_row_over_(const std::uint8_t* in, std::uint8_t* out, int n) {
    // Copied out with memcpy, so the row needs no alignment; the comparison with zero does not
    // depend on the byte order.
    const auto word = [in](int i) {
        std::uint32_t v;
        std::memcpy(&v, in + 4 * i, 4);
        return v;
    };
    int i = 0;
    while (i < n) {
        // The pixel at i passes the test of whichever run it starts, so j ends at i + 1 or later
        // and the outer loop moves on.
        int j = i;
        if (in[4 * i + 3] == 255) {
            while (j < n && in[4 * j + 3] == 255)
                ++j;
            // memcpy needs rows that do not overlap; alpha_blend has already refused overlapping
            // blocks of one bitmap.
            std::memcpy(out + 4 * i, in + 4 * i, static_cast<std::size_t>(j - i) * 4);
        } else if (word(i) == 0) {
            while (j < n && word(j) == 0)
                ++j;
        } else {
            blend_pixel_(in + 4 * i, out + 4 * i, 255, true);
            j = i + 1;
        }
        i = j;
    }
}

// Gives a zeroed bitmap that is not yet registered; the caller enters it into the registry while
// holding the lock.
hbitmap new_bitmap_(int width, int height) {
    if (width <= 0 || height <= 0) {
        fail_(error_invalid_parameter);
        return nullptr;
    }
    std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    // Dividing back reveals a product that wrapped round. 16384 by 16384 pixels are exactly the
    // limit and still allowed. The last test keeps width * 4 within the int of the stride.
    if (bytes / 4 / static_cast<std::size_t>(width) != static_cast<std::size_t>(height) ||
        bytes > max_bitmap_bytes || width > std::numeric_limits<int>::max() / 4) {
        fail_(error_not_enough_memory);
        return nullptr;
    }
    auto* b = new (std::nothrow) bitmap;
    if (!b) {
        fail_(error_not_enough_memory);
        return nullptr;
    }
    // The pixels can fail to fit even below the limit; the half-made bitmap is then freed and the
    // caller gets null and a code, not an exception.
    try {
        b->pixels.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        delete b;
        fail_(error_not_enough_memory);
        return nullptr;
    }
    b->width = width;
    b->height = height;
    b->stride = width * 4;
    return b;
}

} // namespace

hdc get_dc(window_ref window) {
    auto& r = reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (injected_(r, operation::get_dc))
        return nullptr;
    auto* dc = new device_context;
    // Remembered because release_dc accepts the context only together with the same window.
    dc->window = window;
    r.contexts.insert(dc);
    return dc;
}

int release_dc(window_ref window, hdc dc) {
    auto& r = reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (injected_(r, operation::release_dc))
        return 0;
    // The handle is checked first, since the other two tests read through it. Memory contexts are
    // refused here and belong to delete_dc.
    if (!valid_dc_(r, dc) || dc->memory || dc->window != window) {
        fail_(error_invalid_handle);
        return 0;
    }
    r.contexts.erase(dc);
    delete dc;
    return 1;
}

hdc create_compatible_dc(hdc dc) {
    auto& r = reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (injected_(r, operation::create_compatible_dc))
        return nullptr;
    // Null is allowed. A given context is only checked, and nothing is taken over from it.
    if (dc && !valid_dc_(r, dc)) {
        fail_(error_invalid_handle);
        return nullptr;
    }
    auto* m = new device_context;
    m->memory = true;
    m->selected = &stock();
    r.contexts.insert(m);
    return m;
}

bool delete_dc(hdc dc) {
    auto& r = reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (injected_(r, operation::delete_dc))
        return false;
    if (!valid_dc_(r, dc) || !dc->memory)
        return fail_(error_invalid_handle);
    // The bitmap outlives the context and is marked free again; otherwise delete_object would go
    // on refusing it.
    if (dc->selected && dc->selected != &stock()) {
        auto it = r.bitmaps.find(dc->selected);
        if (it != r.bitmaps.end())
            it->second = nullptr;
    }
    r.contexts.erase(dc);
    delete dc;
    return true;
}

hbitmap create_compatible_bitmap(hdc dc, int width, int height) {
    auto& r = reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (injected_(r, operation::create_compatible_bitmap))
        return nullptr;
    // The context does not influence the result, which has the same format as one from
    // create_bitmap.
    if (dc && !valid_dc_(r, dc)) {
        fail_(error_invalid_handle);
        return nullptr;
    }
    hbitmap b = new_bitmap_(width, height);
    if (b)
        r.bitmaps.emplace(b, nullptr);
    return b;
}

hbitmap create_bitmap(int width, int height) {
    auto& r = reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (injected_(r, operation::create_bitmap))
        return nullptr;
    hbitmap b = new_bitmap_(width, height);
    if (b)
        r.bitmaps.emplace(b, nullptr);
    return b;
}

bool delete_object(hbitmap bmp) {
    auto& r = reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (injected_(r, operation::delete_object))
        return false;
    // Succeeds without freeing anything, so a caller may pass on whatever select_object returned.
    if (bmp == &stock())
        return true;
    // Null, an unknown pointer and a bitmap already deleted are not found here and fail before
    // anything is read through them.
    auto it = r.bitmaps.find(bmp);
    if (it == r.bitmaps.end())
        return fail_(error_invalid_handle);
    if (it->second) // still selected into a context
        return fail_(error_invalid_parameter);
    r.bitmaps.erase(it);
    delete bmp;
    return true;
}

hbitmap stock_bitmap() {
    return &stock();
}

// Returns the bitmap held until now, which the caller selects back before deleting its own.
hbitmap select_object(hdc dc, hbitmap bmp) {
    auto& r = reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (injected_(r, operation::select_object))
        return nullptr;
    if (!valid_dc_(r, dc) || !dc->memory) {
        fail_(error_invalid_handle);
        return nullptr;
    }
    if (bmp != &stock()) {
        auto it = r.bitmaps.find(bmp);
        if (it == r.bitmaps.end()) {
            fail_(error_invalid_handle);
            return nullptr;
        }
        // A bitmap belongs to one context at a time; selecting it again into the context that
        // already has it is allowed.
        if (it->second && it->second != dc) {
            fail_(error_invalid_parameter);
            return nullptr;
        }
        it->second = dc;
    }
    hbitmap previous = dc->selected;
    // The last test matters when the same bitmap is selected again: without it the mark set just
    // above would be cleared while the context still holds the bitmap.
    if (previous && previous != &stock() && previous != bmp) {
        auto it = r.bitmaps.find(previous);
        if (it != r.bitmaps.end())
            it->second = nullptr;
    }
    dc->selected = bmp;
    return previous;
}

hbitmap current_bitmap(hdc dc) {
    auto& r = reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!valid_dc_(r, dc)) {
        fail_(error_invalid_handle);
        return nullptr;
    }
    // A window context gives null too, but without setting an error code.
    return dc->memory ? dc->selected : nullptr;
}

bool bit_blt(hdc dst, int x, int y, int w, int h, hdc src, int sx, int sy, unsigned rop) {
    auto& r = reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (injected_(r, operation::bit_blt))
        return false;
    if (!valid_dc_(r, dst) || !valid_dc_(r, src))
        return fail_(error_invalid_handle);
    // Plain copying is the only raster operation accepted.
    if (rop != srccopy || w < 0 || h < 0)
        return fail_(error_invalid_parameter);
    bitmap* d = target_(dst);
    bitmap* s = surface_(src);
    // A context without pixels or an empty block counts as done, not as an error.
    if (!d || !s || w == 0 || h == 0)
        return true;
    // Clip the block against both bitmaps, moving both origins together.
    int x0 = std::max({0, -x, -sx});
    int y0 = std::max({0, -y, -sy});
    // The bounds are offsets inside the block. With w 10, x -3, sx 0 and a source 5 wide, x0 is 3
    // and x1 is 5, so source columns 3 and 4 land on target columns 0 and 1.
    int x1 = std::min({w, d->width - x, s->width - sx});
    int y1 = std::min({h, d->height - y, s->height - sy});
    if (x0 >= x1 || y0 >= y1)
        return true;
    std::size_t bytes = static_cast<std::size_t>(x1 - x0) * 4;
    if (d == s) {
        // Overlapping blocks of one bitmap: copy through a buffer.
        std::vector<std::uint8_t> tmp(bytes * static_cast<std::size_t>(y1 - y0));
        for (int j = y0; j < y1; ++j)
            std::memcpy(tmp.data() + bytes * (j - y0), s->pixel(sx + x0, sy + j), bytes);
        for (int j = y0; j < y1; ++j)
            std::memcpy(d->pixel(x + x0, y + j), tmp.data() + bytes * (j - y0), bytes);
        return true;
    }
    // Two different bitmaps share no memory, so the rows are copied directly.
    for (int j = y0; j < y1; ++j)
        std::memcpy(d->pixel(x + x0, y + j), s->pixel(sx + x0, sy + j), bytes);
    return true;
}

bool alpha_blend(hdc dst, int x, int y, int w, int h, hdc src, int sx, int sy, int sw, int sh,
                 blend_function blend) {
    auto& r = reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (injected_(r, operation::alpha_blend))
        return false;
    if (!valid_dc_(r, dst) || !valid_dc_(r, src))
        return fail_(error_invalid_handle);
    if (blend.blend_op != ac_src_over || blend.blend_flags != 0 ||
        (blend.alpha_format & ~ac_src_alpha) != 0 || w < 0 || h < 0 || sw < 0 || sh < 0)
        return fail_(error_invalid_parameter);
    bitmap* s = surface_(src);
    // A source without pixels counts as 0 by 0, so any source block with a size fails the next
    // test; bit_blt treats such a source as done.
    int s_w = s ? s->width : 0;
    int s_h = s ? s->height : 0;
    // The source block must lie wholly inside its bitmap and is not clipped, so the loops below
    // only have to clip against the target.
    if (sx < 0 || sy < 0 || sx + sw > s_w || sy + sh > s_h)
        return fail_(error_invalid_parameter);
    bitmap* d = target_(dst);
    if (!d || w == 0 || h == 0 || sw == 0 || sh == 0)
        return true;
    if (d == s) {
        // Windows refuses overlapping blends inside one surface.
        bool apart = x + w <= sx || sx + sw <= x || y + h <= sy || sy + sh <= y;
        // Blocks that merely touch at an edge count as apart.
        if (!apart)
            return fail_(error_invalid_parameter);
    }
    const unsigned k = blend.source_constant_alpha;
    const bool per_pixel = (blend.alpha_format & ac_src_alpha) != 0;
    const int x0 = std::max(0, -x), x1 = std::min(w, d->width - x);
    const int y0 = std::max(0, -y), y1 = std::min(h, d->height - y);
    if (sw == w) {
        // Rows at their own width: the common case of composition, also when
        // rows are only repeated down (a row of one colour drawn as a box),
        // each row blended straight from its source row.
        for (int j = y0; j < y1; ++j) {
            // Target row j takes source row j * sh / h, rounded down: for sh 2 and h 4 the rows
            // are 0, 0, 1, 1. As j stays below h the result stays below sh, and long long keeps
            // the product from overflowing.
            const int row = sy + static_cast<int>(static_cast<long long>(j) * sh / h);
            const std::uint8_t* in = s->pixel(sx + x0, row);
            std::uint8_t* out = d->pixel(x + x0, y + j);
            if (per_pixel && k == 255) {
                blend_row_over_(in, out, x1 - x0);
                continue;
            }
            for (int i = x0; i < x1; ++i, in += 4, out += 4)
                blend_pixel_(in, out, k, per_pixel);
        }
        return true;
    }
    for (int j = y0; j < y1; ++j) {
        int syy = sy + static_cast<int>(static_cast<long long>(j) * sh / h);
        std::uint8_t* out = d->pixel(x + x0, y + j);
        for (int i = x0; i < x1; ++i, out += 4) {
            // Counted from the start of the unclipped block, so clipping does not shift the scale.
            // For sw 2 and w 5 the source columns are 0, 0, 0, 1, 1.
            int sxx = sx + static_cast<int>(static_cast<long long>(i) * sw / w);
            blend_pixel_(s->pixel(sxx, syy), out, k, per_pixel);
        }
    }
    return true;
}

bool fill_rect(hdc dc, rect area, std::uint8_t blue, std::uint8_t green, std::uint8_t red,
               std::uint8_t alpha) {
    auto& r = reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (injected_(r, operation::fill_rect))
        return false;
    if (!valid_dc_(r, dc))
        return fail_(error_invalid_handle);
    bitmap* d = target_(dc);
    if (!d)
        return true;
    // A negative width or height counts as zero, which leaves the loops with nothing to do and the
    // call successful.
    int x0 = std::max(0, area.x), x1 = std::min(d->width, area.x + std::max(0, area.width));
    int y0 = std::max(0, area.y), y1 = std::min(d->height, area.y + std::max(0, area.height));
    for (int j = y0; j < y1; ++j)
        for (int i = x0; i < x1; ++i) {
            // The four bytes are stored as given, alpha included; nothing is blended with what was
            // there.
            std::uint8_t* p = d->pixel(i, j);
            p[0] = blue;
            p[1] = green;
            p[2] = red;
            p[3] = alpha;
        }
    return true;
}

bool get_text_metrics(hdc dc, text_metrics& out) {
    {
        // The inner block ends the lock before the font is asked, so other threads can draw
        // meanwhile.
        auto& r = reg();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (injected_(r, operation::get_text_metrics))
            return false;
        if (!valid_dc_(r, dc))
            return fail_(error_invalid_handle);
    }
    if (!system_font_metrics_(out))
        return fail_(error_invalid_parameter);
    return true;
}

unsigned get_last_error() {
    return last_error;
}

void set_last_error(unsigned code) {
    last_error = code;
}

void fail_next(operation op, unsigned error_code, int times) {
    auto& r = reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto i = static_cast<std::size_t>(op);
    // Replaces what was left of an earlier request instead of adding to it; zero or less switches
    // the failure off.
    r.fail_count[i] = times;
    r.fail_code[i] = error_code;
}

void clear_failures() {
    auto& r = reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The codes may stay, because they are read only while a count is above zero.
    r.fail_count.fill(0);
}

// Counts window and memory contexts as well as bitmaps, so a caller can compare the number before
// and after some work to find objects it did not free.
std::size_t live_objects() {
    auto& r = reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.bitmaps.size() + r.contexts.size();
}

} // namespace platform::gdi
