#include "platform/pictures/picture_helper.h"

#include "platform/pictures/picture_wire.h"

#include <cairo.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace platform::pictures {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using clock_type = std::chrono::steady_clock;

// The helpers of the UI thread and those of every other thread.
enum class lane { ui = 0, pages = 1 };
constexpr std::size_t lanes = 2;
// The most helpers of a lane running at once: a job that finds them all
// working waits for one (a start costs a tenth of a second or more, a
// picture mostly a few milliseconds), so that pages laid out on several
// threads do not each start one. Each is kept running once its job is done.
constexpr std::size_t most_helpers[lanes] = {1, 2};

// The most pixels the image loader decodes in one picture
// (platform/image's max_image_pixels): past them a picture's pixels earn
// it no more time.
constexpr std::uint64_t most_pixels = 50ull * 1000 * 1000;

// How long a helper may take to start (it loads the image loaders and the
// system's fonts first).
constexpr milliseconds start_limit{20000};

// A book font a helper holds, and its bytes.
struct held_font {
    unsigned id = 0;
    std::uint64_t bytes = 0;
};

// One helper process and its end of the socket.
struct helper_process {
    pid_t pid = -1;
    int socket = -1;
    lane where = lane::pages;
    std::uint64_t generation = 0; // of end_picture_helpers, when it started
    std::list<held_font> fonts;   // the fonts it holds, used last first
    std::uint64_t font_bytes = 0;

    helper_process() = default;
    helper_process(const helper_process&) = delete;
    helper_process& operator=(const helper_process&) = delete;
    ~helper_process() { end(); }

    // Ends it (when it has not ended) and reaps it; its exit status.
    int end() {
        if (socket >= 0)
            ::close(socket);
        socket = -1;
        int status = 0;
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        pid = -1;
        return status;
    }
};

// The helpers, what every job shares, and the keeper: a thread of its own
// that starts the helpers asked for ahead and reaps an idle helper as soon
// as it ends.
struct helper_pool {
    std::mutex lock;
    std::condition_variable changed; // a start ended, a helper came back or ended
    picture_limits limits;
    struct lane_state {
        std::vector<std::unique_ptr<helper_process>> idle;
        std::size_t running = 0; // idle, working or starting
    } lane_of[lanes];
    std::set<int> pids;                       // started: idle, working or starting
    std::map<int, std::uint64_t> font_bytes;  // by pid, as each came back last
    std::map<std::string, unsigned> font_ids; // font file -> id
    std::uint64_t generation = 0;
    bool closed = false;
    // After a start failed: until when none is tried again, and why.
    clock_type::time_point retry_at{};
    std::string failure;
    helper_trouble trouble = helper_trouble::ended;
    std::string trouble_path;
    bool reported = false;
    std::function<bool()> on_ui_thread;
    std::function<void(helper_trouble, const std::string&)> reporter;
    std::function<void(const std::string&)> log;
    std::string path_override;
    // The keeper.
    bool keeper = false;
    std::atomic<int> wake_read{-1}, wake_write{-1};
    bool warm = false; // helpers asked for ahead
};

// Never destroyed: jobs may run on threads that outlive the statics.
helper_pool& pool_() {
    static helper_pool* pool = new helper_pool;
    return *pool;
}

void log_(const std::string& line) {
    std::function<void(const std::string&)> log;
    {
        std::lock_guard<std::mutex> hold(pool_().lock);
        log = pool_().log;
    }
    if (log)
        log(line);
    else
        std::fprintf(stderr, "%s\n", line.c_str());
}

// Wakes the keeper: the idle helpers changed, or a start is asked.
void wake_keeper_() {
    const int fd = pool_().wake_write.load();
    if (fd >= 0) {
        const char one = 1;
        (void)!::write(fd, &one, 1); // a full pipe wakes it as well
    }
}

// What a start found, when it failed.
struct start_failure {
    helper_trouble trouble = helper_trouble::ended;
    std::string why;
    bool ours = false; // ended by end_picture_helpers or at the program's end
};

