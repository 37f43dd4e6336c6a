#include "platform/picture_helper/helper_serve.h"

#include "platform/image/image.h"
#include "platform/picture_helper/helper_confine.h"
#include "platform/pictures/picture_wire.h"

#include <cairo.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <librsvg/rsvg.h>
#include <netinet/in.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace platform::pictures {
namespace {

// The fonts handed over, by the program's id: a memfd copy of each, which
// fontconfig reads by its /proc path (the only files the helper opens that
// are not below the font folders). The program keeps their bytes within a
// bound and tells the helper which to let go; the helper holds no more
// than a quarter of its memory limit in them whatever it is told.
struct font_copy {
    int fd = -1;
    std::uint64_t bytes = 0;
};
std::map<unsigned, font_copy> fonts_;
std::uint64_t font_bytes_ = 0;
std::uint64_t most_font_bytes_ = 64ull << 20;

// Font maps of the sets of fonts asked for lately, by their lines.
struct font_set {
    std::string key;
    PangoFontMap* map = nullptr;
};
std::list<font_set> maps_;
constexpr std::size_t kept_maps = 4;

// Ends the process when a job has taken its CPU time.
timer_t cpu_timer_;

#if defined(__SANITIZE_THREAD__)
// The sanitizers make a job's code several times slower (our own code: the
// image loader's rows, the pixels' conversion): the helper allows that much
// more CPU time and counts what a job took in the time it would have taken
// unchecked, so that the program's limits and page budget mean what they
// mean in a build without them.
constexpr std::uint32_t checked_slowdown = 10;
#elif defined(__SANITIZE_ADDRESS__)
constexpr std::uint32_t checked_slowdown = 2;
#else
constexpr std::uint32_t checked_slowdown = 1;
#endif

void arm_(std::uint32_t cpu_ms) {
    cpu_ms = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t(cpu_ms) * checked_slowdown, UINT32_MAX));
    itimerspec when{};
    when.it_value.tv_sec = cpu_ms / 1000;
    when.it_value.tv_nsec = static_cast<long>(cpu_ms % 1000) * 1000000L;
    ::timer_settime(cpu_timer_, 0, &when, nullptr);
}

void disarm_() {
    itimerspec none{};
    ::timer_settime(cpu_timer_, 0, &none, nullptr);
}

long long cpu_us_() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// A copy of a font file in memory, its bytes read from `fd`, no more than
// `most` of them; -1 on failure.
font_copy font_copy_(int fd, std::uint64_t most) {
    font_copy copy;
    copy.fd = ::memfd_create("quarlo-font", MFD_CLOEXEC);
    if (copy.fd < 0)
        return copy;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            return copy;
        copy.bytes += n > 0 ? static_cast<std::uint64_t>(n) : 0;
        if (n < 0 || copy.bytes > most ||
            ::write(copy.fd, buffer, static_cast<std::size_t>(n)) != n) {
            ::close(copy.fd);
            return font_copy{};
        }
    }
}

std::string proc_path_(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// Adds face `index` of `file` to the application fonts of `config`,
// known by `families`, as the program's configuration of the book's fonts
// holds it.
void add_face_(FcConfig* config, const std::string& file, int index,
               const std::vector<std::string>& families) {
    FcFontSet* fonts = FcConfigGetFonts(config, FcSetApplication);
    if (!fonts) {
        // fontconfig makes the set with the first file added: the faces
        // that adds go again, to be added as named.
        FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()));
        fonts = FcConfigGetFonts(config, FcSetApplication);
        if (!fonts)
            return;
        for (int i = 0; i < fonts->nfont; ++i)
            FcPatternDestroy(fonts->fonts[i]);
        fonts->nfont = 0;
    }
    int count = 0;
    FcPattern* face =
        FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()), index, nullptr, &count);
    if (!face)
        return;
    if (!families.empty()) {
        FcPatternDel(face, FC_FAMILY);
        FcPatternDel(face, FC_FAMILYLANG);
        for (const std::string& family : families) {
            FcPatternAddString(face, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
            FcPatternAddString(face, FC_FAMILYLANG, reinterpret_cast<const FcChar8*>("en"));
        }
    }
    if (!FcFontSetAdd(fonts, face))
        FcPatternDestroy(face);
}

