// Drawing and scaling of platform/image bitmaps. All filtering happens on
// premultiplied pixels, so transparent neighbours never bleed their colour.
#include "platform/image/image.h"
#include "platform/image/pixel_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace platform::image {

namespace {

// A premultiplied working picture: 4 floats per pixel would cost memory for
// large covers, so bytes are kept and filtering works a row at a time.
struct work {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> px; // B, G, R, A premultiplied, top-down

    // Pixels are packed without row padding, so a row is `width` * 4 bytes, unlike a bitmap, which
    // has its own stride. The index is widened to size_t before multiplying, and nothing here
    // checks x and y: callers keep them inside the picture.
    std::uint8_t* at(int x, int y) {
        return px.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    }
    const std::uint8_t* at(int x, int y) const {
        return px.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    }
};

// The key is matched against straight red, green and blue only. A fully transparent pixel never
// matches, and a null key matches nothing.
bool keyed_(const std::uint8_t* straight, const color* key) {
    return key && straight[3] != 0 && straight[2] == key->red && straight[1] == key->green &&
           straight[0] == key->blue;
}

// `r` of `src`, premultiplied, keyed; pixels outside the picture transparent.
work extract_(const bitmap& src, rect r, const color* key) {
    work w;
    w.width = r.width;
    w.height = r.height;
    // Starting from zeros is what makes the skipped pixels below transparent. With r.x = -2,
    // columns 0 and 1 of the result have no source and stay at 0.
    w.px.assign(static_cast<std::size_t>(r.width) * r.height * 4, 0);
    for (int y = 0; y < r.height; ++y) {
        int sy = r.y + y;
        if (sy < 0 || sy >= src.height)
            continue;
        for (int x = 0; x < r.width; ++x) {
            int sx = r.x + x;
            if (sx < 0 || sx >= src.width)
                continue;
            const std::uint8_t* p = src.pixel(sx, sy);
            // The key names a straight colour, so a premultiplied pixel has its alpha divided out
            // before comparing. A pargb32 blue of 64 at alpha 128 compares as (64 * 255 + 64) /
            // 128 = 128.
            if (key) {
                std::uint8_t s[4] = {};
                read_straight(src.format, p, s);
                if (keyed_(s, key))
                    continue;
            }
            read_premultiplied(src.format, p, w.at(x, y));
        }
    }
    return w;
}

// Both curves give 1 at distance 0 and 0 at other whole distances. Cubic gives 0.5625 at 0.5 and
// -0.0625 at 1.5. Those negative weights can push a sum below 0 or above 255, which is why results
// go through clamp_byte_. A filter other than bilinear gets the cubic curve; resample_ handles
// nearest before coming here.
double kernel_(interpolation f, double t) {
    t = std::fabs(t);
    if (f == interpolation::bilinear)
        return t < 1.0 ? 1.0 - t : 0.0;
    // Cubic convolution with a = -0.5.
    const double a = -0.5;
    if (t < 1.0)
        return ((a + 2.0) * t - (a + 3.0)) * t * t + 1.0;
    if (t < 2.0)
        return (((t - 5.0) * t + 8.0) * t - 4.0) * a;
    return 0.0;
}

// One output position's weights for consecutive source positions starting at `first`. `first` may
// be negative and the run may pass the end, so resample_ clamps the index when it reads.
struct tap {
    int first = 0;
    std::vector<float> weights;
};

// Source taps of every output position along one axis.
std::vector<tap> taps_(int in, int out, interpolation f) {
    std::vector<tap> list(static_cast<std::size_t>(out));
    double scale = static_cast<double>(in) / out;
    // When shrinking, the kernel is stretched by the scale so that no source pixel is stepped
    // over. Going from 8 to 2 with bilinear, scale is 4 and radius 4, so output 0 is centred at
    // 1.5 and takes sources -2 to 5. When enlarging, widen stays 1 and the kernel keeps its own
    // width.
    double widen = std::max(1.0, scale);
    double radius = (f == interpolation::bilinear ? 1.0 : 2.0) * widen;
    for (int o = 0; o < out; ++o) {
        // Pixel centres lie at half positions. Going from 2 to 4, output 0 is centred at -0.25 and
        // takes sources -1 and 0 with bilinear weights 0.25 and 0.75.
        double center = (o + 0.5) * scale - 0.5;
        int lo = static_cast<int>(std::floor(center - radius)) + 1;
        int hi = static_cast<int>(std::floor(center + radius));
        tap& t = list[static_cast<std::size_t>(o)];
        t.first = lo;
        double sum = 0;
        std::vector<double> w;
        for (int i = lo; i <= hi; ++i) {
            double k = kernel_(f, (i - center) / widen);
            w.push_back(k);
            sum += k;
        }
        // Dividing by the sum makes the weights add up to 1, so an evenly coloured area keeps its
        // value whatever samples the kernel happened to hit.
        for (double k : w)
            t.weights.push_back(static_cast<float>(sum != 0 ? k / sum : 0));
    }
    return list;
}

inline std::uint8_t clamp_byte_(float v, float limit) {
    // Written as a negated test so that NaN also ends as 0 instead of reaching the cast.
    if (!(v > 0))
        return 0;
    v = std::min(v, limit);
    return static_cast<std::uint8_t>(v + 0.5f);
}

// Nearest copies whole pixels. The other filters run as two one-dimensional passes, across and
// then down, which costs far fewer reads per pixel than a square of taps.
work resample_(const work& in, int ow, int oh, interpolation f) {
    work out;
    out.width = ow;
    out.height = oh;
    out.px.assign(static_cast<std::size_t>(ow) * oh * 4, 0);
    if (f == interpolation::nearest) {
        for (int y = 0; y < oh; ++y) {
            // Rounds down, so the index never reaches in.height: from 5 rows to 2, outputs 0 and 1
            // take rows 0 and 2. The product is formed in long long because it can exceed an int.
            int sy = static_cast<int>(static_cast<long long>(y) * in.height / oh);
            for (int x = 0; x < ow; ++x) {
                int sx = static_cast<int>(static_cast<long long>(x) * in.width / ow);
                std::memcpy(out.at(x, y), in.at(sx, sy), 4);
            }
        }
        return out;
    }
    // Horizontal pass into floats, then vertical pass into bytes.
    auto tx = taps_(in.width, ow, f);
    auto ty = taps_(in.height, oh, f);
    // Has the output's width but still the input's height. Values stay unrounded and unclamped
    // between the passes, so rounding happens once and cubic overshoot can still cancel out in the
    // second pass.
    std::vector<float> mid(static_cast<std::size_t>(ow) * in.height * 4, 0.f);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < ow; ++x) {
            const tap& t = tx[static_cast<std::size_t>(x)];
            float acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                // Taps beyond the edge repeat the border pixel rather than reading outside the
                // buffer or mixing in transparency.
                int sx = std::clamp(t.first + static_cast<int>(k), 0, in.width - 1);
                const std::uint8_t* p = in.at(sx, y);
                for (int c = 0; c < 4; ++c)
                    acc[c] += t.weights[k] * p[c];
            }
            float* m = &mid[(static_cast<std::size_t>(y) * ow + x) * 4];
            for (int c = 0; c < 4; ++c)
                m[c] = acc[c];
        }
    for (int y = 0; y < oh; ++y) {
        const tap& t = ty[static_cast<std::size_t>(y)];
        for (int x = 0; x < ow; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                int sy = std::clamp(t.first + static_cast<int>(k), 0, in.height - 1);
                const float* m = &mid[(static_cast<std::size_t>(sy) * ow + x) * 4];
                for (int c = 0; c < 4; ++c)
                    acc[c] += t.weights[k] * m[c];
            }
            std::uint8_t* o = out.at(x, y);
            // Alpha must be finished first, since its rounded byte is the limit for the colours. A
            // colour sum of 103.2 over an alpha of 100 is stored as 100.
            o[3] = clamp_byte_(acc[3], 255.f);
            // Premultiplied colour never exceeds its alpha.
            for (int c = 0; c < 3; ++c)
                o[c] = clamp_byte_(acc[c], o[3]);
        }
    }
    return out;
}