// Starts a helper and waits until it is ready; null, and why in `failure`,
// when it cannot be had.
std::unique_ptr<helper_process> spawn_(lane where, start_failure& failure) {
    helper_pool& pool = pool_();
    std::uint64_t memory = 0, generation = 0;
    std::string path;
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        memory = pool.limits.memory_bytes;
        generation = pool.generation;
        path = pool.path_override;
    }
    if (path.empty())
        path = picture_helper_path();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        failure.why = std::string("no socket for the picture helper: ") + std::strerror(errno);
        return nullptr;
    }
    // Its end becomes its descriptor 3: moved out of the way of 0-3 first,
    // so that the dup2 to 3 always makes a new descriptor without
    // close-on-exec.
    int theirs = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    ::close(pair[1]);
    if (theirs < 0) {
        ::close(pair[0]);
        failure.why = "no socket for the picture helper";
        return nullptr;
    }
    const std::string memory_text = std::to_string(memory);
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("--memory"),
                    const_cast<char*>(memory_text.c_str()), nullptr};
#if defined(__SANITIZE_THREAD__)
    // The thread checker's options reach the helper too (the tests' stop at
    // the first report); its environment is otherwise empty.
    const char* checker = ::getenv("TSAN_OPTIONS");
    std::string checker_options = std::string("TSAN_OPTIONS=") + (checker ? checker : "");
    char* envp[] = {checker ? checker_options.data() : nullptr, nullptr};
#else
    char* envp[] = {nullptr};
#endif
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&files, theirs, 3);
    posix_spawn_file_actions_addclosefrom_np(&files, 4);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, path.c_str(), &files, &attributes, argv, envp);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    ::close(theirs);
    if (failed) {
        ::close(pair[0]);
        failure.trouble = failed == ENOENT ? helper_trouble::missing : helper_trouble::not_runnable;
        failure.why = "the picture helper " + path + " cannot be started: " + std::strerror(failed);
        return nullptr;
    }
    auto helper = std::make_unique<helper_process>();
    helper->pid = pid;
    helper->socket = pair[0];
    helper->where = where;
    helper->generation = generation;
    {
        // From now on end_picture_helpers and the program's end can end it.
        std::lock_guard<std::mutex> hold(pool.lock);
        if (pool.closed || pool.generation != generation) {
            failure.ours = true;
            return nullptr;
        }
        pool.pids.insert(pid);
    }
    // It says when it is ready (loaded and confined), and in which version
    // of the wire: a picture's time starts after that.
    const auto give_up = clock_type::now() + start_limit;
    wire::reply ready;
    int unasked = -1;
    wire::read got = wire::read::closed;
    bool late = false;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<milliseconds>(give_up - clock_type::now()).count();
        if (left <= 0) {
            late = true;
            break;
        }
        pollfd watch{helper->socket, POLLIN, 0};
        const int polled = ::poll(&watch, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled == 0)
            continue;
        got = wire::read_reply(helper->socket, ready, unasked);
        if (got != wire::read::nothing_yet)
            break;
    }
    if (unasked >= 0)
        ::close(unasked);
    if (!late && got == wire::read::message && ready.result == wire::outcome::drawn)
        return helper;
    const int status = helper->end();
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.pids.erase(pid);
        failure.ours = pool.closed || pool.generation != generation;
    }
    if (got == wire::read::other_version) {
        failure.trouble = helper_trouble::other_version;
        failure.why = "the picture helper " + path + " speaks another version of the wire than " +
                      std::to_string(wire::version) + ": it is not used";
    } else if (late) {
        failure.why = "the picture helper " + path + " was not ready within " +
                      std::to_string(start_limit.count()) + " ms";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 4) {
        failure.trouble = helper_trouble::refused;
        failure.why = "the picture helper " + path + " could not confine itself";
    } else {
        failure.why = "the picture helper " + path + " ended as it started (" +
                      (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                           : "status " + std::to_string(WEXITSTATUS(status))) +
                      ")";
    }
    return nullptr;
}

