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
#include <cstdlib>
#include <cstring>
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

// One helper process and its end of the socket.
struct helper_process {
    pid_t pid = -1;
    int socket = -1;
    std::set<unsigned> fonts_given; // ids of the fonts it holds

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

// The helpers not working on a picture, and what every job shares.
struct helper_pool {
    std::mutex lock;
    std::vector<std::unique_ptr<helper_process>> idle;
    std::set<int> pids; // running, idle or working
    picture_limits limits;
    bool starting = false;                    // a start on a thread of its own
    int spawning = 0;                         // starts under way, that one included
    std::condition_variable changed;          // a start ended, a helper came back or ended
    std::map<std::string, unsigned> font_ids; // font file -> id
};

// Never destroyed: jobs may run on threads that outlive the statics.
helper_pool& pool_() {
    static helper_pool* pool = new helper_pool;
    return *pool;
}

// The most helpers running at once: a job that finds them all working
// waits for one (a start costs a tenth of a second or more, a picture
// mostly a few milliseconds), so that pages laid out on several threads do
// not each start one. Each is kept running once its job is done.
constexpr std::size_t most_helpers = 2;

enum class waited { reply, late, ended, other_version };
waited receive_(int socket, clock_type::time_point deadline, wire::reply& reply, int& fd);

// How long a helper may take to start (it loads the image loaders and the
// system's fonts first).
constexpr milliseconds start_limit{20000};

std::unique_ptr<helper_process> spawn_(std::uint64_t memory_bytes, std::string& why) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        why = std::string("no socket for the picture helper: ") + std::strerror(errno);
        return nullptr;
    }
    // Its end becomes its descriptor 3: moved out of the way of 0-3 first,
    // so that the dup2 to 3 always makes a new descriptor without
    // close-on-exec.
    int theirs = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    ::close(pair[1]);
    if (theirs < 0) {
        ::close(pair[0]);
        why = "no socket for the picture helper";
        return nullptr;
    }
    const std::string path = picture_helper_path();
    const std::string memory = std::to_string(memory_bytes);
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("--memory"),
                    const_cast<char*>(memory.c_str()), nullptr};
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
        why = "the picture helper " + path + " cannot be started: " + std::strerror(failed);
        return nullptr;
    }
    auto helper = std::make_unique<helper_process>();
    helper->pid = pid;
    helper->socket = pair[0];
    // It says when it is ready (loaded and confined): a picture's time
    // starts after that.
    wire::reply ready;
    int unasked = -1;
    const waited how = receive_(helper->socket, clock_type::now() + start_limit, ready, unasked);
    if (unasked >= 0)
        ::close(unasked);
    if (how != waited::reply || ready.result != wire::outcome::drawn) {
        helper->end();
        why = how == waited::other_version
                  ? "the picture helper " + path + " speaks another version of the wire than " +
                        std::to_string(wire::version) + ": it is not used"
                  : "the picture helper " + path + " did not start";
        return nullptr;
    }
    return helper;
}

// A helper for one job: a running one, or a new one.
std::unique_ptr<helper_process> take_(std::string& why, bool& fresh) {
    fresh = false;
    helper_pool& pool = pool_();
    std::uint64_t memory = 0;
    {
        std::unique_lock<std::mutex> hold(pool.lock);
        const auto give_up = clock_type::now() + start_limit;
        for (;;) {
            while (!pool.idle.empty()) {
                auto helper = std::move(pool.idle.back());
                pool.idle.pop_back();
                // One that has ended since (killed from outside) hangs up.
                pollfd watch{helper->socket, POLLIN, 0};
                if (::poll(&watch, 1, 0) == 0)
                    return helper;
                pool.pids.erase(helper->pid);
                helper->end();
            }
            // One starting, or working, is ready sooner than a new one
            // would be; past the time a start may take, a new one starts.
            if (pool.pids.size() + static_cast<std::size_t>(pool.spawning) < most_helpers ||
                pool.changed.wait_until(hold, give_up) == std::cv_status::timeout)
                break;
        }
        ++pool.spawning;
        memory = pool.limits.memory_bytes;
    }
    auto helper = spawn_(memory, why);
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        --pool.spawning;
        if (helper)
            pool.pids.insert(helper->pid);
    }
    pool.changed.notify_all();
    fresh = true;
    return helper;
}

void give_back_(std::unique_ptr<helper_process> helper) {
    helper_pool& pool = pool_();
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.idle.push_back(std::move(helper));
    }
    pool.changed.notify_all();
}

