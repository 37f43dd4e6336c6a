// Where the build puts the picture helper; the only source of the pictures
// compiled with an absolute path.
namespace platform::html {

extern const char* const built_picture_helper;
const char* const built_picture_helper = QUARLO_PICTURE_HELPER;

} // namespace platform::html
