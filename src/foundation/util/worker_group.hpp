// Worker threads that end before the process does.
//
// Some owners never wait for their workers: a tile loader that is dropped
// lets its workers finish the read in hand on their own, and a loader still
// alive when the interpreter exits keeps its workers waiting for requests.
// Left running while the process exits, such a thread finds what it uses
// (the logger, a file reader's tables, the allocator's pools) destroyed by
// the exit handlers under it. A group keeps its threads where the process
// can find them: stop_worker_groups asks every group to stop and joins every
// thread, before the exit handlers run.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace qv::foundation::util {

class WorkerGroup {
public:
    // `stop` asks the group's threads to end soon, whatever work they still
    // have queued (closing their queues does). It runs at most once, on the
    // thread that stops every group, possibly after the group's owner has
    // gone: it must hold only what it needs, never the owner itself, and
    // nothing that keeps the threads' work coming (a sender of their queue).
    explicit WorkerGroup(std::function<void()> stop);
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;
    // Never waits: the threads end on their own (or when stopped) and are
    // joined once they have, by a later group's start or end or at the
    // latest by stop_worker_groups.
    ~WorkerGroup();

    // Starts a thread running `body`. Throws std::system_error when the
    // system refuses a thread, and once the process has stopped its workers
    // (nothing would stop a thread started after that).
    void spawn(std::function<void()> body);

    std::size_t size() const noexcept { return started_; }

private:
    std::uint64_t id_;
    std::size_t started_ = 0;
};

struct WorkerStopOutcome {
    std::size_t joined = 0;
    // Threads still running when the bound ran out (a read blocked in the
    // kernel cannot be interrupted): they are let go, not waited for.
    std::size_t left_running = 0;
};

// Asks every group to stop, then waits at most `bound` for all their
// threads and joins them. After it, no group starts a thread. Safe to call
// more than once and from any thread but a worker's.
WorkerStopOutcome stop_worker_groups(std::chrono::nanoseconds bound);

// Threads started by groups that have not been joined yet.
std::size_t unjoined_worker_count();

}  // namespace qv::foundation::util
