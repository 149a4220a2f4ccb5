#include "text/font/path_watch.hpp"

#include "text/font/readiness_flag.hpp"

#include <climits>
#include <cstdlib>
#include <memory>

#if defined(__linux__)
#include <linux/magic.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>
#endif

namespace qv::text::font {

struct PathWatch::Notices {
    // Counts every change: each batch of events the thread reads, and
    // each time the watch itself starts afresh.
    std::atomic<std::uint64_t> generation{1};
    // Set while a thread reads the queue: calls then only read the count.
    std::atomic<bool> threaded{false};
    // Set by the thread when the queue gave an error and it stopped.
    std::atomic<bool> broken{false};
    // The queue the thread reads, and whether it is taking events off it
    // and has not counted them yet: a call that finds the queue empty and
    // nothing being taken off it knows every change made before it is
    // counted.
    std::atomic<int> fd{-1};
    std::atomic<bool> draining{false};
    // Raised by the kernel, without a call of ours, whenever the queue
    // becomes readable; lowered by the thread only while draining is set.
    // Null where the kernel offers none: calls then ask whether the queue
    // is empty. Its ring is closed once no thread settles it any more, but
    // its memory is never freed: a call may still be reading it.
    std::atomic<ReadinessFlag*> flag{nullptr};
    bool flag_wanted = true;
};

PathWatch::PathWatch(HitCheck check) : notices_(std::make_shared<Notices>()) {
    notices_->flag_wanted = check == HitCheck::flag_where_offered;
}

bool PathWatch::hits_read_a_flag() const noexcept {
    return notices_->threaded.load(std::memory_order_acquire) &&
           notices_->flag.load(std::memory_order_acquire) != nullptr;
}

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

// The watch's thread: waits for events, reads them all and counts the
// batch, until the queue gives an error. Its signals are blocked by the
// thread that starts it, so the interpreter's handlers run elsewhere.
void read_notices(int fd, std::shared_ptr<PathWatch::Notices> notices) {
    ::pthread_setname_np(::pthread_self(), "qv-font-watch");
    // Made here: only the ring's own thread may take its completions.
    ReadinessFlag* flag = notices->flag_wanted ? ReadinessFlag::arm(fd).release() : nullptr;
    notices->flag.store(flag, std::memory_order_release);
    alignas(inotify_event) char events[4096];
    for (;;) {
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (wait.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
        // Marked before the first read: from here until the count below,
        // an event may be off the queue and not yet counted.
        notices->draining.store(true, std::memory_order_seq_cst);
        bool readable = true;
        for (;;) {
            const ssize_t got = ::read(fd, events, sizeof events);
            if (got > 0) continue;
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && errno == EAGAIN) break;
            readable = false;  // anything else: the queue cannot be trusted any more
            break;
        }
        if (!readable) break;
        notices->generation.fetch_add(1, std::memory_order_acq_rel);
        // Lowered only now that every event taken is counted; an event made
        // since the read raises it again.
        if (flag != nullptr && !flag->settle()) {
            notices->flag.store(nullptr, std::memory_order_release);
            flag->forsake();
            flag = nullptr;
        }
        notices->draining.store(false, std::memory_order_release);
        // A directory on the way to a font (a home or temporary folder) may
        // change all the time: the events of the next millisecond are read
        // as one batch, so such a folder costs a thousand wake-ups a second
        // at most. (The first event of a batch is counted at once.)
        timespec pause{0, 1'000'000};
        while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }
    // The ring goes with the thread that alone could settle it; its memory
    // stays for a check that may still be reading it.
    notices->flag.store(nullptr, std::memory_order_release);
    if (flag != nullptr) flag->forsake();
    notices->broken.store(true, std::memory_order_release);
    notices->generation.fetch_add(1, std::memory_order_acq_rel);
    notices->draining.store(false, std::memory_order_release);
}

// True when no event waits on the queue. Every event, an overflow and a
// removed watch included, is queued before the call that made it returns,
// so an empty queue holds nothing from before this check.
bool queue_is_empty(int fd) {
    int queued = 0;
    while (::ioctl(fd, FIONREAD, &queued) != 0) {
        if (errno != EINTR) return false;
    }
    return queued == 0;
}

// Started with every signal blocked (the new thread inherits the mask).
bool start_reader(int fd, const std::shared_ptr<PathWatch::Notices>& notices) {
    sigset_t all, previous;
    ::sigfillset(&all);
    if (::pthread_sigmask(SIG_SETMASK, &all, &previous) != 0) return false;
    bool started = true;
    try {
        std::thread(read_notices, fd, notices).detach();
    } catch (...) {
        started = false;  // no thread to be had: calls read the queue themselves
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return started;
}

}  // namespace

PathWatch::~PathWatch() {
    // A running thread keeps reading the queue: it is left to it.
    if (fd_ >= 0 && !notices_->threaded.load(std::memory_order_acquire)) ::close(fd_);
}

bool PathWatch::open() {
    // Registered once, behind the guard of a local static: asked on every
    // call, std::call_once would also set two thread-locals each time.
    [[maybe_unused]] static const bool registered = (::pthread_atfork(nullptr, nullptr, count_fork), true);
    const std::uint64_t now = forks.load(std::memory_order_relaxed);
    if (fd_ >= 0 && forks_at_open_.load(std::memory_order_relaxed) != now) {
        // Inherited: closing our copy leaves the parent's queue as it is,
        // and its thread, which the child does not have, to the parent.
        ::close(fd_);
        fd_ = -1;
        if (ReadinessFlag* inherited = notices_->flag.exchange(nullptr, std::memory_order_acq_rel))
            inherited->forsake();
        notices_->threaded.store(false, std::memory_order_release);
        notices_->broken.store(false, std::memory_order_release);
        forget();
    }
    if (fd_ >= 0) return true;
    if (failed_) return false;
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        failed_ = true;
        return false;
    }
    forks_at_open_.store(now, std::memory_order_release);
    forget();
    notices_->fd.store(fd_, std::memory_order_release);
    if (start_reader(fd_, notices_)) notices_->threaded.store(true, std::memory_order_release);
    return true;
}

