// A word of shared memory that the kernel sets inside the very system call
// that makes a descriptor readable, so that any thread can ask whether the
// descriptor may have become readable by reading memory, with no system
// call of its own.
//
// It is an io_uring poll request on the descriptor, on a ring whose
// completions the kernel defers to the thread that made it and announces
// with the ring's "task work pending" flag. The waker sets that flag before
// its own system call returns; the flag stays set until the ring's thread
// runs the deferred work, and the poll then either ends with a completion,
// which stays in the completion queue until that thread takes it, or is
// left armed because the descriptor is no longer readable. Either way a
// readiness since the last settle() shows, until the next settle().
//
// Kernels without deferred task work (before 6.1), a process under a system
// call filter, or a kernel that refuses io_uring (kernel.io_uring_disabled)
// give no flag: callers then ask the kernel about the descriptor themselves.
#pragma once

#include <memory>

namespace qv::text::font {

class ReadinessFlag {
public:
    // On the calling thread, which alone may settle() the flag afterwards;
    // null when the kernel offers no such ring.
    static std::unique_ptr<ReadinessFlag> arm(int fd);
    ReadinessFlag(const ReadinessFlag&) = delete;
    ReadinessFlag& operator=(const ReadinessFlag&) = delete;
    ~ReadinessFlag();

    // Any thread, no system call: false only when the descriptor has not
    // been readable since the last settle() (or the arming) finished.
    bool raised() const noexcept;
    // The arming thread: runs the kernel's deferred work, takes the
    // completions and arms the poll again where it ended. Called after the
    // descriptor was read empty, it lowers the flag unless the descriptor
    // became readable again meanwhile. False when the ring failed: the flag
    // is then no longer kept and must not be asked again.
    bool settle();
    // Once the flag is no longer kept (a failed settle, the arming thread's
    // end, or in a forked child, whose parent's ring is no business of
    // its): closes the ring; the memory stays mapped for a check that may
    // still be reading it.
    void forsake() noexcept;

    struct Ring;

private:
    explicit ReadinessFlag(std::unique_ptr<Ring> ring);
    bool submit_poll();

    std::unique_ptr<Ring> ring_;
};

}  // namespace qv::text::font
