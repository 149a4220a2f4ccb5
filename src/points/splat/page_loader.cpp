/*
 * Runs a pool of threads that take jobs from one queue and post outcomes to another, each queue
 * with its own mutex and condition variable. The owner's side keeps in_flight_, raised by send and
 * lowered by take and try_take; it is a plain integer outside both locks, so these calls belong on
 * one thread. Because a worker answers each job it takes, even one that threw, take blocks only
 * while a result is still to come. Shutdown closes the job queue, lets it drain and joins the
 * workers.
 */
#include "points/splat/page_loader.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace qv::points::splat {

// Both queues under one state: the job queue (closed at shutdown) and the
// result queue. Workers hold the job lock only while taking a job.
struct PageLoader::Shared {
    Shared(SharedPageSources sources_in, foundation::memory::AllocationOwner owner_in, float radius, bool surfels)
        : sources(std::move(sources_in)), owner(owner_in), lidar_radius(radius), lidar_surfels(surfels) {}

    // These four never change after construction, so workers read them without a lock.
    const SharedPageSources sources;
    const foundation::memory::AllocationOwner owner;
    const float lidar_radius;
    const bool lidar_surfels;

    std::mutex job_mutex;
    std::condition_variable job_ready;
    std::deque<LoadJob> jobs;
    // Guarded by job_mutex, and never reset once true.
    bool jobs_closed = false;

    std::mutex result_mutex;
    std::condition_variable result_ready;
    std::deque<PageLoadResult> results;
};

struct PageLoader::Workers {
    std::vector<std::thread> threads;
};

namespace {

// Linux limits a thread's name to 15 bytes.
constexpr std::size_t kSystemThreadNameBytes = 15;

// Returns nothing only when the queue is both closed and empty, so jobs queued before shutdown are
// still handed out.
std::optional<LoadJob> next_job(PageLoader::Shared& shared) {
    std::unique_lock lock(shared.job_mutex);
    // The predicate covers spurious wake-ups and a job that was queued before this worker began to
    // wait.
    shared.job_ready.wait(lock, [&] { return shared.jobs_closed || !shared.jobs.empty(); });
    if (shared.jobs.empty()) return std::nullopt;
    LoadJob job = shared.jobs.front();
    shared.jobs.pop_front();
    return job;
}

// Runs with no lock held, so a slow read or decode holds up neither the other workers nor the
// owner.
Result<DecodedPage> load_and_decode(const PageLoader::Shared& shared, const LoadJob& job) {
    const PageSource& source = *shared.sources->at(job.source);
    auto payload = source.load(job.page);
    if (!payload.ok()) return unexpected(std::move(payload).error());
    return decode_page(**payload, job.page_id, shared.lidar_radius, shared.lidar_surfels);
}

// A fault inside a source or an allocation failure still answers the job,
// so that the owner never waits for a result that cannot come.
Result<DecodedPage> guarded_decode(const PageLoader::Shared& shared, const LoadJob& job) {
    const auto abnormal = [&](const char* what) -> Result<DecodedPage> {
        return unexpected(
            Error::upload("page " + std::to_string(job.page_id) + " load ended abnormally: " + std::string(what)));
    };
    // An exception that left the thread function would end the whole process through
    // std::terminate.
    try {
        return load_and_decode(shared, job);
    } catch (const std::exception& e) {
        return abnormal(e.what());
    } catch (...) {
        return abnormal("unknown exception");
    }
}

// std::thread copies its arguments, so each worker keeps its own share of the queues for as long
// as it runs.
void work(const std::shared_ptr<PageLoader::Shared>& shared) {
    for (;;) {
        // The owner must be active on this thread before the decode, because decode_page books the
        // page under the calling thread's owner.
        const auto active = shared->owner.activate();
        const std::optional<LoadJob> job = next_job(*shared);
        if (!job) return;
        PageLoadResult result{job->page_id, guarded_decode(*shared, *job)};
        {
            std::lock_guard lock(shared->result_mutex);
            shared->results.push_back(std::move(result));
        }
        // Notified after the lock is released, so the woken thread does not run straight into a
        // held mutex.
        shared->result_ready.notify_one();
    }
}

}  // namespace

PageLoader::PageLoader(std::shared_ptr<Shared> shared)
    : shared_(std::move(shared)), workers_(std::make_unique<Workers>()) {}

Result<std::unique_ptr<PageLoader>> PageLoader::start(SharedPageSources sources, bool lidar_surfels,
                                                      std::size_t loader_threads, foundation::memory::AllocationOwner owner,
                                                      float lidar_radius) {
    std::unique_ptr<PageLoader> loader(
        new PageLoader(std::make_shared<Shared>(std::move(sources), owner, lidar_radius, lidar_surfels)));
    const std::size_t count = loader_threads == 0 ? 1 : loader_threads;
    for (std::size_t i = 0; i < count; ++i) {
        // Cut to 15 bytes, "fusion-page-loader-0" becomes "fusion-page-loa", so the system shows
        // one name for all workers; worker_names_ keeps the index.
        std::string name = "fusion-page-loader-" + std::to_string(i);
        try {
            loader->workers_->threads.emplace_back(work, loader->shared_);
        } catch (const std::system_error& e) {
            // The destructor closes the queue and joins the workers started.
            return unexpected(Error::device(std::string("spawn fusion page loader") + ": " + e.what()));
        }
        // Named here rather than by the worker, so that the name is in place
        // when the loader is handed out.
        pthread_setname_np(loader->workers_->threads.back().native_handle(),
                           name.substr(0, kSystemThreadNameBytes).c_str());
        loader->worker_names_.push_back(std::move(name));
    }
    return loader;
}

PageLoader::~PageLoader() {
    {
        // The flag is set under the lock so that a worker that has just found the queue open and
        // empty cannot miss the wake-up before it sleeps.
        std::lock_guard lock(shared_->job_mutex);
        shared_->jobs_closed = true;
    }
    shared_->job_ready.notify_all();
    for (auto& thread : workers_->threads) {
        if (thread.joinable()) thread.join();
    }
    // Discarding the untaken pages also gives up the bookings they hold.
    std::lock_guard lock(shared_->result_mutex);
    shared_->results.clear();
}

void PageLoader::send(const LoadJob& job) {
    {
        std::lock_guard lock(shared_->job_mutex);
        shared_->jobs.push_back(job);
    }
    ++in_flight_;
    shared_->job_ready.notify_one();
}

// May wait briefly for the mutex, but never for a job to finish.
std::optional<PageLoadResult> PageLoader::try_take() {
    std::lock_guard lock(shared_->result_mutex);
    if (shared_->results.empty()) return std::nullopt;
    PageLoadResult result = std::move(shared_->results.front());
    shared_->results.pop_front();
    --in_flight_;
    return result;
}

std::optional<PageLoadResult> PageLoader::take() {
    // With nothing in flight no worker would ever post, and the wait below would not end.
    if (in_flight_ == 0) return std::nullopt;
    std::unique_lock lock(shared_->result_mutex);
    shared_->result_ready.wait(lock, [&] { return !shared_->results.empty(); });
    PageLoadResult result = std::move(shared_->results.front());
    shared_->results.pop_front();
    --in_flight_;
    return result;
}

}  // namespace qv::points::splat
