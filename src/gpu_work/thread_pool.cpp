/*
 * Runs submitted jobs on a fixed set of threads that share one channel receiver behind a mutex.
 * execute() sends a job into the channel, and whichever worker holds the lock takes it, releases
 * the lock and runs it. A job that throws ends its worker and sets a flag, which the destructor
 * reports after joining that thread.
 */
#include "gpu_work/thread_pool.hpp"

#include <cstdio>
#include <system_error>

namespace qv::gpu_work {

std::uint64_t current_thread_number() {
    static std::atomic<std::uint64_t> next{1};
    // Initialised once per thread on its first call; relaxed order is enough because only the
    // uniqueness of the number matters.
    thread_local const std::uint64_t number = next.fetch_add(1, std::memory_order_relaxed);
    return number;
}

std::string thread_id_text(std::uint64_t number) { return "ThreadId(" + std::to_string(number) + ")"; }

void ThreadPool::run_worker(std::shared_ptr<SharedReceiver> jobs, std::shared_ptr<std::atomic<bool>> panicked) {
    try {
        for (;;) {
            std::optional<Job> job;
            {
                // An idle worker waits inside recv() with the lock held while the others queue on
                // the mutex; the inner scope frees it before the job runs.
                std::lock_guard lock(jobs->mutex);
                job = jobs->receiver.recv();
            }
            if (!job) return;
            (*job)();
        }
    } catch (...) {
        // Like a thread that died: this worker stops, the others go on.
        panicked->store(true);
    }
}

Result<std::unique_ptr<ThreadPool>> ThreadPool::create(std::size_t size) {
    std::unique_ptr<ThreadPool> pool(new ThreadPool());
    auto [sender, receiver] = make_channel<Job>();
    pool->sender_.emplace(std::move(sender));
    auto jobs = std::make_shared<SharedReceiver>(std::move(receiver));
    for (std::size_t id = 0; id < size; ++id) {
        Worker worker;
        worker.id = id;
        worker.panicked = std::make_shared<std::atomic<bool>>(false);
        try {
            worker.thread = std::thread(run_worker, jobs, worker.panicked);
        } catch (const std::system_error& error) {
            // Returning destroys the pool, whose destructor closes the channel and joins the
            // threads already started.
            return unexpected(Error::io("failed to spawn thread").caused_by(Error::io(error.what())));
        }
        pool->workers_.push_back(std::move(worker));
    }
    return pool;
}

ThreadPool::~ThreadPool() {
    // Must precede the joins: workers leave their loop only when recv() yields nothing, so an open
    // channel would leave join() waiting forever.
    sender_.reset();
    for (Worker& worker : workers_) {
        if (worker.thread.joinable()) worker.thread.join();
        if (worker.panicked->load()) std::fputs("Worker thread panicked\n", stderr);
    }
}

Result<void> ThreadPool::execute(Job job) {
    if (!sender_ || !sender_->send(std::move(job)))
        return unexpected(Error::render("Failed to submit task to thread pool"));
    return {};
}

}  // namespace qv::gpu_work