// Notes a start that failed: no start is tried again for a while, the log
// is told, and the program once.
void started_(const start_failure& failure) {
    helper_pool& pool = pool_();
    std::function<void(helper_trouble, const std::string&)> reporter;
    std::string path;
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        if (failure.ours)
            return;
        pool.retry_at = clock_type::now() + pool.limits.start_retry;
        pool.failure = failure.why;
        if (pool.trouble_path.empty()) {
            pool.trouble = failure.trouble;
            pool.trouble_path =
                pool.path_override.empty() ? picture_helper_path() : pool.path_override;
        }
        if (!pool.reported && pool.reporter) {
            pool.reported = true;
            reporter = pool.reporter;
            path = pool.trouble_path;
        }
    }
    log_("pictures: " + failure.why + "; pictures from outside are not drawn");
    if (reporter)
        reporter(failure.trouble, path);
}

// Counts a start of `where` that ended (with a helper or not); `keep`: the
// helper waits for work (a start ahead), unless the helpers were ended
// meanwhile.
void start_ended_(lane where, std::unique_ptr<helper_process>& helper, bool keep) {
    helper_pool& pool = pool_();
    std::unique_ptr<helper_process> stale;
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        auto& state = pool.lane_of[static_cast<int>(where)];
        if (helper && keep && (pool.closed || helper->generation != pool.generation)) {
            pool.pids.erase(helper->pid);
            stale = std::move(helper);
        }
        if (!helper)
            --state.running;
        else if (keep)
            state.idle.push_back(std::move(helper));
    }
    stale.reset();
    pool.changed.notify_all();
    if (keep)
        wake_keeper_();
}

void keeper_();

// Starts the keeper once.
void keep_(helper_pool& pool) {
    if (pool.keeper)
        return;
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    pool.wake_read = wake[0];
    pool.wake_write = wake[1];
    pool.keeper = true;
    std::thread(keeper_).detach();
}

// Starts the helpers asked for ahead, one a lane, and reaps every idle
// helper that ends (killed from outside, or failing) as soon as it ends.
void keeper_() {
    helper_pool& pool = pool_();
    for (;;) {
        std::vector<pollfd> watch{{pool.wake_read.load(), POLLIN, 0}};
        std::vector<lane> starts;
        {
            std::lock_guard<std::mutex> hold(pool.lock);
            if (pool.warm && !pool.closed && clock_type::now() >= pool.retry_at)
                for (std::size_t l = 0; l < lanes; ++l)
                    if (pool.lane_of[l].running == 0) {
                        ++pool.lane_of[l].running;
                        starts.push_back(static_cast<lane>(l));
                    }
            pool.warm = false;
            for (const auto& state : pool.lane_of)
                for (const auto& helper : state.idle)
                    watch.push_back({helper->socket, POLLIN, 0});
        }
        for (lane where : starts) {
            start_failure failure;
            std::unique_ptr<helper_process> helper;
            bool failing = false;
            {
                // One failed start is enough for a while.
                std::lock_guard<std::mutex> hold(pool.lock);
                failing = clock_type::now() < pool.retry_at;
            }
            if (!failing) {
                helper = spawn_(where, failure);
                if (!helper)
                    started_(failure);
            }
            start_ended_(where, helper, true);
        }
        if (!starts.empty())
            continue;
        if (::poll(watch.data(), watch.size(), -1) < 0)
            continue;
        if (watch[0].revents) {
            char drained[64];
            while (::read(watch[0].fd, drained, sizeof drained) > 0) {
            }
        }
        // An idle helper says nothing: one whose socket reads has ended.
        std::vector<std::unique_ptr<helper_process>> ended;
        {
            std::lock_guard<std::mutex> hold(pool.lock);
            for (std::size_t i = 1; i < watch.size(); ++i) {
                if (!watch[i].revents)
                    continue;
                for (auto& state : pool.lane_of)
                    for (auto it = state.idle.begin(); it != state.idle.end(); ++it)
                        if ((*it)->socket == watch[i].fd) {
                            pool.pids.erase((*it)->pid);
                            pool.font_bytes.erase((*it)->pid);
                            ended.push_back(std::move(*it));
                            state.idle.erase(it);
                            --state.running;
                            break;
                        }
            }
        }
        if (!ended.empty()) {
            ended.clear(); // reaped
            pool.changed.notify_all();
        }
    }
}