// Ends a helper that failed its job and starts another in its place.
// Returns how it ended, for the log.
std::string replace_(std::unique_ptr<helper_process> helper) {
    const int pid = helper->pid;
    const int status = helper->end();
    {
        helper_pool& pool = pool_();
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.pids.erase(pid);
    }
    pool_().changed.notify_all();
    start_picture_helper();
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

// Waits for the reply until `deadline`; the pixels' descriptor in `fd`
// (-1 without one).
waited receive_(int socket, clock_type::time_point deadline, wire::reply& reply, int& fd) {
    fd = -1;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<milliseconds>(deadline - clock_type::now()).count();
        if (left <= 0)
            return waited::late;
        pollfd watch{socket, POLLIN, 0};
        const int ready = ::poll(&watch, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return waited::ended;
        if (ready == 0)
            continue; // the deadline is looked at again
        const wire::read got = wire::read_reply(socket, reply, fd);
        if (got == wire::read::nothing_yet)
            continue;
        if (got == wire::read::other_version)
            return waited::other_version;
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

// The font lines of `fonts` for a request to `helper`, opening (into
// `fds`) those it has not had; their ids in `handed`.
std::string font_lines_(const std::vector<helper_font>* fonts, const helper_process& helper,
                        std::vector<int>& fds, std::vector<unsigned>& handed) {
    std::vector<wire::font_line> lines;
    std::size_t text = 0;
    handed.clear();
    if (fonts) {
        for (const helper_font& font : *fonts) {
            if (lines.size() == wire::max_fonts)
                break;
            unsigned id = 0;
            {
                helper_pool& pool = pool_();
                std::lock_guard<std::mutex> hold(pool.lock);
                auto it = pool.font_ids.emplace(font.file, pool.font_ids.size() + 1).first;
                id = it->second;
            }
            wire::font_line line{id, font.index, wire::font_hand::held, font.families};
            const std::size_t size = wire::write_font_lines({line}).size();
            if (text + size > wire::max_font_text)
                break;
            if (!helper.fonts_given.count(id)) {
                const int fd = ::open(font.file.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0)
                    continue;
                fds.push_back(fd);
                handed.push_back(id);
                line.hand = wire::font_hand::handed;
            }
            lines.push_back(std::move(line));
            text += size;
        }
    }
    return wire::write_font_lines(lines);
}

helper_answer run_(wire::request request, const std::string& bytes,
                   const std::vector<helper_font>* fonts, picture_budget* budget) {
    helper_answer answer;
    const picture_limits limits = current_picture_limits();
    if (budget && !budget->left()) {
        answer.why = "the pictures of its page have taken their time";
        return answer;
    }
    const milliseconds cpu = budget ? budget->next(limits.cpu) : limits.cpu;
    request.cpu_ms = static_cast<std::uint32_t>(std::max<long long>(1, cpu.count()));
    const int bytes_fd = bytes_fd_(bytes);
    if (bytes_fd < 0) {
        answer.why = std::string("no memory for its bytes: ") + std::strerror(errno);
        return answer;
    }
    std::unique_ptr<helper_process> helper;
    std::vector<unsigned> handed;
    wire::reply reply;
    int pixels = -1;
    for (int attempt = 0;; ++attempt) {
        bool fresh = false;
        helper = take_(answer.why, fresh);
        if (!helper) {
            ::close(bytes_fd);
            return answer;
        }
        std::vector<int> fds{bytes_fd};
        const std::string font_text = font_lines_(fonts, *helper, fds, handed);
        const auto started = clock_type::now();
        const auto deadline = started + limits.wall;
        const bool sent = wire::send_request(helper->socket, request, font_text, fds);
        close_all_(std::vector<int>(fds.begin() + 1, fds.end()));
        const waited how = sent ? receive_(helper->socket, deadline, reply, pixels) : waited::ended;
        if (how == waited::reply)
            break;
        const std::string ended = replace_(std::move(helper));
        const auto took = std::chrono::duration_cast<microseconds>(clock_type::now() - started);
        if (how == waited::ended && !fresh && attempt == 0 &&
            took < std::min<microseconds>(cpu / 2, milliseconds(100))) {
            // A helper that waited for work and hangs up at once was ended
            // from outside meanwhile (one ended by the picture's limit has
            // worked for it first): the picture gets one more try, on a
            // new helper, and its page pays no more than the time it took.
            if (budget)
                budget->spend(std::min<microseconds>(took, cpu));
            continue;
        }
        if (budget)
            budget->spend(cpu);
        ::close(bytes_fd);
        answer.why =
            how == waited::late
                ? "it was not drawn within " + std::to_string(limits.wall.count()) + " ms"
                : "its drawing " + ended + " (past its limit of time or memory, or failing)";
        return answer;
    }
    ::close(bytes_fd);
    helper->fonts_given.insert(handed.begin(), handed.end());
    if (budget)
        budget->spend(microseconds(reply.cpu_us));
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
    std::uint64_t memory = 0;
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        if (pool.starting || !pool.idle.empty() ||
            pool.pids.size() + static_cast<std::size_t>(pool.spawning) >= most_helpers)
            return;
        pool.starting = true;
        ++pool.spawning;
        memory = pool.limits.memory_bytes;
    }
    std::thread([memory] {
        helper_pool& pool = pool_();
        std::string why;
        auto helper = spawn_(memory, why);
        {
            std::lock_guard<std::mutex> hold(pool.lock);
            pool.starting = false;
            --pool.spawning;
            if (helper) {
                pool.pids.insert(helper->pid);
                pool.idle.push_back(std::move(helper));
            }
        }
        pool.changed.notify_all();
    }).detach();
}

void end_picture_helpers() {
    helper_pool& pool = pool_();
    std::vector<std::unique_ptr<helper_process>> ending;
    {
        std::unique_lock<std::mutex> hold(pool.lock);
        pool.changed.wait(hold, [&pool] { return !pool.starting; });
        ending.swap(pool.idle);
        for (const auto& helper : ending)
            pool.pids.erase(helper->pid);
    }
    ending.clear();
    pool.changed.notify_all();
}

std::vector<int> picture_helper_pids() {
    helper_pool& pool = pool_();
    std::lock_guard<std::mutex> hold(pool.lock);
    return std::vector<int>(pool.pids.begin(), pool.pids.end());
}

std::string picture_helper_path() {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "quarlo-pictures";
    const std::string path(self, static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/') + 1) + "quarlo-pictures";
}

picture_budget::picture_budget()
    : left_us_(std::chrono::duration_cast<microseconds>(current_picture_limits().page).count()) {}

milliseconds picture_budget::next(milliseconds per_picture) const {
    const long long left = left_us_.load() / 1000;
    return milliseconds(std::max<long long>(1, std::min<long long>(per_picture.count(), left)));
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
