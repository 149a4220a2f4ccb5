#include "foundation/util/parallel_chunks.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/util/fork_safe_registry.hpp"
#include "foundation/util/worker_group.hpp"

namespace qv::util {

namespace {

// Threads kept for the loops of the process. Starting a thread costs tens of
// microseconds, which short loops (a few milliseconds of work on many
// cores) would otherwise pay for every thread every time; kept threads only
// need waking. They belong to a worker group, so the process stops and
// joins them before it exits, and a forked child starts over without them.
// One loop uses them at a time; a loop that finds them busy starts threads
// of its own.
struct Pool {
    std::mutex mutex;
    std::condition_variable wake;  // a job or the stop for the threads
    std::condition_variable left;  // the last thread out of a job
    std::unique_ptr<WorkerGroup> group;
    std::size_t threads = 0;
    bool stopping = false;
    bool busy = false;
    const std::function<void()>* job = nullptr;
    std::uint64_t generation = 0;
    std::size_t seats = 0;   // threads still wanted in the current job
    std::size_t inside = 0;  // threads running it
};

Pool& pool() { return fork_safe_registry<Pool>(); }

// `seen` is the generation before the loop that started the thread: that
// loop's job is taken too, however late the new thread gets the lock.
void serve(Pool* p, std::uint64_t seen) {
    std::unique_lock lock(p->mutex);
    for (;;) {
        p->wake.wait(lock, [&] { return p->stopping || (p->job && p->generation != seen && p->seats > 0); });
        if (p->stopping) return;
        seen = p->generation;
        --p->seats;
        ++p->inside;
        const std::function<void()>* job = p->job;
        lock.unlock();
        (*job)();
        lock.lock();
        if (--p->inside == 0) p->left.notify_all();
    }
}

// Runs `work` on the caller and on up to `helpers` kept threads; false when
// they are busy with another loop, stopped or cannot be started.
bool run_on_pool(const std::function<void()>& work, std::size_t helpers) {
    Pool& p = pool();
    std::unique_lock lock(p.mutex);
    if (p.stopping || p.busy) return false;
    if (!p.group) {
        p.group = std::make_unique<WorkerGroup>([pp = &p] {
            const std::lock_guard stop_lock(pp->mutex);
            pp->stopping = true;
            pp->wake.notify_all();
        });
    }
    // Grown as loops need threads, up to one per usable core besides the
    // caller's; a thread the system refuses leaves the pool as it is.
    const std::size_t wanted = std::min<std::size_t>(helpers, usable_thread_count() - 1);
    while (p.threads < wanted) {
        try {
            p.group->spawn([pp = &p, seen = p.generation] { serve(pp, seen); });
        } catch (const std::system_error&) {
            break;
        }
        ++p.threads;
    }
    if (p.threads == 0) return false;
    p.busy = true;
    p.job = &work;
    ++p.generation;
    p.seats = std::min(helpers, p.threads);
    lock.unlock();
    p.wake.notify_all();
    work();
    lock.lock();
    // Threads that have not picked the job up by now are not needed: every
    // chunk has been taken. Those inside finish theirs.
    p.job = nullptr;
    p.seats = 0;
    p.left.wait(lock, [&] { return p.inside == 0; });
    p.busy = false;
    return true;
}

}  // namespace

unsigned usable_thread_count() noexcept {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1 : hardware;
}

void parallel_chunks(std::size_t count, std::size_t chunk, unsigned threads,
                     const std::function<void(std::size_t, std::size_t)>& body) {
    if (count == 0) return;
    chunk = std::max<std::size_t>(chunk, 1);
    const std::size_t chunks = (count + chunk - 1) / chunk;
    const std::size_t workers = std::min<std::size_t>(std::max(threads, 1u), chunks);
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    const std::function<void()> work = [&] {
        try {
            for (std::size_t c = next.fetch_add(1); c < chunks; c = next.fetch_add(1)) {
                const std::size_t begin = c * chunk;
                body(begin, std::min(begin + chunk, count));
            }
        } catch (...) {
            const std::lock_guard lock(failure_mutex);
            if (!failure) failure = std::current_exception();
            next.store(chunks);
        }
    };
    if (workers <= 1) {
        work();
    } else if (!run_on_pool(work, workers - 1)) {
        // The kept threads are busy (or the process is stopping them): the
        // caller starts threads of its own and works beside them. A thread
        // the system refuses is done without.
        std::vector<std::thread> helpers;
        helpers.reserve(workers - 1);
        for (std::size_t i = 1; i < workers; ++i) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                break;
            }
        }
        work();
        for (std::thread& t : helpers) t.join();
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace qv::util
