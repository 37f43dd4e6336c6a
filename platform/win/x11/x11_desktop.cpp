#include "platform/win/backend.h"

namespace platform::win {
std::unique_ptr<backend> make_x11_backend() { return nullptr; }
}  // namespace platform::win
