#include "platform/image/image.h"
#include "platform/html/pictures/svg_source.h"
#include "platform/html/text/font_lock.h"
#include "platform/image/pixel_ops.h"
#include "platform/image/shrinking_decode.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>

namespace platform::image {

namespace {

thread_local std::string error_text;

// Bitmaps above this many bytes are refused as "out of memory".
constexpr std::size_t max_bitmap_bytes = std::size_t(1) << 30;

struct pixbuf_unref {
    void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using pixbuf_ptr = std::unique_ptr<GdkPixbuf, pixbuf_unref>;

// The image loader builds its list of formats, and GIO maps the MIME
// database by which the loader tells a picture's format, on the first call
// that needs them, each under a lock of its own library that the thread
// checker cannot see. Both are made here once, before any picture is
// decoded, under a std::call_once that orders them before every later use
// on any thread.
void prepare_loader_() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_slist_free(gdk_pixbuf_get_formats());
        // A 1 x 1 PNG, given untyped, so that its format is told by its bytes.
        static const guchar png[] = {
            0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
            0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
            0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
            0x9c, 0x63, 0x60, 0x60, 0x60, 0x60, 0x00, 0x00, 0x00, 0x05, 0x00, 0x01, 0xa5, 0xf6,
            0x45, 0x40, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
        if (GdkPixbufLoader* loader = gdk_pixbuf_loader_new()) {
            gdk_pixbuf_loader_write(loader, png, sizeof png, nullptr);
            gdk_pixbuf_loader_close(loader, nullptr);
            g_object_unref(loader);
        }
    });
}

struct hidden_encoders {
    std::mutex mutex;
    std::set<std::string> mimes;
};
hidden_encoders& hidden() {
    static hidden_encoders* h = new hidden_encoders;
    return *h;
}

status from_gerror_(GError* err, status fallback) {
    status s = fallback;
    if (err) {
        error_text = err->message ? err->message : "";
        if (err->domain == G_FILE_ERROR) {
            if (err->code == G_FILE_ERROR_NOENT || err->code == G_FILE_ERROR_NOTDIR ||
                err->code == G_FILE_ERROR_ISDIR)
                s = status::file_not_found;
            else if (err->code == G_FILE_ERROR_ACCES || err->code == G_FILE_ERROR_PERM)
                s = status::access_denied;
            else
                s = status::win32_error;
        } else if (err->domain == GDK_PIXBUF_ERROR) {
            if (err->code == GDK_PIXBUF_ERROR_UNKNOWN_TYPE ||
                err->code == GDK_PIXBUF_ERROR_UNSUPPORTED_OPERATION)
                s = status::unknown_image_format;
            else if (err->code == GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY)
                s = status::out_of_memory;
            else
                s = status::generic_error;
        }
        g_error_free(err);
    } else {
        error_text = "image library failed without a message";
    }
    return s;
}

// Whether decoding a picture that starts with these bytes may draw text:
// the image library draws an SVG picture with librsvg, which sets its text
// with pango in cairo's FreeType faces, opened and closed for the whole
// process (platform/html/text/font_lock.h). PNG, JPEG, GIF and BMP pictures are
// told by their first bytes and draw nothing; any other may be SVG.
bool may_draw_text_(const unsigned char* b, std::size_t size) {
    const auto starts = [&](const char* magic, std::size_t n) {
        return size >= n && std::memcmp(b, magic, n) == 0;
    };
    return !(starts("\x89PNG\r\n\x1a\n", 8) || starts("\xFF\xD8\xFF", 3) || starts("GIF87a", 6) ||
             starts("GIF89a", 6) || starts("BM", 2));
}

status fail_(status s, const std::string& text) {
    error_text = text;
    return s;
}

// The bytes of a picture that may be SVG as the image library's SVG loader,
// librsvg, may be given them: unpacked when packed, no larger than a page's
// SVG pictures may be and written again as they are
// (platform/html/pictures/svg_source.h). Only the program's own pictures (a
// skin's) are drawn here, in the program's process: every picture from
// outside is decoded in the picture helper (load_outside_file), under its
// limits of time and memory. A picture past the size bound is refused as
// one too large to decode; bytes that are no SVG document (XML of another
// kind, a damaged packing) as no picture.
status bounded_svg_(const void* data, std::size_t size, std::string& given) {
    std::string svg(static_cast<const char*>(data), size);
    if (!platform::html::unpack_svg_document(svg))
        return fail_(status::unknown_image_format, "no SVG picture in the data");
    std::string why;
    if (!platform::html::svg_for_librsvg(svg, given, why))
        return fail_(status::out_of_memory, "SVG picture not drawn: " + why);
    return status::ok;
}

// The pixbuf's straight RGB(A) as a pargb32 bitmap.
status from_pixbuf_(GdkPixbuf* pb, bitmap& out) {
    if (gdk_pixbuf_get_colorspace(pb) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pb) != 8)
        return fail_(status::unknown_image_format, "unsupported pixel layout");
    int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    int n = gdk_pixbuf_get_n_channels(pb);
    bool has_alpha = gdk_pixbuf_get_has_alpha(pb);
    int rs = gdk_pixbuf_get_rowstride(pb);
    const guchar* px = gdk_pixbuf_read_pixels(pb);
    bitmap b;
    status s = create(w, h, pixel_format::pargb32, b);
    if (s != status::ok)
        return s;
    for (int y = 0; y < h; ++y) {
        const guchar* in = px + static_cast<std::size_t>(y) * rs;
        std::uint8_t* o = b.pixel(0, y);
        for (int x = 0; x < w; ++x, in += n, o += 4) {
            std::uint8_t a = has_alpha ? in[3] : 255;
            o[0] = premultiply(in[2], a);
            o[1] = premultiply(in[1], a);
            o[2] = premultiply(in[0], a);
            o[3] = a;
        }
    }
    out = std::move(b);
    return status::ok;
}