// The font map of the system's fonts and those of `fonts` (held ones),
// known by their lines `key`.
PangoFontMap* map_of_(const std::vector<wire::font_line>& fonts, const std::string& key) {
    if (fonts.empty())
        return nullptr;
    for (auto it = maps_.begin(); it != maps_.end(); ++it)
        if (it->key == key) {
            maps_.splice(maps_.begin(), maps_, it);
            return it->map;
        }
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return nullptr;
    for (const wire::font_line& font : fonts)
        add_face_(config, proc_path_(fonts_.at(font.id).fd), font.index, font.families);
    PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
    FcConfigDestroy(config); // the map holds its own reference
    maps_.push_front(font_set{key, map});
    if (maps_.size() > kept_maps) {
        g_object_unref(maps_.back().map);
        maps_.pop_back();
    }
    return map;
}

// Lets every font map go (they name fonts' descriptors by number).
void forget_maps_() {
    for (font_set& set : maps_)
        g_object_unref(set.map);
    maps_.clear();
}

// A length of the SVG's own size in CSS pixels; false for a percentage
// (a size taken from where it is shown).
bool pixels_of_(const RsvgLength& length, double font_size, double& px) {
    switch (length.unit) {
    case RSVG_UNIT_PX:
        px = length.length;
        return true;
    case RSVG_UNIT_EM:
        px = length.length * font_size;
        return true;
    case RSVG_UNIT_EX:
        px = length.length * font_size / 2;
        return true;
    case RSVG_UNIT_IN:
        px = length.length * 96;
        return true;
    case RSVG_UNIT_CM:
        px = length.length * 96 / 2.54;
        return true;
    case RSVG_UNIT_MM:
        px = length.length * 96 / 25.4;
        return true;
    case RSVG_UNIT_PT:
        px = length.length * 96 / 72;
        return true;
    case RSVG_UNIT_PC:
        px = length.length * 16;
        return true;
    default:
        return false;
    }
}

void say_(wire::reply& reply, const std::string& why) {
    std::snprintf(reply.why, sizeof reply.why, "%s", why.c_str());
}

// A sealed memfd of `stride` x `height` bytes, mapped at `pixels`.
int pixels_fd_(int stride, int height, unsigned char*& pixels) {
    const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    const int fd = ::memfd_create("quarlo-pixels", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0 ||
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return -1;
    }
    void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED) {
        ::close(fd);
        return -1;
    }
    pixels = static_cast<unsigned char*>(at);
    return fd;
}

RsvgHandle* svg_handle_(const char* bytes, std::size_t size, wire::reply& reply) {
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes), size, &error);
    if (!handle) {
        reply.result = wire::outcome::no_picture;
        say_(reply, std::string("cannot be read: ") + (error ? error->message : "no SVG"));
        if (error)
            g_error_free(error);
        return nullptr;
    }
    rsvg_handle_set_dpi(handle, 96);
    return handle;
}

void svg_size_(const char* bytes, std::size_t size, wire::reply& reply) {
    RsvgHandle* handle = svg_handle_(bytes, size, reply);
    if (!handle)
        return;
    gboolean has_width = FALSE, has_height = FALSE, has_view = FALSE;
    RsvgLength width{}, height{};
    RsvgRectangle view{};
    rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &width, &has_height, &height,
                                         &has_view, &view);
    g_object_unref(handle);
    double w = 0, h = 0;
    const bool sized = has_width && has_height && pixels_of_(width, 16, w) &&
                       pixels_of_(height, 16, h) && w >= 1 && h >= 1;
    if (!sized && has_view && view.width >= 1 && view.height >= 1) {
        w = view.width;
        h = view.height;
    } else if (!sized) {
        w = 300;
        h = 150;
    }
    reply.width = static_cast<int>(std::lround(std::min(w, 100000.0)));
    reply.height = static_cast<int>(std::lround(std::min(h, 100000.0)));
    reply.result = wire::outcome::drawn;
}