std::uint64_t PathWatch::bump() { return notices_->generation.fetch_add(1, std::memory_order_acq_rel) + 1; }

void PathWatch::forget() {
    watched_.clear();
    trusted_.clear();
    synced_.store(bump(), std::memory_order_release);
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
    if (!open()) return bump();
    if (notices_->threaded.load(std::memory_order_acquire)) {
        if (notices_->broken.load(std::memory_order_acquire)) return fail();
        // The thread counts an event some time after it was made (long
        // after, when every core is busy): until it has, the change is
        // counted here, so that a call made after a change sees it.
        if (!queue_is_empty(fd_) || notices_->draining.load(std::memory_order_seq_cst)) bump();
    } else {
        // Asking how many bytes are queued costs less than a read that
        // finds none (it takes no wait-queue locks): a count of 0 means
        // nothing changed before this check.
        int queued = 0;
        while (::ioctl(fd_, FIONREAD, &queued) != 0) {
            if (errno == EINTR) continue;
            return fail();
        }
        if (queued != 0) {
            alignas(inotify_event) char events[4096];
            for (;;) {
                const ssize_t got = ::read(fd_, events, sizeof events);
                if (got > 0) continue;
                if (got < 0 && errno == EINTR) continue;
                if (got < 0 && errno == EAGAIN) break;
                // Anything else: the queue cannot be trusted any more.
                return fail();
            }
            bump();
        }
    }
    // A removed watch (its file deleted) is an event as well, so forgetting
    // what is watched makes the next check add the watches afresh.
    const std::uint64_t now = notices_->generation.load(std::memory_order_acquire);
    if (now != synced_.load(std::memory_order_relaxed)) {
        watched_.clear();
        trusted_.clear();
        synced_.store(now, std::memory_order_release);
    }
    return now;
}

std::uint64_t PathWatch::current() const noexcept {
    const Notices& notices = *notices_;
    if (!notices.threaded.load(std::memory_order_acquire)) return 0;
    if (forks.load(std::memory_order_relaxed) != forks_at_open_.load(std::memory_order_acquire)) return 0;
    const std::uint64_t now = notices.generation.load(std::memory_order_acquire);
    if (now != synced_.load(std::memory_order_acquire)) return 0;
    // A change the thread has not counted yet is still on the queue or
    // being taken off it; one it has counted moved the generation. The
    // kernel's flag answers the first without a system call: it is lowered
    // only while the thread drains, which the two reads around it see.
    if (notices.draining.load(std::memory_order_seq_cst)) return 0;
    if (const ReadinessFlag* flag = notices.flag.load(std::memory_order_acquire)) {
        if (flag->raised()) return 0;
    } else if (!queue_is_empty(notices.fd.load(std::memory_order_acquire))) {
        return 0;
    }
    if (notices.draining.load(std::memory_order_seq_cst)) return 0;
    return notices.generation.load(std::memory_order_acquire) == now ? now : 0;
}

std::uint64_t PathWatch::fail() {
    // (A thread that reported the error has stopped reading the queue.)
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    failed_ = true;
    notices_->threaded.store(false, std::memory_order_release);
    return bump();
}

#else

PathWatch::~PathWatch() = default;
bool PathWatch::watch(const std::string&) { return false; }
std::uint64_t PathWatch::generation() { return bump(); }
std::uint64_t PathWatch::current() const noexcept { return 0; }
bool PathWatch::open() { return false; }
void PathWatch::forget() {}
std::uint64_t PathWatch::bump() { return notices_->generation.fetch_add(1) + 1; }
std::uint64_t PathWatch::fail() { return bump(); }

#endif

}  // namespace qv::text::font
