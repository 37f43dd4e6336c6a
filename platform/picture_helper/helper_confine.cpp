#include "platform/picture_helper/helper_confine.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <linux/sockios.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <system_error>
#include <thread>

namespace platform::pictures {
namespace {

#ifndef LANDLOCK_ACCESS_FS_REFER
#define LANDLOCK_ACCESS_FS_REFER (1ULL << 13)
#endif
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif

// Every file right of the Landlock version the kernel has.
__u64 handled_rights_(int version) {
    __u64 rights = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1; // version 1
    if (version >= 2)
        rights |= LANDLOCK_ACCESS_FS_REFER;
    if (version >= 3)
        rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
    return rights;
}

// Files readable below `folders`, nothing else done with any file; -1 when
// the kernel has no Landlock, 0 when confined, else an errno.
int landlock_(const std::vector<std::string>& folders) {
    const long version =
        ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (version < 1)
        return -1;
    landlock_ruleset_attr attributes{};
    attributes.handled_access_fs = handled_rights_(static_cast<int>(version));
    const int rules =
        static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
    if (rules < 0)
        return errno;
    for (const std::string& folder : folders) {
        const int at = ::open(folder.c_str(), O_PATH | O_CLOEXEC | O_DIRECTORY);
        if (at < 0)
            continue; // a folder that is not there holds nothing to read
        landlock_path_beneath_attr beneath{};
        beneath.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
        beneath.parent_fd = at;
        const long added =
            ::syscall(SYS_landlock_add_rule, rules, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0);
        ::close(at);
        if (added != 0) {
            const int error = errno;
            ::close(rules);
            return error;
        }
    }
    const long done = ::syscall(SYS_landlock_restrict_self, rules, 0);
    const int error = errno;
    ::close(rules);
    return done == 0 ? 0 : error;
}

// The calls decoding and drawing make, whatever their arguments: memory,
// threads, time, reading and writing the descriptors it has, its socket's
// messages and memfds for pixels. Those that reach another process, start
// one, make code or name a path are added below with what they may do.
const int allowed_calls_[] = {
    SCMP_SYS(read),
    SCMP_SYS(write),
    SCMP_SYS(readv),
    SCMP_SYS(writev),
    SCMP_SYS(pread64),
    SCMP_SYS(pwrite64),
    SCMP_SYS(close),
    SCMP_SYS(fstat),
    SCMP_SYS(lseek),
    SCMP_SYS(munmap),
    SCMP_SYS(mremap),
    SCMP_SYS(madvise),
    SCMP_SYS(brk),
    SCMP_SYS(mincore),
    SCMP_SYS(futex),
    SCMP_SYS(set_robust_list),
    SCMP_SYS(get_robust_list),
    SCMP_SYS(rseq),
    SCMP_SYS(exit),
    SCMP_SYS(exit_group),
    SCMP_SYS(rt_sigaction),
    SCMP_SYS(rt_sigprocmask),
    SCMP_SYS(rt_sigreturn),
    SCMP_SYS(sigaltstack),
    SCMP_SYS(getpid),
    SCMP_SYS(gettid),
    SCMP_SYS(getppid),
    SCMP_SYS(getrandom),
    SCMP_SYS(clock_gettime),
    SCMP_SYS(clock_getres),
    SCMP_SYS(gettimeofday),
    SCMP_SYS(time),
    SCMP_SYS(clock_nanosleep),
    SCMP_SYS(nanosleep),
    SCMP_SYS(sched_yield),
    SCMP_SYS(sched_getaffinity),
    SCMP_SYS(getcpu),
    SCMP_SYS(sendmsg),
    SCMP_SYS(recvmsg),
    SCMP_SYS(poll),
    SCMP_SYS(ppoll),
    SCMP_SYS(memfd_create),
    SCMP_SYS(ftruncate),
    SCMP_SYS(fallocate),
    SCMP_SYS(dup),
    SCMP_SYS(dup2),
    SCMP_SYS(dup3),
    SCMP_SYS(getdents64),
    SCMP_SYS(timer_create),
    SCMP_SYS(timer_settime),
    SCMP_SYS(timer_gettime),
    SCMP_SYS(timer_delete),
    SCMP_SYS(getrusage),
    SCMP_SYS(getrlimit),
    SCMP_SYS(uname),
    SCMP_SYS(sysinfo),
    SCMP_SYS(getuid),
    SCMP_SYS(geteuid),
    SCMP_SYS(getgid),
    SCMP_SYS(getegid),
    SCMP_SYS(eventfd2),
    SCMP_SYS(pipe2),
    SCMP_SYS(getcwd),
    SCMP_SYS(membarrier),
    SCMP_SYS(sched_getparam),
    SCMP_SYS(sched_getscheduler),
    SCMP_SYS(restart_syscall),
    SCMP_SYS(epoll_create1),
    SCMP_SYS(epoll_ctl),
    SCMP_SYS(epoll_wait),
    SCMP_SYS(epoll_pwait),
    SCMP_SYS(fadvise64),
    SCMP_SYS(flock),
    SCMP_SYS(fstatfs),
    SCMP_SYS(fsync),
    SCMP_SYS(fdatasync),
    SCMP_SYS(prctl),
};

// The calls that look at a path without opening it. Landlock does not
// govern them: with it they go through (fontconfig looks at its folders and
// their caches); without it they are refused, as opening is.
const int path_calls_[] = {
    SCMP_SYS(newfstatat), SCMP_SYS(stat),       SCMP_SYS(lstat),  SCMP_SYS(statx),
    SCMP_SYS(readlink),   SCMP_SYS(readlinkat), SCMP_SYS(access), SCMP_SYS(faccessat),
    SCMP_SYS(faccessat2), SCMP_SYS(statfs),
};

#if defined(__x86_64__)
// A stat the helper may still be answered without Landlock: of a folder it
// was given or of what lies directly in it, as it was when the helper
// confined itself. (The MIME database's reader looks every few seconds
// whether its files changed, and when it cannot tell reads them again and,
// opening nothing, forgets them: pictures of no named kind would no longer
// be told by their bytes.)
struct known_stat {
    std::string path; // with no doubled and no trailing '/'
    struct stat st;
};
// Made before the filter, read only after it.
std::vector<known_stat> known_stats_;

// `path` with each run of '/' made one and none at its end; false when it
// does not fit `out`.
bool plain_path_(const char* path, char* out, std::size_t size) {
    std::size_t n = 0;
    for (const char* c = path; *c; ++c) {
        if (*c == '/' && n > 0 && out[n - 1] == '/')
            continue;
        if (n + 1 >= size)
            return false;
        out[n++] = *c;
    }
    if (n > 1 && out[n - 1] == '/')
        --n;
    out[n] = '\0';
    return true;
}

void know_stats_(const std::vector<std::string>& folders) {
    char plain[PATH_MAX];
    const auto know = [&](const std::string& path) {
        known_stat known;
        if (!plain_path_(path.c_str(), plain, sizeof plain) || ::stat(path.c_str(), &known.st) != 0)
            return;
        known.path = plain;
        known_stats_.push_back(std::move(known));
    };
    for (const std::string& folder : folders) {
        know(folder);
        if (DIR* listing = ::opendir(folder.c_str())) {
            while (const dirent* entry = ::readdir(listing))
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    know(folder + "/" + entry->d_name);
            ::closedir(listing);
        }
    }
}

// Without Landlock the filter traps newfstatat, which the C library's stat
// and fstat call: a stat of a descriptor itself (fstat asks it as
// newfstatat(fd, "", buffer, AT_EMPTY_PATH)) is answered by the fstat call,
// one of a path it knew by what it knew, any other refused. (The filter
// sees the path's address, not its text.)
void answer_trapped_stat_(int, siginfo_t* info, void* context) {
    constexpr int by_the_filter = 1; // SYS_SECCOMP of the kernel's headers
    if (info->si_code != by_the_filter || info->si_syscall != SYS_newfstatat)
        return;
    greg_t* registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    const char* path = reinterpret_cast<const char*>(registers[REG_RSI]);
    auto* answer = reinterpret_cast<struct stat*>(registers[REG_RDX]);
    long result = -EPERM;
    char plain[PATH_MAX];
    if ((registers[REG_R10] & AT_EMPTY_PATH) && (!path || !*path)) {
        const int saved = errno;
        result = ::syscall(SYS_fstat, registers[REG_RDI], answer);
        if (result < 0)
            result = -errno;
        errno = saved;
    } else if (path && path[0] == '/' && plain_path_(path, plain, sizeof plain)) {
        for (const known_stat& known : known_stats_)
            if (known.path == plain) {
                std::memcpy(answer, &known.st, sizeof known.st);
                result = 0;
                break;
            }
    }
    registers[REG_RAX] = result;
}
#endif

// Adds `call`, allowed when each of `conditions` holds; the libseccomp
// error, or 0.
int allow_(scmp_filter_ctx filter, int call, std::initializer_list<scmp_arg_cmp> conditions) {
    return seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, call,
                                  static_cast<unsigned>(conditions.size()), conditions.begin());
}

int seccomp_(bool landlocked, const std::vector<std::string>& readable_folders) {
    // Anything else fails as not permitted, so that a library that tries
    // something more gets an error it handles rather than a crash.
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter)
        return ENOMEM;
    // The helper's own process, as it is when it confines itself: signals
    // and limits reach no other.
    const scmp_datum_t self = static_cast<scmp_datum_t>(::getpid());
    int failed = 0;
    const auto add = [&](int call, std::initializer_list<scmp_arg_cmp> conditions) {
        if (call >= 0 && !failed)
            failed = allow_(filter, call, conditions);
    };
    for (int call : allowed_calls_)
        add(call, {});
    // Threads only: a process it forked would leave the CPU timer and the
    // end of its helper behind. clone3's flags are in memory the filter
    // cannot read, so it answers as a kernel without it, and the C library
    // makes its threads by clone.
    add(SCMP_SYS(clone), {SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)});
    if (!failed)
        failed = seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    // Signals to its own threads (raise and pthread_kill use tgkill; tkill
    // names no process, so it is refused).
    add(SCMP_SYS(tgkill), {SCMP_A0(SCMP_CMP_EQ, self)});
    // No descriptor of its own signals another process when it is ready
    // (F_SETOWN, F_SETOWN_EX and F_SETSIG of fcntl, FIOSETOWN and SIOCSPGRP
    // of ioctl, are left out). The kernel reads both commands as 32 bits:
    // each rule matches the whole register, so that bits above them cannot
    // make one command look like another.
    const scmp_datum_t all_but_low = ~scmp_datum_t(0);
    add(SCMP_SYS(fcntl), {SCMP_A1(SCMP_CMP_MASKED_EQ, all_but_low << 3, 0)}); // F_DUPFD..F_SETLKW
    for (const scmp_datum_t command : {F_GETOWN, F_GETSIG, F_GETOWN_EX})
        add(SCMP_SYS(fcntl), {SCMP_A1(SCMP_CMP_EQ, command)});
    add(SCMP_SYS(fcntl), {SCMP_A1(SCMP_CMP_MASKED_EQ, all_but_low << 2, F_OFD_GETLK)});
    add(SCMP_SYS(fcntl), {SCMP_A1(SCMP_CMP_MASKED_EQ, all_but_low << 4, F_SETLEASE)}); // ..seals
    add(SCMP_SYS(ioctl),
        {SCMP_A1(SCMP_CMP_MASKED_EQ, all_but_low << 8, 0x5400)}); // TCGETS, FIONREAD..
    // Its own limits only: read, and its memory limit set once confined.
    for (const scmp_datum_t pid : {scmp_datum_t(0), self}) {
        add(SCMP_SYS(prlimit64), {SCMP_A0(SCMP_CMP_EQ, pid), SCMP_A2(SCMP_CMP_EQ, 0)});
        add(SCMP_SYS(prlimit64), {SCMP_A0(SCMP_CMP_EQ, pid), SCMP_A1(SCMP_CMP_EQ, RLIMIT_DATA)});
    }
    // No code made once confined: the loaders were loaded before.
    add(SCMP_SYS(mmap), {SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)});
    add(SCMP_SYS(mprotect), {SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)});
    if (landlocked) {
        for (int call : path_calls_)
            add(call, {});
        add(SCMP_SYS(openat), {});
        add(SCMP_SYS(open), {});
    } else {
#if defined(__x86_64__)
        know_stats_(readable_folders);
        struct sigaction trap {};
        trap.sa_sigaction = answer_trapped_stat_;
        trap.sa_flags = SA_SIGINFO;
        sigemptyset(&trap.sa_mask);
        if (!failed && ::sigaction(SIGSYS, &trap, nullptr) != 0)
            failed = errno;
        if (!failed)
            failed = seccomp_rule_add(filter, SCMP_ACT_TRAP, SCMP_SYS(newfstatat), 0);
#else
        // Elsewhere a stat through a descriptor only (its path may still
        // name another file).
        (void)readable_folders;
        add(SCMP_SYS(newfstatat), {SCMP_A3(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH)});
#endif
    }
    if (!failed)
        failed = seccomp_load(filter);
    seccomp_release(filter);
    return failed < 0 ? -failed : failed;
}

} // namespace