// The lane of the calling thread.
lane lane_here_() {
    std::function<bool()> test;
    {
        std::lock_guard<std::mutex> hold(pool_().lock);
        test = pool_().on_ui_thread;
    }
    return test && test() ? lane::ui : lane::pages;
}

// A helper for one job: a running one, or a new one; null (and why) when
// none can be had.
std::unique_ptr<helper_process> take_(lane where, std::string& why, bool& fresh) {
    fresh = false;
    helper_pool& pool = pool_();
    {
        std::unique_lock<std::mutex> hold(pool.lock);
        auto& state = pool.lane_of[static_cast<int>(where)];
        const auto give_up = clock_type::now() + pool.limits.helper_wait;
        for (;;) {
            if (pool.closed) {
                why = "the program is ending";
                return nullptr;
            }
            while (!state.idle.empty()) {
                auto helper = std::move(state.idle.back());
                state.idle.pop_back();
                // One that has ended since (killed from outside) hangs up.
                pollfd watch{helper->socket, POLLIN, 0};
                if (::poll(&watch, 1, 0) == 0) {
                    hold.unlock();
                    wake_keeper_();
                    return helper;
                }
                pool.pids.erase(helper->pid);
                pool.font_bytes.erase(helper->pid);
                --state.running;
                hold.unlock();
                helper.reset();
                hold.lock();
            }
            if (clock_type::now() < pool.retry_at) {
                why = pool.failure;
                return nullptr;
            }
            // One starting, or working, is ready sooner than a new one
            // would be; past the time a start may take, a new one starts.
            if (state.running < most_helpers[static_cast<int>(where)] ||
                pool.changed.wait_until(hold, give_up) == std::cv_status::timeout)
                break;
        }
        ++state.running;
        keep_(pool);
    }
    start_failure failure;
    auto helper = spawn_(where, failure);
    if (!helper) {
        started_(failure);
        why = failure.why;
    }
    start_ended_(where, helper, false);
    fresh = true;
    return helper;
}

void give_back_(std::unique_ptr<helper_process> helper) {
    helper_pool& pool = pool_();
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.font_bytes[helper->pid] = helper->font_bytes;
        if (!pool.closed && helper->generation == pool.generation) {
            pool.lane_of[static_cast<int>(helper->where)].idle.push_back(std::move(helper));
        } else {
            // Started before the helpers were last ended: it ends too.
            pool.pids.erase(helper->pid);
            pool.font_bytes.erase(helper->pid);
            --pool.lane_of[static_cast<int>(helper->where)].running;
        }
    }
    helper.reset();
    pool.changed.notify_all();
    wake_keeper_();
}

// Ends a helper that failed its job. Returns how it ended, for the log.
std::string end_(std::unique_ptr<helper_process> helper) {
    const int pid = helper->pid;
    const lane where = helper->where;
    const int status = helper->end();
    {
        helper_pool& pool = pool_();
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.pids.erase(pid);
        pool.font_bytes.erase(pid);
        --pool.lane_of[static_cast<int>(where)].running;
    }
    pool_().changed.notify_all();
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        return "ended";
    if (WIFSIGNALED(status))
        return "ended by signal " + std::to_string(WTERMSIG(status));
    return "ended with status " + std::to_string(WEXITSTATUS(status));
}

// A sealed memfd holding `bytes`; -1 when none can be made.
int bytes_fd_(const std::string& bytes) {
    const int fd = ::memfd_create("quarlo-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        written += static_cast<std::size_t>(n);
    }
    ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}

void close_all_(const std::vector<int>& fds) {
    for (int fd : fds)
        if (fd >= 0)
            ::close(fd);
}

// How a wait for a reply ended: `unread` when the helper ended with the
// request still unread (the kernel says so: the connection was reset), so
// that it never began the job.
enum class waited { reply, late, ended, unread };

