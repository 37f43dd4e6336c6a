// Pictures from outside the program, decoded in the picture helper.
#include "platform/image/image.h"
#include "platform/image/pixel_ops.h"
#include "platform/pictures/picture_helper.h"

#include <cairo.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace platform::image {

status load_outside_file(const std::string& path, bitmap& out) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        return report_failure(error == std::errc::no_such_file_or_directory ? status::file_not_found
                                                                            : status::access_denied,
                              path + ": " + error.message());
    if (size > max_outside_file_bytes)
        return report_failure(status::out_of_memory, "picture file larger than " +
                                                         std::to_string(max_outside_file_bytes) +
                                                         " bytes");
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        return report_failure(status::access_denied, path + ": " + std::strerror(errno));
    if (bytes.empty())
        return report_failure(status::unknown_image_format, "no picture in the data");
    platform::pictures::helper_answer decoded =
        platform::pictures::decode_in_helper(bytes, 0, 0, nullptr);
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
    cairo_surface_destroy(decoded.surface);
    return made;
}

} // namespace platform::image
