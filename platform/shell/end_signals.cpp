#include "platform/shell/end_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform::shell {

namespace {

constexpr int caught[] = {SIGTERM, SIGINT, SIGHUP};

// Lock-free, so that the handler may touch them.
std::atomic<int> pending{0};
std::atomic<int> read_end{-1};
std::atomic<int> write_end{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

void on_end_signal(int number) {
    const int saved = errno;
    int none = 0;
    if (!pending.compare_exchange_strong(none, number)) {
        // Asked twice before the program took the first request: the user or
        // the system will not wait, and the signal does what it always did.
        signal(number, SIG_DFL);
        raise(number);
        errno = saved;
        return;
    }
    const int fd = write_end.load();
    if (fd >= 0) {
        const char byte = 1;
        ssize_t written = write(fd, &byte, 1);
        (void)written; // a full pipe wakes its reader all the same
    }
    errno = saved;
}

} // namespace

void catch_end_signals() {
    if (read_end.load() >= 0)
        return;
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    read_end.store(ends[0]);
    write_end.store(ends[1]);
    struct sigaction action {};
    action.sa_handler = on_end_signal;
    sigemptyset(&action.sa_mask);
    for (int number : caught)
        sigaddset(&action.sa_mask, number);
    action.sa_flags = SA_RESTART;
    for (int number : caught)
        sigaction(number, &action, nullptr);
}

void release_end_signals() {
    const int read_fd = read_end.exchange(-1);
    if (read_fd < 0)
        return;
    for (int number : caught)
        signal(number, SIG_DFL);
    close(read_fd);
    close(write_end.exchange(-1));
    pending.store(0);
}

int end_signal_fd() {
    return read_end.load();
}

int take_end_signal() {
    // Emptied every time: a byte written after the mark was taken would
    // otherwise keep every later wait from sleeping.
    const int fd = read_end.load();
    char bytes[16];
    while (fd >= 0 && read(fd, bytes, sizeof bytes) > 0) {
    }
    return pending.exchange(0);
}

} // namespace platform::shell