// What the process `pid` is doing: the CPU time it has taken, in clock
// ticks, and whether it runs or waits to run (or for the disk); ticks -1
// when it cannot be read (the process is gone).
struct helper_work {
    long long ticks = -1;
    bool running = false;
};
helper_work work_of_(pid_t pid) {
    helper_work work;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* file = std::fopen(path.c_str(), "re");
    if (!file)
        return work;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    // The command's name, in parentheses, may hold blanks: the fields are
    // counted from its closing parenthesis (the state is the third field,
    // user and system time the 14th and 15th).
    const char* after = read ? std::strrchr(line, ')') : nullptr;
    char state = 0;
    unsigned long long user = 0, system = 0;
    if (!after || std::sscanf(after + 1, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
                              &state, &user, &system) != 3)
        return work;
    work.ticks = static_cast<long long>(user + system);
    work.running = state == 'R' || state == 'D';
    return work;
}

// Waits for the reply of helper `pid` on `socket`; the pixels' descriptor
// in `fd` (-1 without one). The helper has `wall` at a time to show that it
// works: as long as it takes CPU time, or runs or waits to run, it is
// working, only slowed by a loaded machine, and its CPU timer bounds it;
// one that has done neither for `wall` (stopped, or waiting for what never
// comes) is late.
waited receive_(int socket, pid_t pid, milliseconds wall, wire::reply& reply, int& fd) {
    fd = -1;
    auto deadline = clock_type::now() + wall;
    long long worked = work_of_(pid).ticks;
    for (;;) {
        auto left = std::chrono::duration_cast<milliseconds>(deadline - clock_type::now()).count();
        if (left <= 0) {
            const helper_work now = work_of_(pid);
            const bool working = now.ticks >= 0 && (now.ticks > worked || now.running);
            if (!working)
                return waited::late;
            worked = now.ticks;
            deadline = clock_type::now() + wall;
            continue;
        }
        pollfd watch{socket, POLLIN, 0};
        const int ready = ::poll(&watch, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return waited::ended;
        if (ready == 0)
            continue; // the deadline is looked at again
        errno = 0;
        const wire::read got = wire::read_reply(socket, reply, fd);
        if (got == wire::read::nothing_yet)
            continue;
        if (got == wire::read::closed && errno == ECONNRESET)
            return waited::unread;
        return got == wire::read::message ? waited::reply : waited::ended;
    }
}

// The pixels of a reply as a surface drawing from the helper's memory
// itself; null when the reply's figures do not fit its memory.
cairo_surface_t* surface_of_(const wire::reply& reply, int fd) {
    const long long width = reply.width, height = reply.height, stride = reply.stride;
    if (width <= 0 || height <= 0 || width > 100000 || height > 100000 || stride < width * 4 ||
        stride % 4 != 0 || stride * height > (1LL << 31))
        return nullptr;
    struct stat st {};
    const int seals = ::fcntl(fd, F_GET_SEALS);
    // Sealed against shrinking, so that the mapped pages stay.
    if (::fstat(fd, &st) != 0 || seals < 0 || !(seals & F_SEAL_SHRINK) ||
        st.st_size < stride * height)
        return nullptr;
    const std::size_t size = static_cast<std::size_t>(stride * height);
    void* pixels = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    if (pixels == MAP_FAILED)
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        static_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32, static_cast<int>(width),
        static_cast<int>(height), static_cast<int>(stride));
    struct mapping {
        void* at;
        std::size_t size;
    };
    static cairo_user_data_key_t mapped;
    auto* held = new mapping{pixels, size};
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(surface, &mapped, held, [](void* m) {
            auto* map = static_cast<mapping*>(m);
            ::munmap(map->at, map->size);
            delete map;
        }) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        ::munmap(pixels, size);
        delete held;
        return nullptr;
    }
    return surface;
}