// Whether a draw's alpha factor changes its pixels at all.
bool alpha_applies_(float alpha) {
    return std::fabs(alpha - 1.0f) > 1.1920929e-07f;
}

// Colour and alpha are scaled by the same factor, which keeps the pixels premultiplied. Factors
// outside 0 to 1 are clamped, so an alpha of 3 acts as 1.
void apply_alpha_(work& w, float alpha) {
    float a = std::clamp(alpha, 0.f, 1.f);
    for (auto& b : w.px)
        b = static_cast<std::uint8_t>(b * a + 0.5f);
}

// The picture that `src_rect` of `src` becomes at the destination's size.
status prepare_(const bitmap& src, rect src_rect, rect dst_rect, const draw_options& o, work& out,
                bool& nothing) {
    nothing = false;
    // The pixel buffer must hold stride * height bytes, because extract_ reads it without further
    // checks beyond the row and column bounds.
    if (src.empty() || src.pixels.size() < static_cast<std::size_t>(src.stride) * src.height)
        return report_failure(status::invalid_parameter, "draw: empty source picture");
    if (src_rect.width < 0 || src_rect.height < 0 || dst_rect.width < 0 || dst_rect.height < 0)
        return report_failure(status::invalid_parameter, "draw: negative rectangle size");
    if (!std::isfinite(o.alpha))
        return report_failure(status::invalid_parameter, "draw: alpha is not finite");
    // A zero size is a successful draw of nothing, reported through `nothing`. It is tested after
    // the checks above, so bad arguments are refused even for an empty rectangle, and before the
    // scaling, which divides by the destination's size.
    if (src_rect.width == 0 || src_rect.height == 0 || dst_rect.width == 0 ||
        dst_rect.height == 0) {
        nothing = true;
        return status::ok;
    }
    // Keyed pixels become transparent before any filtering, so the key colour is not blended into
    // its neighbours. After scaling, mixed edge pixels would no longer match the key.
    work w = extract_(src, src_rect, o.key);
    // At equal sizes the filter is skipped altogether and the pixels pass through unchanged.
    if (w.width != dst_rect.width || w.height != dst_rect.height)
        w = resample_(w, dst_rect.width, dst_rect.height, o.filter);
    if (alpha_applies_(o.alpha))
        apply_alpha_(w, o.alpha);
    out = std::move(w);
    return status::ok;
}