// A straight-alpha pixbuf of the bitmap; without alpha when `alpha` is false.
pixbuf_ptr to_pixbuf_(const bitmap& in, bool alpha) {
    pixbuf_ptr pb(gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, in.width, in.height));
    if (!pb)
        return pb;
    int n = gdk_pixbuf_get_n_channels(pb.get());
    int rs = gdk_pixbuf_get_rowstride(pb.get());
    guchar* px = gdk_pixbuf_get_pixels(pb.get());
    for (int y = 0; y < in.height; ++y) {
        guchar* o = px + static_cast<std::size_t>(y) * rs;
        const std::uint8_t* p = in.pixel(0, y);
        for (int x = 0; x < in.width; ++x, p += 4, o += n) {
            std::uint8_t s[4] = {};
            read_straight(in.format, p, s);
            if (alpha) {
                o[0] = s[2];
                o[1] = s[1];
                o[2] = s[0];
                o[3] = s[3];
            } else {
                // Without an alpha channel the picture is laid on white, as
                // a page shows it, rather than its clear parts turning black.
                const unsigned a = s[3], clear = 255 - a;
                o[0] = static_cast<guchar>((s[2] * a + 255 * clear + 127) / 255);
                o[1] = static_cast<guchar>((s[1] * a + 255 * clear + 127) / 255);
                o[2] = static_cast<guchar>((s[0] * a + 255 * clear + 127) / 255);
            }
        }
    }
    return pb;
}

bool is_hidden_(const std::string& mime) {
    auto& h = hidden();
    std::lock_guard<std::mutex> lock(h.mutex);
    return h.mimes.count(mime) != 0;
}

} // namespace

const char* status_name(status s) {
    switch (s) {
    case status::ok:
        return "Ok";
    case status::generic_error:
        return "GenericError";
    case status::invalid_parameter:
        return "InvalidParameter";
    case status::out_of_memory:
        return "OutOfMemory";
    case status::not_implemented:
        return "NotImplemented";
    case status::win32_error:
        return "Win32Error";
    case status::file_not_found:
        return "FileNotFound";
    case status::value_overflow:
        return "ValueOverflow";
    case status::access_denied:
        return "AccessDenied";
    case status::unknown_image_format:
        return "UnknownImageFormat";
    }
    return "Unknown";
}

const std::string& last_error_text() {
    return error_text;
}

status report_failure(status s, const std::string& text) {
    return fail_(s, text);
}