// The font lines of `fonts` for a request to `helper`, opening (into `fds`)
// those it does not hold, and letting go of those it has used least lately
// past the fonts' bytes it may hold. `helper`'s fonts are as the helper's
// once the request is answered.
std::string font_lines_(const std::vector<helper_font>* fonts, helper_process& helper,
                        std::uint64_t most_bytes, std::vector<int>& fds) {
    std::vector<wire::font_line> lines;
    std::set<unsigned> used;
    std::size_t text = 0;
    if (fonts) {
        for (const helper_font& font : *fonts) {
            if (lines.size() == wire::max_fonts)
                break;
            unsigned id = 0;
            {
                helper_pool& pool = pool_();
                std::lock_guard<std::mutex> hold(pool.lock);
                id = pool.font_ids
                         .emplace(font.file, static_cast<unsigned>(pool.font_ids.size() + 1))
                         .first->second;
            }
            // A file may come more than once (another face of it, or the
            // same face known by other families): it is handed once.
            wire::font_line line{id, font.index, wire::font_hand::held, font.families};
            const std::size_t size = wire::write_font_lines({line}).size();
            if (text + size > wire::max_font_text / 2)
                break; // room is kept for the lines that let fonts go
            auto held = std::find_if(helper.fonts.begin(), helper.fonts.end(),
                                     [id](const held_font& f) { return f.id == id; });
            if (held != helper.fonts.end()) {
                helper.fonts.splice(helper.fonts.begin(), helper.fonts, held);
            } else if (!used.count(id)) {
                const int fd = ::open(font.file.c_str(), O_RDONLY | O_CLOEXEC);
                struct stat st {};
                if (fd < 0 || ::fstat(fd, &st) != 0 ||
                    static_cast<std::uint64_t>(st.st_size) > most_bytes) {
                    if (fd >= 0)
                        ::close(fd);
                    continue;
                }
                fds.push_back(fd);
                line.hand = wire::font_hand::handed;
                helper.fonts.push_front({id, static_cast<std::uint64_t>(st.st_size)});
                helper.font_bytes += static_cast<std::uint64_t>(st.st_size);
            }
            used.insert(id);
            lines.push_back(std::move(line));
            text += size;
        }
    }
    // Those used least lately go, as long as the fonts pass their bytes
    // (never one this picture uses).
    while (helper.font_bytes > most_bytes && !helper.fonts.empty() &&
           !used.count(helper.fonts.back().id)) {
        const held_font gone = helper.fonts.back();
        helper.fonts.pop_back();
        helper.font_bytes -= gone.bytes;
        lines.push_back(wire::font_line{gone.id, 0, wire::font_hand::forget, {}});
    }
    return wire::write_font_lines(lines);
}