int svg_draw_(const char* bytes, std::size_t size, int width, int height,
              const std::vector<wire::font_line>& fonts, wire::reply& reply) {
    // A picture far larger than any screen is drawn no larger than that.
    if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > 64LL * 1024 * 1024) {
        say_(reply, "its size is out of bounds");
        return -1;
    }
    RsvgHandle* handle = svg_handle_(bytes, size, reply);
    if (!handle)
        return -1;
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    unsigned char* pixels = nullptr;
    const int fd = pixels_fd_(stride, height, pixels);
    if (fd < 0) {
        g_object_unref(handle);
        say_(reply, "no memory for its pixels");
        return -1;
    }
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, stride);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
    // librsvg sets text in the default font map: the book's fonts with
    // the system's while the picture draws.
    PangoFontMap* book = map_of_(fonts, wire::write_font_lines(fonts));
    PangoFontMap* before = nullptr;
    if (book) {
        before = pango_cairo_font_map_get_default();
        g_object_ref(before);
        pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(book));
    }
    GError* error = nullptr;
    const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
    if (before) {
        pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(before));
        g_object_unref(before);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    ::munmap(pixels, static_cast<std::size_t>(stride) * height);
    if (!drawn) {
        say_(reply, std::string("cannot be drawn: ") + (error ? error->message : "librsvg failed"));
        if (error)
            g_error_free(error);
        ::close(fd);
        return -1;
    }
    reply.result = wire::outcome::drawn;
    reply.width = width;
    reply.height = height;
    reply.stride = stride;
    return fd;
}

int decode_(const char* bytes, std::size_t size, int fit_width, int fit_height,
            wire::reply& reply) {
    platform::image::bitmap picture;
    const platform::image::status s =
        platform::image::load_memory(bytes, size, picture, fit_width, fit_height);
    if (s != platform::image::status::ok) {
        reply.status = static_cast<std::int32_t>(s);
        reply.result = s == platform::image::status::unknown_image_format
                           ? wire::outcome::no_picture
                           : wire::outcome::failed;
        say_(reply, platform::image::last_error_text());
        return -1;
    }
    if (picture.format != platform::image::pixel_format::pargb32) {
        std::vector<std::uint8_t> bgra;
        if (platform::image::to_premultiplied_bgra(picture, bgra) != platform::image::status::ok) {
            say_(reply, "its colours cannot be converted");
            return -1;
        }
        picture.pixels = std::move(bgra);
        picture.stride = picture.width * 4;
    }
    unsigned char* pixels = nullptr;
    const int fd = pixels_fd_(picture.stride, picture.height, pixels);
    if (fd < 0) {
        say_(reply, "no memory for its pixels");
        return -1;
    }
    std::memcpy(pixels, picture.pixels.data(),
                static_cast<std::size_t>(picture.stride) * picture.height);
    ::munmap(pixels, static_cast<std::size_t>(picture.stride) * picture.height);
    reply.result = wire::outcome::drawn;
    reply.width = picture.width;
    reply.height = picture.height;
    reply.stride = picture.stride;
    return fd;
}