status create(int width, int height, pixel_format format, bitmap& out) {
    if (width <= 0 || height <= 0)
        return fail_(status::invalid_parameter, "bitmap size must be positive");
    if (width > std::numeric_limits<int>::max() / 4 ||
        static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height) > max_bitmap_bytes)
        return fail_(status::out_of_memory, "bitmap too large");
    bitmap b;
    try {
        b.pixels.assign(static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height), 0);
    } catch (const std::bad_alloc&) {
        return fail_(status::out_of_memory, "no memory for the bitmap");
    }
    b.width = width;
    b.height = height;
    b.stride = width * 4;
    b.format = format;
    out = std::move(b);
    return status::ok;
}

status create_from(const std::uint8_t* data, int width, int height, int stride, pixel_format format,
                   bitmap& out) {
    if (!data || stride < width * 4)
        return fail_(status::invalid_parameter, "bad pixel buffer");
    bitmap b;
    status s = create(width, height, format, b);
    if (s != status::ok)
        return s;
    for (int y = 0; y < height; ++y)
        std::memcpy(b.pixel(0, y), data + static_cast<std::size_t>(y) * stride,
                    static_cast<std::size_t>(width) * 4);
    out = std::move(b);
    return status::ok;
}

status load_file(const std::string& path, bitmap& out) {
    prepare_loader_();
    char head[4096] = {};
    std::size_t read = 0;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        read = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
    }
    // A picture that may be SVG (or whose first bytes are all blanks) is
    // read whole and bounded as one in memory is, never given to librsvg
    // from its file.
    const std::string start(head, read);
    const std::size_t past_mark = start.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    if (platform::html::may_be_svg(head, read) ||
        (read > 0 && start.find_first_not_of(" \t\r\n\f\v", past_mark) == std::string::npos)) {
        // A file larger than any SVG picture drawn is not read.
        std::error_code unknown;
        if (std::filesystem::file_size(path, unknown) > platform::html::max_svg_bytes && !unknown)
            return fail_(status::out_of_memory, "SVG picture larger than " +
                                                    std::to_string(platform::html::max_svg_bytes) +
                                                    " bytes");
        gchar* bytes = nullptr;
        gsize size = 0;
        GError* err = nullptr;
        if (!g_file_get_contents(path.c_str(), &bytes, &size, &err))
            return from_gerror_(err, status::generic_error);
        const status s = load_memory(bytes, size, out);
        g_free(bytes);
        return s;
    }
    std::optional<platform::html::font_lock> fonts;
    if (may_draw_text_(reinterpret_cast<const unsigned char*>(head), read))
        fonts.emplace();
    GError* err = nullptr;
    pixbuf_ptr pb(gdk_pixbuf_new_from_file(path.c_str(), &err));
    fonts.reset();
    if (!pb)
        return from_gerror_(err, status::generic_error);
    return from_pixbuf_(pb.get(), out);
}

bool header_size(const void* data, std::size_t size, std::uint32_t& width, std::uint32_t& height) {
    const auto* b = static_cast<const unsigned char*>(data);
    const auto big_endian = [b](std::size_t at, int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | b[at + static_cast<std::size_t>(i)];
        return v;
    };
    std::uint32_t w = 0, h = 0;
    if (!b)
        return false;
    if (size >= 24 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0 &&
        std::memcmp(b + 12, "IHDR", 4) == 0) {
        w = big_endian(16, 4);
        h = big_endian(20, 4);
    } else if (size >= 10 &&
               (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0)) {
        w = b[6] | (b[7] << 8);
        h = b[8] | (b[9] << 8);
    } else if (size >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
        // The first start-of-frame segment holds the size.
        std::size_t at = 2;
        while (at + 9 < size && b[at] == 0xFF) {
            const unsigned marker = b[at + 1];
            if (marker == 0xFF) {
                ++at;
                continue;
            }
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
                at += 2;
                continue;
            }
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                marker != 0xCC) {
                h = big_endian(at + 5, 2);
                w = big_endian(at + 7, 2);
                break;
            }
            at += 2 + big_endian(at + 2, 2);
        }
    }
    if (w == 0 || h == 0)
        return false;
    width = w;
    height = h;
    return true;
}

