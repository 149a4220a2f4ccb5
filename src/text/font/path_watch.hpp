// Change notifications for the files a font chain names, so that a cache
// hit need not stat every path on every call. A path is watched only when
// the kernel reports every change that could make it name other bytes:
// an absolute path without symbolic links, ".", ".." or repeated slashes
// (each component then lies in a directory that is itself watched) on a
// local file system, whose changes the kernel reports as they are made.
// Any event at all, or anything unusual (a full queue, a read error, a
// fork), counts as a change to everything: callers then stat again.
//
// A thread of the watch's own waits on the notification queue and counts
// every batch of events it reads, so that a cache hit reads one atomic
// number and learns whether an event waits on the queue, instead of reading
// it. An event the thread has not counted yet (it wakes microseconds later
// on an idle machine, much later when every core is busy) is still waiting
// or being read, and the hit then goes to the slow path: a call made after a
// change always sees it, only a call racing the change may not. Whether an
// event waits is a flag the kernel raises in shared memory as it queues the
// event (see readiness_flag.hpp), so a hit makes no system call; where the
// kernel offers no such flag, the hit asks it (one call, no path walked).
// Where no thread can be started, every check asks the kernel itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

namespace qv::text::font {

// Not thread safe but for current() and hits_read_a_flag(): the font
// cache calls the rest under its own lock.
class PathWatch {
public:
    // How a cache hit learns whether an event waits: from the kernel's flag
    // where it offers one, or always by asking it (what tests of that path
    // choose).
    enum class HitCheck { flag_where_offered, kernel_query };

    explicit PathWatch(HitCheck check = HitCheck::flag_where_offered);
    PathWatch(const PathWatch&) = delete;
    PathWatch& operator=(const PathWatch&) = delete;
    ~PathWatch();

    // Starts watching the file and every directory above it; false when
    // the path cannot be watched soundly (the caller keeps checking it).
    bool watch(const std::string& path);
    // Takes in the pending notifications. The number changes whenever
    // anything may have changed since it was last returned; it is never 0
    // and never repeats, so 0 can mark "not watched".
    std::uint64_t generation();
    // Without the caller's lock: what generation() would return, when the
    // watch's thread reads the notifications and nothing has changed since
    // generation() last returned; else 0, and the caller asks generation().
    std::uint64_t current() const noexcept;
    // Whether current() now answers from the kernel's flag, without a
    // system call.
    bool hits_read_a_flag() const noexcept;

    // Shared with the watch's thread, which may outlive the watch.
    struct Notices;

private:
    bool open();
    void forget();
    // Drops a queue that gave an error: every later check then stats.
    std::uint64_t fail();
    std::uint64_t bump();

    int fd_ = -1;
    bool failed_ = false;
    std::atomic<std::uint64_t> forks_at_open_{0};
    std::shared_ptr<Notices> notices_;
    // The generation under which the sets below were last known whole.
    std::atomic<std::uint64_t> synced_{0};
    // Since the last change: the files and directories watched, and the
    // paths found fully watched.
    std::unordered_set<std::string> watched_;
    std::unordered_set<std::string> trusted_;
};

}  // namespace qv::text::font