bool confine_picture_helper(const std::vector<std::string>& readable_folders, std::string& why,
                            bool landlock) {
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        why = std::string("no_new_privs refused: ") + std::strerror(errno);
        return false;
    }
    const int landlocked = landlock ? landlock_(readable_folders) : -1;
    if (landlocked > 0) {
        why = std::string("Landlock refused: ") + std::strerror(landlocked);
        return false;
    }
    const int filtered = seccomp_(landlocked == 0, readable_folders);
    if (filtered != 0) {
        why = std::string("the system call filter was refused: ") + std::strerror(filtered);
        return false;
    }
    return true;
}

bool confined_call_went_through(const std::string& call) {
    const pid_t parent = ::getppid();
    if (call == "tgkill parent")
        return ::syscall(SYS_tgkill, parent, parent, 0) == 0;
    if (call == "tkill parent")
        return ::syscall(SYS_tkill, parent, 0) == 0;
    if (call == "tgkill self")
        return ::syscall(SYS_tgkill, ::getpid(), ::gettid(), 0) == 0;
    if (call == "prlimit parent") {
        rlimit files{};
        return ::prlimit(parent, RLIMIT_NOFILE, nullptr, &files) == 0;
    }
    if (call == "prlimit raise") {
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
            return false;
        files.rlim_cur = files.rlim_max;
        return ::setrlimit(RLIMIT_NOFILE, &files) == 0;
    }
    if (call == "fork" || call == "clone3") {
        // clone3's arguments up to the signal sent at the end: a fork.
        std::uint64_t arguments[8] = {};
        arguments[4] = SIGCHLD;
        const long child =
            call == "fork" ? ::fork() : ::syscall(SYS_clone3, arguments, sizeof arguments);
        if (child == 0)
            ::_exit(0);
        if (child > 0)
            ::waitpid(static_cast<pid_t>(child), nullptr, 0);
        return child > 0;
    }
    if (call == "thread") {
        bool ran = false;
        try {
            std::thread([&ran] { ran = true; }).join();
        } catch (const std::system_error&) {
        }
        return ran;
    }
    if (call == "exec map") {
        const long page = ::sysconf(_SC_PAGESIZE);
        void* code =
            ::mmap(nullptr, page, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        bool through = code != MAP_FAILED;
        if (through)
            ::munmap(code, page);
        void* data =
            ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data != MAP_FAILED) {
            through = ::mprotect(data, page, PROT_READ | PROT_EXEC) == 0 || through;
            ::munmap(data, page);
        }
        return through;
    }
    if (call == "owner parent") {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        f_owner_ex owner{F_OWNER_PID, parent};
        bool through = ::fcntl(ends[0], F_SETOWN, parent) == 0 ||
                       ::fcntl(ends[0], F_SETOWN_EX, &owner) == 0 ||
                       ::fcntl(ends[0], F_SETSIG, SIGKILL) == 0;
        ::close(ends[0]);
        ::close(ends[1]);
        // A socket's owner: a descriptor that is none fails past the filter
        // only.
        for (const unsigned long request : {FIOSETOWN, SIOCSPGRP}) {
            errno = 0;
            through = (::ioctl(-1, request, &parent) != 0 && errno != EPERM) || through;
        }
        return through;
    }
    if (call == "stat") {
        const char* const path = "/etc/passwd";
        struct stat st {};
        struct statx stx {};
        char target[256];
        return ::stat(path, &st) == 0 || ::lstat(path, &st) == 0 ||
               ::fstatat(AT_FDCWD, path, &st, AT_EMPTY_PATH) == 0 ||
               ::syscall(SYS_stat, path, &st) == 0 || ::syscall(SYS_lstat, path, &st) == 0 ||
               ::statx(AT_FDCWD, path, 0, STATX_SIZE, &stx) == 0 || ::access(path, F_OK) == 0 ||
               ::faccessat(AT_FDCWD, path, F_OK, 0) == 0 ||
               ::readlink("/proc/self/exe", target, sizeof target) >= 0;
    }
    if (call == "stat mime") {
        // As the MIME database's reader names its cache.
        struct stat st {};
        return ::stat("/usr/share//mime//mime.cache", &st) == 0 && S_ISREG(st.st_mode) &&
               st.st_size > 0;
    }
    if (call == "fstat") {
        // Of a file of three bytes: the answer must be its own.
        const int fd = ::memfd_create("quarlo-probe", MFD_CLOEXEC);
        struct stat st {};
        const bool through =
            fd >= 0 && ::write(fd, "abc", 3) == 3 && ::fstat(fd, &st) == 0 && st.st_size == 3;
        if (fd >= 0)
            ::close(fd);
        return through;
    }
    return false;
}

} // namespace platform::pictures