status load_memory(const void* data, std::size_t size, bitmap& out, int fit_width, int fit_height) {
    if (!data || size == 0)
        return fail_(status::invalid_parameter, "no image data");
    // An SVG picture is bounded before the loader, whose SVG loader is
    // librsvg, is given it.
    std::string svg;
    if (platform::html::may_be_svg(static_cast<const char*>(data), size)) {
        const status s = bounded_svg_(data, size, svg);
        if (s != status::ok)
            return s;
        data = svg.data();
        size = svg.size();
    }
    // Pictures whose header we read are refused before the decoder sees them:
    // it would allocate the whole picture as soon as it has read the header.
    std::uint32_t claimed_width = 0, claimed_height = 0;
    if (header_size(data, size, claimed_width, claimed_height) &&
        static_cast<std::uint64_t>(claimed_width) * claimed_height > max_image_pixels)
        return fail_(status::out_of_memory,
                     "picture larger than " + std::to_string(max_image_pixels) + " pixels");
    // A PNG or JPEG larger than the box is decoded row by row into it,
    // never held whole.
    status shrunk = status::ok;
    if (decode_shrinking(data, size, fit_width, fit_height, out, shrunk))
        return shrunk;
    // Held until the loader has gone: an SVG loader's fonts go with it.
    std::optional<platform::html::font_lock> fonts;
    if (may_draw_text_(static_cast<const unsigned char*>(data), size))
        fonts.emplace();
    prepare_loader_();
    // An SVG picture is named as one: the loader would tell it only by a
    // root in its first bytes, past which a long prologue can run.
    GdkPixbufLoader* loader = svg.empty()
                                  ? gdk_pixbuf_loader_new()
                                  : gdk_pixbuf_loader_new_with_mime_type("image/svg+xml", nullptr);
    if (!loader)
        return fail_(status::unknown_image_format, "no loader for SVG pictures");
    // The picture's size is known from its header, before any pixel is
    // decoded: one past the bound stops the loading there, so that a small
    // file claiming a huge picture costs neither memory nor time; one larger
    // than the box asked for is decoded at the box's size.
    struct prepared {
        bool too_large = false;
        int fit_width = 0;
        int fit_height = 0;
    } state{false, fit_width, fit_height};
    g_signal_connect(
        loader, "size-prepared",
        G_CALLBACK(+[](GdkPixbufLoader* l, gint width, gint height, gpointer data) {
            auto* p = static_cast<prepared*>(data);
            if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) >
                max_image_pixels) {
                p->too_large = true;
                return;
            }
            if (p->fit_width <= 0 || p->fit_height <= 0 || width <= 0 || height <= 0 ||
                (width <= p->fit_width && height <= p->fit_height))
                return;
            const double factor = std::min(static_cast<double>(p->fit_width) / width,
                                           static_cast<double>(p->fit_height) / height);
            gdk_pixbuf_loader_set_size(l,
                                       std::max(1, static_cast<int>(std::lround(width * factor))),
                                       std::max(1, static_cast<int>(std::lround(height * factor))));
        }),
        &state);
    bool& too_large = state.too_large;
    GError* err = nullptr;
    bool ok = true;
    constexpr std::size_t slice = 64 * 1024;
    const auto* bytes = static_cast<const guchar*>(data);
    for (std::size_t at = 0; ok && !too_large && at < size; at += slice)
        ok = gdk_pixbuf_loader_write(loader, bytes + at, std::min(slice, size - at), &err);
    if (too_large) {
        if (err)
            g_error_free(err);
        gdk_pixbuf_loader_close(loader, nullptr);
        g_object_unref(loader);
        return fail_(status::out_of_memory,
                     "picture larger than " + std::to_string(max_image_pixels) + " pixels");
    }
    if (!ok) {
        gdk_pixbuf_loader_close(loader, nullptr);
        g_object_unref(loader);
        return from_gerror_(err, status::generic_error);
    }
    if (!gdk_pixbuf_loader_close(loader, &err)) {
        g_object_unref(loader);
        return from_gerror_(err, status::generic_error);
    }
    GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader); // owned by the loader
    if (pb)
        note_whole_decode_bytes(gdk_pixbuf_get_byte_length(pb) +
                                static_cast<std::size_t>(gdk_pixbuf_get_width(pb)) *
                                    gdk_pixbuf_get_height(pb) * 4);
    status s =
        pb ? from_pixbuf_(pb, out) : fail_(status::unknown_image_format, "no picture in the data");
    g_object_unref(loader);
    return s;
}

