#include "text/font/path_watch.hpp"

#include <climits>
#include <cstdlib>

#if defined(__linux__)
#include <linux/magic.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>
#endif

namespace qv::text::font {

#if defined(__linux__)

namespace {

// A forked child shares the parent's notification queue: whichever reads
// an event takes it from the other. The child therefore drops the queue
// it inherited, unread, and opens its own.
std::atomic<std::uint64_t> forks{0};

void count_fork() { forks.fetch_add(1, std::memory_order_relaxed); }

// Beyond this many watched files and directories new paths are checked
// by stat instead: watches are a per-user kernel resource.
constexpr std::size_t kMaxWatches = 1024;

constexpr std::uint32_t kDirectoryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                           IN_MOVE_SELF | IN_ATTRIB | IN_MODIFY | IN_CLOSE_WRITE;
constexpr std::uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;

#ifndef OVERLAYFS_SUPER_MAGIC
#define OVERLAYFS_SUPER_MAGIC 0x794c7630
#endif
#ifndef F2FS_SUPER_MAGIC
#define F2FS_SUPER_MAGIC 0xF2F52010
#endif

// File systems whose every change is made by this kernel, which reports
// it when it is made. Network and user-space file systems change behind
// its back, so their paths are never trusted to notifications.
bool reports_every_change(const std::string& path) {
    struct statfs info {};
    if (::statfs(path.c_str(), &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
        case EXT4_SUPER_MAGIC:  // also ext2 and ext3
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case F2FS_SUPER_MAGIC:
        case OVERLAYFS_SUPER_MAGIC: return true;
        default: return false;
    }
}

// The path exactly as the kernel resolves it: absolute, no link, no ".",
// "..", repeated or trailing slash anywhere.
bool is_plain_path(const std::string& path) {
    if (path.size() < 2 || path.front() != '/' || path.size() >= PATH_MAX) return false;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return false;
    return path == resolved;
}

}  // namespace

PathWatch::~PathWatch() {
    if (fd_ >= 0) ::close(fd_);
}

bool PathWatch::open() {
    // Registered once, behind the guard of a local static: asked on every
    // call, std::call_once would also set two thread-locals each time.
    [[maybe_unused]] static const bool registered = (::pthread_atfork(nullptr, nullptr, count_fork), true);
    const std::uint64_t now = forks.load(std::memory_order_relaxed);
    if (fd_ >= 0 && forks_at_open_ != now) {
        // Inherited: closing our copy leaves the parent's queue as it is.
        ::close(fd_);
        fd_ = -1;
        forget();
    }
    if (fd_ >= 0) return true;
    if (failed_) return false;
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        failed_ = true;
        return false;
    }
    forks_at_open_ = now;
    forget();
    return true;
}

void PathWatch::forget() {
    watched_.clear();
    trusted_.clear();
    ++generation_;
}

bool PathWatch::watch(const std::string& path) {
    if (!open()) return false;
    if (trusted_.count(path)) return true;
    if (!is_plain_path(path) || !reports_every_change(path)) return false;
    // Every directory from the root down, then the file: a change to any
    // entry on the way is an event of the directory holding it.
    std::vector<std::string> parts{"/"};
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        parts.push_back(path.substr(0, slash));
    parts.push_back(path);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& name = parts[i];
        if (watched_.count(name)) continue;
        const bool file = i + 1 == parts.size();
        if (watched_.size() >= kMaxWatches || !reports_every_change(name)) return false;
        const std::uint32_t mask = file ? kFileEvents : (kDirectoryEvents | IN_ONLYDIR);
        if (::inotify_add_watch(fd_, name.c_str(), mask | IN_MASK_ADD) < 0) return false;
        watched_.insert(name);
    }
    // Checked again with every watch in place: a link made on the way
    // while they were added would otherwise go unseen.
    if (!is_plain_path(path)) return false;
    trusted_.insert(path);
    return true;
}

std::uint64_t PathWatch::generation() {
    if (!open()) return ++generation_;
    // Asking how many bytes are queued costs less than a read that finds
    // none (it takes no wait-queue locks), and every event, an overflow
    // and a removed watch included, is queued before the call that made it
    // returns: a count of 0 means nothing changed before this check.
    int queued = 0;
    while (::ioctl(fd_, FIONREAD, &queued) != 0) {
        if (errno == EINTR) continue;
        return fail();
    }
    if (queued == 0) return generation_;
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t got = ::read(fd_, events, sizeof events);
        if (got > 0) continue;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) break;
        // Anything else: the queue cannot be trusted any more.
        return fail();
    }
    // A removed watch (its file deleted) is an event as well, so forgetting
    // what is watched makes the next check add the watches afresh.
    forget();
    return generation_;
}

std::uint64_t PathWatch::fail() {
    ::close(fd_);
    fd_ = -1;
    failed_ = true;
    return ++generation_;
}

#else

PathWatch::~PathWatch() = default;
bool PathWatch::watch(const std::string&) { return false; }
std::uint64_t PathWatch::generation() { return ++generation_; }
bool PathWatch::open() { return false; }
void PathWatch::forget() {}
std::uint64_t PathWatch::fail() { return ++generation_; }

#endif

}  // namespace qv::text::font
