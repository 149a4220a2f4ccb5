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

namespace qv::foundation::util {

namespace {

// Threads kept for the loops of the process. Starting a thread costs tens of
// microseconds, which short loops (a few milliseconds of work on many
// cores) would otherwise pay for every thread every time; kept threads only
// need waking. They belong to a worker group, so the process stops and
// joins them before it exits, and a forked child starts over without them.
// Loops running at once (callers on several threads, a loop inside a loop's
// body) share them: the process never runs more loop threads than one per
// usable core besides the callers themselves, however many loops it runs.
struct Job {
    const std::function<void()>* work = nullptr;
    std::size_t seats = 0;   // kept threads it still takes
    std::size_t inside = 0;  // kept threads running it
};

struct Pool {
    std::mutex mutex;
    std::condition_variable wake;  // a job with seats, or the stop
    std::condition_variable left;  // a thread out of a job
    std::unique_ptr<WorkerGroup> group;
    std::size_t threads = 0;
    bool stopping = false;
    std::vector<Job*> open;  // jobs with seats, oldest first
};

Pool& pool() { return fork_safe_registry<Pool>(); }

// Under the lock: the job takes no more threads.
void close_job(Pool& p, Job* job) {
    job->seats = 0;
    std::erase(p.open, job);
}

void serve(Pool* p) {
    std::unique_lock lock(p->mutex);
    for (;;) {
        p->wake.wait(lock, [&] { return p->stopping || !p->open.empty(); });
        if (p->stopping) return;
        Job* job = p->open.front();
        if (--job->seats == 0) close_job(*p, job);
        ++job->inside;
        lock.unlock();
        (*job->work)();
        lock.lock();
        // The work returns once every chunk has been taken: a thread joining
        // now would find nothing left.
        close_job(*p, job);
        if (--job->inside == 0) p->left.notify_all();
    }
}

// Runs `work` on the caller and on up to `helpers` kept threads, those idle
// now and those that finish another loop's work meanwhile; false when there
// are none (the process is stopping them, or the system refuses them), and
// the caller then runs the work alone.
bool run_on_pool(const std::function<void()>& work, std::size_t helpers) {
    Pool& p = pool();
    std::unique_lock lock(p.mutex);
    if (p.stopping) return false;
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
            p.group->spawn([pp = &p] { serve(pp); });
        } catch (const std::system_error&) {
            break;
        }
        ++p.threads;
    }
    if (p.threads == 0) return false;
    Job job{&work, std::min(helpers, p.threads)};
    p.open.push_back(&job);
    const std::size_t seats = job.seats;
    lock.unlock();
    for (std::size_t i = 0; i < seats; ++i) p.wake.notify_one();
    work();
    lock.lock();
    // Threads that have not joined by now are not needed: every chunk has
    // been taken. Those inside finish theirs.
    close_job(p, &job);
    p.left.wait(lock, [&] { return job.inside == 0; });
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
    // Without kept threads (the process is stopping them, or the system
    // refuses them) the caller takes every chunk.
    if (workers <= 1 || !run_on_pool(work, workers - 1)) work();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace qv::foundation::util