helper_answer run_(wire::request request, const std::string& bytes,
                   const std::vector<helper_font>* fonts, picture_budget* budget) {
    helper_answer answer;
    const picture_limits limits = current_picture_limits();
    // Only a raster picture's pixels earn it more than the flat limit.
    const bool by_pixels = request.what == wire::job::decode;
    picture_budget::allowance allowed{limits.cpu, limits.cpu};
    const auto raster_most = milliseconds(static_cast<long long>(
        limits.cpu.count() * std::max<double>(1.0, double(most_pixels) / limits.pixels_in_cpu)));
    if (by_pixels)
        allowed.most = raster_most;
    if (budget) {
        if (!budget->left()) {
            answer.why = "the pictures of its page have taken their time";
            answer.may_draw_later = true;
            return answer;
        }
        allowed = budget->next(limits);
        if (!by_pixels)
            allowed.most = allowed.cpu;
    }
    request.cpu_ms = static_cast<std::uint32_t>(std::max<long long>(1, allowed.cpu.count()));
    request.most_cpu_ms = static_cast<std::uint32_t>(std::max<long long>(1, allowed.most.count()));
    request.pixels_in_cpu =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(limits.pixels_in_cpu, UINT32_MAX));
    request.flat_cpu_ms = static_cast<std::uint32_t>(limits.cpu.count());
    // A picture ended at a limit its page's budget lowered may draw in a
    // later drawing of the page.
    const bool lowered = allowed.cpu < limits.cpu || (by_pixels && allowed.most < raster_most);
    const int bytes_fd = bytes_fd_(bytes);
    if (bytes_fd < 0) {
        answer.why = std::string("no memory for its bytes: ") + std::strerror(errno);
        return answer;
    }
    const lane where = lane_here_();
    std::unique_ptr<helper_process> helper;
    wire::reply reply;
    int pixels = -1;
    for (int attempt = 0;; ++attempt) {
        bool fresh = false;
        helper = take_(where, answer.why, fresh);
        if (!helper) {
            // Another drawing may find a helper.
            answer.may_draw_later = true;
            ::close(bytes_fd);
            return answer;
        }
        std::vector<int> fds{bytes_fd};
        const std::string font_text = font_lines_(fonts, *helper, limits.font_bytes, fds);
        const auto started = clock_type::now();
        const bool sent = wire::send_request(helper->socket, request, font_text, fds);
        close_all_(std::vector<int>(fds.begin() + 1, fds.end()));
        const waited how = sent ? receive_(helper->socket, helper->pid, limits.wall, reply, pixels)
                                : waited::ended;
        if (how == waited::reply)
            break;
        const std::string ended = end_(std::move(helper));
        const auto took = std::chrono::duration_cast<microseconds>(clock_type::now() - started);
        const microseconds most = allowed.most;
        if (attempt == 0 &&
            (how == waited::unread ||
             (how == waited::ended && !fresh &&
              took < std::min<microseconds>(microseconds(allowed.cpu) / 2, milliseconds(100))))) {
            // A helper that ended with the request unread, or that waited
            // for work and hangs up at once, was ended from outside
            // meanwhile (one ended by the picture's limit has read it and
            // worked for it first; a helper killed from outside may take a
            // while to end on a loaded machine, its threads last): the
            // picture gets one more try, on a new helper, and its page pays
            // no more than the time it took.
            if (budget)
                budget->spend(std::min(took, most), allowed);
            continue;
        }
        // Its CPU time is not known: the page pays what the picture may
        // take, or the time it took when that is less.
        if (budget)
            budget->spend(std::min(took, most), allowed);
        ::close(bytes_fd);
        answer.may_draw_later = lowered && (how == waited::ended || how == waited::unread);
        answer.why =
            how == waited::late
                ? "it was not drawn within " + std::to_string(limits.wall.count()) + " ms"
                : "its drawing " + ended + " (past its limit of time or memory, or failing)";
        return answer;
    }
    ::close(bytes_fd);
    if (budget)
        budget->spend(microseconds(reply.cpu_us), allowed);
    give_back_(std::move(helper));
    if (reply.result != wire::outcome::drawn) {
        if (pixels >= 0)
            ::close(pixels);
        answer.no_picture = reply.result == wire::outcome::no_picture;
        answer.loader_status = reply.status;
        answer.why = reply.why;
        return answer;
    }
    if (request.what == wire::job::svg_size) {
        if (pixels >= 0)
            ::close(pixels);
        answer.width = reply.width;
        answer.height = reply.height;
        return answer;
    }
    if (pixels < 0) {
        answer.why = "the picture helper gave no pixels";
        return answer;
    }
    answer.surface = surface_of_(reply, pixels);
    ::close(pixels);
    if (!answer.surface)
        answer.why = "the picture helper's pixels do not match their size";
    else {
        answer.width = reply.width;
        answer.height = reply.height;
    }
    return answer;
}

// Ends every helper: idle ones now, starting and working ones by a kill
// (their jobs and starts see them end); those that come back are ended.
void end_all_(bool close) {
    helper_pool& pool = pool_();
    std::vector<std::unique_ptr<helper_process>> ending;
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        ++pool.generation;
        pool.closed = pool.closed || close;
        for (auto& state : pool.lane_of) {
            for (auto& helper : state.idle) {
                pool.pids.erase(helper->pid);
                pool.font_bytes.erase(helper->pid);
                ending.push_back(std::move(helper));
            }
            state.running -= state.idle.size();
            state.idle.clear();
        }
        // Those starting or working: their threads reap them.
        for (int pid : pool.pids)
            ::kill(pid, SIGKILL);
        // A failed start is tried again at the next picture (and told
        // again).
        pool.retry_at = clock_type::time_point{};
        pool.trouble_path.clear();
        pool.reported = false;
    }
    ending.clear();
    pool.changed.notify_all();
    wake_keeper_();
}

} // namespace

void set_picture_limits(const picture_limits& limits) {
    helper_pool& pool = pool_();
    std::lock_guard<std::mutex> hold(pool.lock);
    pool.limits = limits;
}