// Source over destination into a premultiplied B, G, R, A pixel.
inline void over_(const std::uint8_t* s, std::uint8_t* d) {
    // With s at 128 in colour and alpha over a d of 255, inv is 127 and the result 128 + (255 *
    // 127 + 127) / 255 = 255. The cap catches colour bytes larger than their alpha.
    unsigned inv = 255u - s[3];
    for (int c = 0; c < 4; ++c) {
        unsigned v = s[c] + (d[c] * inv + 127u) / 255u;
        d[c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
    }
}

template <class PixelAt>
void compose_(const work& w, rect dst_rect, int tw, int th, pixel_format tf, PixelAt at) {
    // Clips to the target, so `at` is asked only for pixels inside it. With dst_rect.x = -3, a
    // 10-wide picture and a 5-wide target, x runs from 3 to 7 and lands on columns 0 to 4.
    int x0 = std::max(0, -dst_rect.x), x1 = std::min(w.width, tw - dst_rect.x);
    int y0 = std::max(0, -dst_rect.y), y1 = std::min(w.height, th - dst_rect.y);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::uint8_t* s = w.at(x, y);
            // Skips only pixels that are zero in all four bytes, since blending them would change
            // nothing. Zero alpha alone is not enough: a pargb32 source can carry colour there,
            // and over_ adds it.
            if (s[3] == 0 && s[0] == 0 && s[1] == 0 && s[2] == 0)
                continue;
            std::uint8_t* t = at(dst_rect.x + x, dst_rect.y + y);
            if (s[3] == 255) {
                // An opaque pixel covers the target whatever it held: copying it gives
                // the blend's result without reading the target back.
                if (tf == pixel_format::pargb32)
                    std::memcpy(t, s, 4);
                else
                    write_premultiplied(tf, s, t);
            } else if (tf == pixel_format::pargb32) {
                over_(s, t);
            } else {
                // Other target formats are blended in premultiplied form and converted back. An
                // rgb32 target is read as opaque, so it stays opaque.
                std::uint8_t d[4] = {};
                read_premultiplied(tf, t, d);
                over_(s, d);
                write_premultiplied(tf, d, t);
            }
        }
}

} // namespace

