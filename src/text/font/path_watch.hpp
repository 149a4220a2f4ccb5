// Change notifications for the files a font chain names, so that a cache
// hit need not stat every path on every call. A path is watched only when
// the kernel reports every change that could make it name other bytes:
// an absolute path without symbolic links, ".", ".." or repeated slashes
// (each component then lies in a directory that is itself watched) on a
// local file system, whose changes the kernel reports as they are made.
// Any event at all, or anything unusual (a full queue, a read error, a
// fork), counts as a change to everything: callers then stat again.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

namespace qv::text::font {

// Not thread safe: the font cache calls it under its own lock.
class PathWatch {
public:
    PathWatch() = default;
    PathWatch(const PathWatch&) = delete;
    PathWatch& operator=(const PathWatch&) = delete;
    ~PathWatch();

    // Starts watching the file and every directory above it; false when
    // the path cannot be watched soundly (the caller keeps checking it).
    bool watch(const std::string& path);
    // Reads the pending notifications. The number changes whenever
    // anything may have changed since it was last returned; it is never 0
    // and never repeats, so 0 can mark "not watched".
    std::uint64_t generation();

private:
    bool open();
    void forget();
    // Drops a queue that gave an error: every later check then stats.
    std::uint64_t fail();

    int fd_ = -1;
    bool failed_ = false;
    std::uint64_t forks_at_open_ = 0;
    std::uint64_t generation_ = 1;
    // Since the last change: the files and directories watched, and the
    // paths found fully watched.
    std::unordered_set<std::string> watched_;
    std::unordered_set<std::string> trusted_;
};

}  // namespace qv::text::font