picture_limits current_picture_limits() {
    helper_pool& pool = pool_();
    std::lock_guard<std::mutex> hold(pool.lock);
    return pool.limits;
}

void start_picture_helper() {
    helper_pool& pool = pool_();
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        if (pool.closed)
            return;
        pool.warm = true;
        keep_(pool);
    }
    wake_keeper_();
}

void end_picture_helpers() {
    end_all_(false);
}

void close_picture_helpers() {
    end_all_(true);
}

void set_ui_thread_test(std::function<bool()> test) {
    std::lock_guard<std::mutex> hold(pool_().lock);
    pool_().on_ui_thread = std::move(test);
}

void set_helper_trouble_reporter(std::function<void(helper_trouble, const std::string&)> r) {
    helper_pool& pool = pool_();
    helper_trouble trouble{};
    std::string path;
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.reporter = r;
        pool.reported = false;
        // A start that failed before is told now.
        if (!r || pool.trouble_path.empty())
            return;
        pool.reported = true;
        trouble = pool.trouble;
        path = pool.trouble_path;
    }
    r(trouble, path);
}

void set_helper_log(std::function<void(const std::string&)> log) {
    std::lock_guard<std::mutex> hold(pool_().lock);
    pool_().log = std::move(log);
}

std::vector<int> picture_helper_pids() {
    helper_pool& pool = pool_();
    std::lock_guard<std::mutex> hold(pool.lock);
    return std::vector<int>(pool.pids.begin(), pool.pids.end());
}

std::uint64_t picture_helper_font_bytes(int pid) {
    helper_pool& pool = pool_();
    std::lock_guard<std::mutex> hold(pool.lock);
    const auto it = pool.font_bytes.find(pid);
    return it == pool.font_bytes.end() ? 0 : it->second;
}

std::string picture_helper_path() {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "quarlo-pictures";
    const std::string path(self, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/') + 1) + "quarlo-pictures";
}

void set_picture_helper_path(const std::string& path) {
    std::lock_guard<std::mutex> hold(pool_().lock);
    pool_().path_override = path;
}

picture_budget::picture_budget()
    : left_us_(std::chrono::duration_cast<microseconds>(current_picture_limits().page).count()) {}

picture_budget::allowance picture_budget::next(const picture_limits& limits) const {
    const long long left = std::max<long long>(1, left_us_.load() / 1000);
    allowance allowed;
    allowed.cpu = milliseconds(std::min<long long>(limits.cpu.count(), left));
    // One picture of the page whose pixels earn it more than is left may
    // take that; the others take what is left.
    allowed.most =
        past_left_.load()
            ? allowed.cpu
            : milliseconds(std::max<long long>(
                  left, static_cast<long long>(
                            limits.cpu.count() *
                            std::max<double>(1.0, double(most_pixels) / limits.pixels_in_cpu))));
    return allowed;
}

void picture_budget::spend(microseconds used, const allowance& allowed) {
    const long long before = left_us_.fetch_sub(used.count());
    if (used.count() > before && allowed.most > allowed.cpu)
        past_left_ = true;
}

helper_answer decode_in_helper(const std::string& bytes, int fit_width, int fit_height,
                               picture_budget* budget) {
    wire::request request;
    request.what = wire::job::decode;
    request.width = std::max(0, fit_width);
    request.height = std::max(0, fit_height);
    return run_(request, bytes, nullptr, budget);
}

helper_answer svg_size_in_helper(const std::string& svg, picture_budget* budget) {
    wire::request request;
    request.what = wire::job::svg_size;
    return run_(request, svg, nullptr, budget);
}

helper_answer svg_drawn_in_helper(const std::string& svg, int width, int height,
                                  const std::vector<helper_font>& fonts, picture_budget* budget) {
    helper_answer answer;
    if (width <= 0 || height <= 0)
        return answer;
    wire::request request;
    request.what = wire::job::svg_draw;
    request.width = width;
    request.height = height;
    return run_(request, svg, &fonts, budget);
}

} // namespace platform::pictures
