#include "platform/shell/instance_lock.h"

#include "platform/shell/folders.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>

namespace platform::shell {

std::string instance_lock_address(const std::string& name) {
    char tail[64];
    std::snprintf(tail, sizeof tail, ".%u.%016zx", static_cast<unsigned>(getuid()),
                  std::hash<std::string>{}(local_app_data_folder()));
    std::string address = "quarlo-instance." + name + tail;
    const size_t room = sizeof(sockaddr_un{}.sun_path) - 1;
    if (address.size() > room)
        address.resize(room);
    return address;
}

instance_lock::instance_lock(const std::string& name) {
    // A bound abstract unix socket: binding is atomic, a second bind of the
    // same address fails with EADDRINUSE, and the kernel frees the address
    // when the last descriptor closes (the process exits or is killed).
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    const std::string address = instance_lock_address(name);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    std::memcpy(where.sun_path + 1, address.data(), address.size());
    const socklen_t length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + address.size());
    if (bind(fd, reinterpret_cast<const sockaddr*>(&where), length) != 0) {
        close(fd);
        return;
    }
    descriptor_ = fd;
}

instance_lock::~instance_lock() {
    release();
}

void instance_lock::release() {
    if (descriptor_ >= 0)
        close(descriptor_);
    descriptor_ = -1;
}

} // namespace platform::shell
