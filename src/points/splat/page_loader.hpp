// Worker threads that decode the pages of a fused scene off the render
// thread: the owner queues load jobs, workers read each page from its
// source, decode it under the render's allocation owner and post the result.
// Every job yields exactly one result, so the owner's count of jobs in
// flight always returns to zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/result.hpp"
#include "foundation/memory/owners.hpp"
#include "points/splat/fused_scene.hpp"
#include "points/splat/page_decode.hpp"

namespace qv::points::splat {

struct LoadJob {
    std::uint32_t source = 0;   // index into the loader's source list
    std::uint32_t page = 0;     // within that source
    std::uint32_t page_id = 0;  // in the fused scene; echoed in the result
};

struct PageLoadResult {
    std::uint32_t page_id = 0;
    Result<DecodedPage> outcome;
};

class PageLoader {
public:
    // Starts max(loader_threads, 1) workers, worker i named
    // "fusion-page-loader-<i>" (the system sees the first 15 bytes).
    static Result<std::unique_ptr<PageLoader>> start(SharedPageSources sources, bool lidar_surfels,
                                                     std::size_t loader_threads, foundation::memory::AllocationOwner owner,
                                                     float lidar_radius);

    PageLoader(const PageLoader&) = delete;
    PageLoader& operator=(const PageLoader&) = delete;
    // Closes the job queue, lets the workers decode what is queued, joins
    // them in start order and discards the results never taken.
    ~PageLoader();

    // Never blocks; the source index must be valid.
    void send(const LoadJob& job);
    // The next finished result, in completion order.
    std::optional<PageLoadResult> try_take();
    // Waits for the next result; nothing only when no job is in flight.
    std::optional<PageLoadResult> take();
    std::size_t in_flight() const noexcept { return in_flight_; }

    // The full worker names, in start order.
    const std::vector<std::string>& worker_names() const noexcept { return worker_names_; }

    struct Shared;

private:
    explicit PageLoader(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
    std::vector<std::string> worker_names_;
    struct Workers;
    std::unique_ptr<Workers> workers_;
    std::size_t in_flight_ = 0;
};

}  // namespace qv::points::splat
