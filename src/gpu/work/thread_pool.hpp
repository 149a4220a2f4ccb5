// A small fixed pool of worker threads fed through one job channel. Workers
// take jobs one at a time and never hold the channel's lock while a job
// runs, so one slow job never keeps the others from working. A job that
// throws does not take its worker with it: the failure goes to whoever waits
// for the job, and the worker takes the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/work/channel.hpp"

namespace qv::gpu::work {

// A number for the calling thread, unique in the process and stable for the
// thread's life, counted from 1 in order of first asking.
std::uint64_t current_thread_number();
// Its debug form, e.g. "ThreadId(3)".
std::string thread_id_text(std::uint64_t number);

struct Worker {
    std::size_t id = 0;
    std::thread thread;
};

// How one submitted job ended, for whoever waits for it.
class JobTicket {
public:
    explicit JobTicket(std::shared_future<Result<void>> done) : done_(std::move(done)) {}
    // Blocks until the job has run. A job that threw is the Render error
    // "thread pool job failed: <what it threw>".
    Result<void> wait() const;
    // Whether the job has run (wait() would not block).
    bool finished() const;

private:
    std::shared_future<Result<void>> done_;
};

class ThreadPool {
public:
    using Job = std::function<void()>;

    // Starts `size` workers; a thread the system refuses ends the creation
    // with an IO error "failed to spawn thread" caused by the system's
    // reason (the started ones are joined).
    static Result<std::unique_ptr<ThreadPool>> create(std::size_t size);

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    // Closes the job channel and joins the workers in id order, after they
    // have run every job already submitted.
    ~ThreadPool();

    // Queues the job; fails ("Failed to submit task to thread pool") when no
    // worker is there to take it. While the job runs, its worker books its
    // allocations into the ledger capture of the submitting thread (the
    // render that handed the work over), or into none.
    Result<JobTicket> execute(Job job);
    std::size_t size() const noexcept { return workers_.size(); }

private:
    struct SharedReceiver {
        explicit SharedReceiver(Receiver<Job> r) : receiver(std::move(r)) {}
        std::mutex mutex;
        Receiver<Job> receiver;
    };

    ThreadPool() = default;
    static void run_worker(std::shared_ptr<SharedReceiver> jobs);

    std::optional<Sender<Job>> sender_;
    std::vector<Worker> workers_;
};

}  // namespace qv::gpu::work