// The source is copied into `w` before the first target pixel is written, so `src` and `target`
// may be the same bitmap even with overlapping rectangles. A refused draw leaves the target
// untouched.
status draw(const bitmap& src, rect src_rect, bitmap& target, rect dst_rect,
            const draw_options& options) {
    if (target.empty())
        return report_failure(status::invalid_parameter, "draw: empty target");
    work w;
    bool nothing = false;
    status s = prepare_(src, src_rect, dst_rect, options, w, nothing);
    if (s != status::ok || nothing)
        return s;
    compose_(w, dst_rect, target.width, target.height, target.format,
             [&](int x, int y) { return target.pixel(x, y); });
    return status::ok;
}

// Works as the overload above, except that a gdi::bitmap has no format to ask for and is handled
// as pargb32.
status draw(const bitmap& src, rect src_rect, gdi::bitmap& target, rect dst_rect,
            const draw_options& options) {
    if (target.width <= 0 || target.height <= 0)
        return report_failure(status::invalid_parameter, "draw: empty target");
    work w;
    bool nothing = false;
    status s = prepare_(src, src_rect, dst_rect, options, w, nothing);
    if (s != status::ok || nothing)
        return s;
    compose_(w, dst_rect, target.width, target.height, pixel_format::pargb32,
             [&](int x, int y) { return target.pixel(x, y); });
    return status::ok;
}

// Replaces the target's pixels rather than blending over them, so an alpha of 0 clears it. Pure
// red at 0.5 is stored as 0, 0, 128, 128, since 255 * 0.5 + 0.5 is cut to 128.
status fill(gdi::bitmap& target, const color& c, float alpha) {
    if (target.width <= 0 || target.height <= 0)
        return report_failure(status::invalid_parameter, "draw: empty target");
    if (!std::isfinite(alpha))
        return report_failure(status::invalid_parameter, "draw: alpha is not finite");
    // The picture's pixel, read premultiplied (opaque), at the alpha factor.
    work one;
    one.width = one.height = 1;
    one.px = {c.blue, c.green, c.red, 255};
    if (alpha_applies_(alpha))
        apply_alpha_(one, alpha);
    const std::uint8_t* p = one.px.data();
    // Four equal bytes, as for opaque white or a fully transparent fill, let memset write whole
    // rows.
    if (p[0] == p[1] && p[1] == p[2] && p[2] == p[3]) {
        for (int y = 0; y < target.height; ++y)
            std::memset(target.row(y), p[0], static_cast<std::size_t>(target.width) * 4);
        return status::ok;
    }
    for (int y = 0; y < target.height; ++y) {
        std::uint8_t* row = target.row(y);
        for (int x = 0; x < target.width; ++x)
            std::memcpy(row + static_cast<std::size_t>(x) * 4, p, 4);
    }
    return status::ok;
}

status draw(const bitmap& src, rect src_rect, gdi::hdc target, rect dst_rect,
            const draw_options& options) {
    gdi::hbitmap b = gdi::current_bitmap(target);
    if (!b)
        return report_failure(status::win32_error, "draw: no bitmap in the device context");
    if (b == gdi::stock_bitmap())
        return status::ok; // nothing to draw on, as GDI's 1 x 1 stock bitmap
    return draw(src, src_rect, *b, dst_rect, options);
}

status scale(const bitmap& in, int width, int height, bitmap& out, interpolation filter) {
    if (in.empty() || width <= 0 || height <= 0)
        return report_failure(status::invalid_parameter, "scale: empty picture or size");
    // An argb32 picture keeps its format; rgb32 and pargb32 pictures both come out as pargb32.
    pixel_format f =
        in.format == pixel_format::argb32 ? pixel_format::argb32 : pixel_format::pargb32;
    bitmap b;
    status s = create(width, height, f, b);
    if (s != status::ok)
        return s;
    draw_options o;
    o.filter = filter;
    s = draw(in, {0, 0, in.width, in.height}, b, {0, 0, width, height}, o);
    // `out` is replaced only on success, and the result is built in a separate bitmap, so `in` and
    // `out` may be the same object.
    if (s == status::ok)
        out = std::move(b);
    return s;
}

} // namespace platform::image
