#include "gpu/work/thread_pool.hpp"

#include <exception>
#include <system_error>

#include "foundation/memory/capture_slot.hpp"
#include "foundation/util/log.hpp"

namespace qv::gpu::work {

namespace {

constexpr const char* kPoolLogTarget = "quarvex::gpu_work::thread_pool";

Error job_failure(const std::string& what) { return Error::render("thread pool job failed: " + what); }

}  // namespace

std::uint64_t current_thread_number() {
    static std::atomic<std::uint64_t> next{1};
    thread_local const std::uint64_t number = next.fetch_add(1, std::memory_order_relaxed);
    return number;
}

std::string thread_id_text(std::uint64_t number) { return "ThreadId(" + std::to_string(number) + ")"; }

Result<void> JobTicket::wait() const {
    try {
        return done_.get();
    } catch (const std::future_error&) {
        // The job was dropped unrun (its pool went away first).
        return unexpected(job_failure("the job was never run"));
    }
}

bool JobTicket::finished() const {
    return done_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void ThreadPool::run_worker(std::shared_ptr<SharedReceiver> jobs) {
    for (;;) {
        std::optional<Job> job;
        {
            std::lock_guard lock(jobs->mutex);
            job = jobs->receiver.recv();
        }
        if (!job) return;
        (*job)();  // never throws: execute() wrapped it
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
        try {
            worker.thread = std::thread(run_worker, jobs);
        } catch (const std::system_error& error) {
            return unexpected(Error::io("failed to spawn thread").caused_by(Error::io(error.what())));
        }
        pool->workers_.push_back(std::move(worker));
    }
    return pool;
}

ThreadPool::~ThreadPool() {
    sender_.reset();
    for (Worker& worker : workers_) {
        if (worker.thread.joinable()) worker.thread.join();
    }
}

Result<JobTicket> ThreadPool::execute(Job job) {
    auto done = std::make_shared<std::promise<Result<void>>>();
    JobTicket ticket(done->get_future().share());
    // A job works on behalf of whoever submitted it: what it allocates
    // counts in the submitting thread's ledger capture (a render's), not in
    // whatever the worker ran before.
    const foundation::memory::LedgerCaptureHandle capture = foundation::memory::current_ledger_capture();
    // The job's outcome, whatever it throws, goes to the ticket; the worker
    // that ran it goes on to the next job.
    Job wrapped = [job = std::move(job), done, capture] {
        Result<void> outcome;
        try {
            const foundation::memory::LedgerCaptureJoin joined(capture);
            job();
        } catch (const std::exception& e) {
            outcome = unexpected(job_failure(e.what()));
        } catch (...) {
            outcome = unexpected(job_failure("an unidentified exception"));
        }
        if (!outcome.ok()) {
            foundation::util::log::record(foundation::util::log::Level::Warn, kPoolLogTarget, [&] { return outcome.error().message(); });
        }
        done->set_value(std::move(outcome));
    };
    if (!sender_ || !sender_->send(std::move(wrapped)))
        return unexpected(Error::render("Failed to submit task to thread pool"));
    return ticket;
}

}  // namespace qv::gpu::work