// Loads the image loaders and librsvg's own parts (fonts, shaping) while
// files may still be read, by drawing a little of each.
void warm_up_() {
    GSList* formats = gdk_pixbuf_get_formats();
    for (GSList* f = formats; f; f = f->next) {
        gchar* name = gdk_pixbuf_format_get_name(static_cast<GdkPixbufFormat*>(f->data));
        if (GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(name, nullptr)) {
            gdk_pixbuf_loader_close(loader, nullptr);
            g_object_unref(loader);
        }
        g_free(name);
    }
    g_slist_free(formats);
    // A picture of no named kind is told by its bytes, against the MIME
    // database.
    static const unsigned char png[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
        0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
        0x9c, 0x63, 0x60, 0x60, 0x60, 0x60, 0x00, 0x00, 0x00, 0x05, 0x00, 0x01, 0xa5, 0xf6,
        0x45, 0x40, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    platform::image::bitmap dot;
    (void)platform::image::load_memory(png, sizeof png, dot); // only loading what it needs
    static const char svg[] =
        "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'>"
        "<filter id='b'><feGaussianBlur stdDeviation='1'/></filter>"
        "<text x='0' y='7' font-size='8' filter='url(#b)'>Ag \xd8\xa8 \xe4\xb8\x80</text></svg>";
    wire::reply ignored;
    const int fd = svg_draw_(svg, sizeof svg - 1, 8, 8, {}, ignored);
    if (fd >= 0)
        ::close(fd);
}

// The folders fonts are read from: fontconfig's font folders, its own
// configuration and caches; and the MIME database, by which the image
// loader tells a picture's kind.
std::vector<std::string> font_folders_() {
    std::vector<std::string> folders{
        "/usr/share/fonts",      "/usr/local/share/fonts", "/etc/fonts",
        "/var/cache/fontconfig", "/usr/share/fontconfig",  "/usr/share/mime",
        "/usr/local/share/mime"};
    FcConfig* config = FcConfigGetCurrent();
    for (FcStrList* list : {FcConfigGetFontDirs(config), FcConfigGetCacheDirs(config)}) {
        if (!list)
            continue;
        while (FcChar8* dir = FcStrListNext(list))
            folders.emplace_back(reinterpret_cast<const char*>(dir));
        FcStrListDone(list);
    }
    return folders;
}

// The private data the process holds now, in bytes.
std::uint64_t data_bytes_() {
    FILE* status = std::fopen("/proc/self/status", "re");
    if (!status)
        return 0;
    char line[256];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmData: %llu kB", &kb) == 1)
            break;
    std::fclose(status);
    return kb * 1024;
}

// Takes the fonts a request's lines hand over (with descriptors from `fd`
// on, in order) and lets go of those they say; gives the lines of the
// fonts to draw with that the helper holds.
std::vector<wire::font_line> take_fonts_(const std::string& text,
                                         std::vector<int>::const_iterator fd,
                                         std::vector<int>::const_iterator end) {
    std::vector<wire::font_line> lines, known;
    if (!wire::read_font_lines(text, lines))
        return known;
    for (wire::font_line& line : lines) {
        const auto old = fonts_.find(line.id);
        if (line.hand != wire::font_hand::held && old != fonts_.end()) {
            // Handed again, or let go: the maps that name it go too.
            forget_maps_();
            ::close(old->second.fd);
            font_bytes_ -= old->second.bytes;
            fonts_.erase(old);
        }
        if (line.hand == wire::font_hand::forget)
            continue;
        if (line.hand == wire::font_hand::handed) {
            if (fd == end)
                continue;
            const font_copy copy = font_copy_(*fd++, most_font_bytes_ - font_bytes_);
            if (copy.fd < 0)
                continue;
            fonts_[line.id] = copy;
            font_bytes_ += copy.bytes;
        }
        if (fonts_.count(line.id))
            known.push_back(std::move(line));
    }
    return known;
}

// Ends the process as soon as its socket closes (the program ended it, or
// is gone), also while a job runs: a helper outlives no program, whichever
// of its threads started it.
void* watch_socket_(void* socket) {
    pollfd watch{static_cast<int>(reinterpret_cast<std::intptr_t>(socket)), 0, 0};
    for (;;)
        if (::poll(&watch, 1, -1) > 0 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL)))
            ::_exit(0);
}

// The CPU time a decoding may take: what the pixels its header declares
// earn it (the program's flat limit for every `pixels_in_cpu` of them, no
// more than the image loader decodes), within the least and the most the
// program allows.
std::uint32_t decode_limit_(const char* bytes, std::size_t size, const wire::request& request) {
    std::uint32_t width = 0, height = 0;
    if (request.pixels_in_cpu == 0 || !platform::image::header_size(bytes, size, width, height))
        return request.cpu_ms;
    const std::uint64_t pixels =
        std::min<std::uint64_t>(std::uint64_t(width) * height, platform::image::max_image_pixels);
    const std::uint64_t earned =
        std::uint64_t(request.flat_cpu_ms) * pixels / request.pixels_in_cpu;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
        earned, request.cpu_ms, std::max(request.cpu_ms, request.most_cpu_ms)));
}

int probe_(const confinement_probe& probe) {
    bool through = false;
    if (!probe.file.empty()) {
        const int fd = ::open(probe.file.c_str(), O_RDONLY | O_CLOEXEC);
        through = through || fd >= 0;
        if (fd >= 0)
            ::close(fd);
    }
    if (probe.port > 0) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<std::uint16_t>(probe.port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            through = true; // a socket at all is too much
            ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            ::close(fd);
        }
    }
    for (const std::string& call : probe.calls)
        through = confined_call_went_through(call) || through;
    return through ? probe_went_through : probe_refused;
}

} // namespace

