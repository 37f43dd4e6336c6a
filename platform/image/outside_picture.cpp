// Pictures from outside the program, decoded in the picture helper.
#include "platform/image/image.h"
#include "platform/image/pixel_ops.h"
#include "platform/pictures/picture_helper.h"

#include <cairo.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace platform::image {

// Checks and reads the file here, leaves the decoding to the helper, then builds `out` from the
// surface it returns. `own` receives the picture's size before any reduction, where that can be
// known.
status load_outside_file(const std::string& path, bitmap& out, int fit_width, int fit_height,
                         picture_size* own) {
    if (own)
        *own = {};
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        return report_failure(error == std::errc::no_such_file_or_directory ? status::file_not_found
                                                                            : status::access_denied,
                              path + ": " + error.message());
    // Tested before the buffer is allocated, so an oversized file costs no memory.
    if (size > max_outside_file_bytes)
        return report_failure(status::out_of_memory, "picture file larger than " +
                                                         std::to_string(max_outside_file_bytes) +
                                                         " bytes");
    // Read in one piece: a photograph's file is tens of megabytes.
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::ifstream in(path, std::ios::binary);
    // A file that became shorter after its size was taken fails here, because read must deliver
    // the full count.
    if (!in || !in.read(&bytes[0], static_cast<std::streamsize>(bytes.size())))
        return report_failure(status::access_denied, path + ": " + std::strerror(errno));
    if (bytes.empty())
        return report_failure(status::unknown_image_format, "no picture in the data");
    // A box needs both sides; with either one missing the picture is not fitted at all.
    if (fit_width <= 0 || fit_height <= 0)
        fit_width = fit_height = 0;
    platform::pictures::helper_answer decoded =
        platform::pictures::decode_in_helper(bytes, fit_width, fit_height, nullptr);
    // The loader's own status wins, then the finding that the data holds no picture, and only then
    // the general error.
    if (!decoded.surface)
        return report_failure(decoded.loader_status ? static_cast<status>(decoded.loader_status)
                              : decoded.no_picture  ? status::unknown_image_format
                                                    : status::generic_error,
                              decoded.why);
    const int width = cairo_image_surface_get_width(decoded.surface);
    const int height = cairo_image_surface_get_height(decoded.surface);
    const status made =
        create_from(cairo_image_surface_get_data(decoded.surface), width, height,
                    cairo_image_surface_get_stride(decoded.surface), pixel_format::pargb32, out);
    // Released whether or not create_from succeeded. The width and height were taken earlier
    // because they are still needed below.
    cairo_surface_destroy(decoded.surface);
    if (own && made == status::ok) {
        std::uint32_t header_width = 0, header_height = 0;
        // Without a readable header the size is inferred. In a 100 x 100 box, a result of 80 x 60
        // was not reduced, so that is its own size, while 100 x 60 may have been and leaves `own`
        // empty.
        if (header_size(bytes.data(), bytes.size(), header_width, header_height))
            *own = {static_cast<int>(header_width), static_cast<int>(header_height)};
        else if (fit_width == 0 || (width < fit_width && height < fit_height))
            // A picture made smaller touches its box on one side at least.
            *own = {width, height};
    }
    return made;
}

} // namespace platform::image