status convert(const bitmap& in, pixel_format format, bitmap& out) {
    if (in.empty())
        return fail_(status::invalid_parameter, "empty bitmap");
    bitmap b;
    status s = create(in.width, in.height, format, b);
    if (s != status::ok)
        return s;
    for (int y = 0; y < in.height; ++y) {
        const std::uint8_t* p = in.pixel(0, y);
        std::uint8_t* o = b.pixel(0, y);
        for (int x = 0; x < in.width; ++x, p += 4, o += 4) {
            if (in.format == format) {
                std::memcpy(o, p, 4);
                continue;
            }
            std::uint8_t pm[4] = {};
            read_premultiplied(in.format, p, pm);
            write_premultiplied(format, pm, o);
        }
    }
    out = std::move(b);
    return status::ok;
}

status to_premultiplied_bgra(const bitmap& in, std::vector<std::uint8_t>& out) {
    bitmap b;
    status s = convert(in, pixel_format::pargb32, b);
    if (s == status::ok)
        out = std::move(b.pixels);
    return s;
}

status from_gdi(const gdi::bitmap& in, bitmap& out) {
    if (in.width <= 0 || in.height <= 0)
        return fail_(status::invalid_parameter, "empty bitmap");
    return create_from(in.pixels.data(), in.width, in.height, in.stride, pixel_format::pargb32,
                       out);
}

std::vector<encoder> encoders() {
    std::vector<encoder> list;
    prepare_loader_();
    GSList* formats = gdk_pixbuf_get_formats();
    for (GSList* f = formats; f; f = f->next) {
        auto* fmt = static_cast<GdkPixbufFormat*>(f->data);
        if (!gdk_pixbuf_format_is_writable(fmt) || gdk_pixbuf_format_is_disabled(fmt))
            continue;
        gchar* name = gdk_pixbuf_format_get_name(fmt);
        gchar** mimes = gdk_pixbuf_format_get_mime_types(fmt);
        // The first MIME type of a format is its canonical one.
        if (mimes && mimes[0] && !is_hidden_(mimes[0]))
            list.push_back({mimes[0], name ? name : ""});
        g_strfreev(mimes);
        g_free(name);
    }
    g_slist_free(formats);
    return list;
}

bool find_encoder(const std::string& mime_type, encoder& out) {
    for (auto& e : encoders())
        if (e.mime_type == mime_type) {
            out = e;
            return true;
        }
    return false;
}

status encode(const bitmap& in, const std::string& mime_type, std::vector<std::uint8_t>& out) {
    if (in.empty())
        return fail_(status::invalid_parameter, "empty bitmap");
    encoder enc;
    if (!find_encoder(mime_type, enc))
        return fail_(status::file_not_found, "no encoder for \"" + mime_type + "\"");
    bool alpha = enc.format != "jpeg";
    pixbuf_ptr pb = to_pixbuf_(in, alpha);
    if (!pb)
        return fail_(status::out_of_memory, "no memory for the encoder's copy");
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* err = nullptr;
    if (!gdk_pixbuf_save_to_buffer(pb.get(), &buffer, &size, enc.format.c_str(), &err, nullptr))
        return from_gerror_(err, status::generic_error);
    out.assign(reinterpret_cast<std::uint8_t*>(buffer),
               reinterpret_cast<std::uint8_t*>(buffer) + size);
    g_free(buffer);
    return status::ok;
}

status save_file(const bitmap& in, const std::string& path, const std::string& mime_type) {
    if (path.empty())
        return fail_(status::invalid_parameter, "empty path");
    std::vector<std::uint8_t> data;
    status s = encode(in, mime_type, data);
    if (s != status::ok)
        return s;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        int e = errno;
        std::string text = path + ": " + std::strerror(e);
        if (e == EACCES || e == EPERM || e == EROFS)
            return fail_(status::access_denied, text);
        if (e == ENOENT || e == ENOTDIR)
            return fail_(status::file_not_found, text);
        return fail_(status::win32_error, text);
    }
    bool written = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    int e = written ? 0 : errno;
    if (std::fclose(f) != 0 && written) {
        written = false;
        e = errno;
    }
    if (!written) {
        std::remove(path.c_str());
        return fail_(status::win32_error, path + ": " + std::strerror(e));
    }
    return status::ok;
}

void hide_encoder(const std::string& mime_type, bool hidden_flag) {
    auto& h = hidden();
    std::lock_guard<std::mutex> lock(h.mutex);
    if (hidden_flag)
        h.mimes.insert(mime_type);
    else
        h.mimes.erase(mime_type);
}

} // namespace platform::image