int serve_pictures(int socket, std::uint64_t memory_bytes, const confinement_probe* probe) {
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // A job past its CPU time ends the process at once: the program sees
    // its socket close and starts another.
    sigevent on_time{};
    on_time.sigev_notify = SIGEV_SIGNAL;
    on_time.sigev_signo = SIGKILL;
    if (::timer_create(CLOCK_PROCESS_CPUTIME_ID, &on_time, &cpu_timer_) != 0)
        return 3;
    FcInit();
    warm_up_();
    // What it holds before any picture, read while /proc may be read.
    const std::uint64_t base = data_bytes_();
    std::string why;
    if (!confine_picture_helper(font_folders_(), why, !probe || probe->landlock)) {
        (void)!::write(2, why.data(), why.size()); // standard error: for a debugger's eyes
        return 4;
    }
    if (probe)
        return probe_(*probe);
    // The watch starts once confined, so that it is confined as well; its
    // stack is small, within what the memory limit leaves.
    pthread_attr_t small;
    pthread_attr_init(&small);
    pthread_attr_setstacksize(&small, 256 * 1024);
    pthread_t watch;
    if (::pthread_create(&watch, &small, watch_socket_,
                         reinterpret_cast<void*>(static_cast<std::intptr_t>(socket))) == 0)
        ::pthread_detach(watch);
    pthread_attr_destroy(&small);
    if (base && memory_bytes) {
        rlimit memory{base + memory_bytes, base + memory_bytes};
        ::setrlimit(RLIMIT_DATA, &memory);
        most_font_bytes_ = memory_bytes / 4;
    }
    wire::reply ready;
    ready.result = wire::outcome::drawn;
    if (!wire::send_reply(socket, ready))
        return 0;
    for (;;) {
        wire::request request;
        std::string font_text;
        std::vector<int> fds;
        if (wire::read_request(socket, request, font_text, fds) != wire::read::message)
            return 0; // the program has gone, or speaks nonsense
        wire::reply reply;
        int pixels = -1;
        struct stat st {};
        void* bytes = MAP_FAILED;
        std::size_t size = 0;
        if (::fstat(fds[0], &st) == 0 && st.st_size > 0) {
            size = static_cast<std::size_t>(st.st_size);
            bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fds[0], 0);
        }
        const long long started = cpu_us_();
        arm_(request.what == wire::job::decode && bytes != MAP_FAILED
                 ? decode_limit_(static_cast<const char*>(bytes), size, request)
                 : request.cpu_ms);
        // The fonts a drawing hands over are taken whatever becomes of it,
        // as the program counts them.
        const std::vector<wire::font_line> fonts =
            request.what == wire::job::svg_draw ? take_fonts_(font_text, fds.begin() + 1, fds.end())
                                                : std::vector<wire::font_line>();
        if (bytes == MAP_FAILED) {
            reply.result = wire::outcome::no_picture;
            say_(reply, "no bytes");
        } else if (request.what == wire::job::decode) {
            pixels = decode_(static_cast<const char*>(bytes), size, request.width, request.height,
                             reply);
        } else if (request.what == wire::job::svg_size) {
            svg_size_(static_cast<const char*>(bytes), size, reply);
        } else if (request.what == wire::job::svg_draw) {
            pixels = svg_draw_(static_cast<const char*>(bytes), size, request.width, request.height,
                               fonts, reply);
        }
        disarm_();
        reply.cpu_us = static_cast<std::uint32_t>(std::min<long long>(
            std::max<long long>(0, cpu_us_() - started) / checked_slowdown, UINT32_MAX));
        if (bytes != MAP_FAILED)
            ::munmap(bytes, size);
        for (int fd : fds)
            ::close(fd);
        const bool sent = wire::send_reply(socket, reply, pixels);
        if (pixels >= 0)
            ::close(pixels);
        if (!sent)
            return 0;
    }
}

} // namespace platform::pictures
