// The GPU side of one fused scene: the eight buffers the fused kernel
// binds (in the layouts of points/splat/fused_layout.hpp), the page table
// it reports misses through, and the servicing that streams pages into the
// residency slots between frames.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "foundation/memory/owners.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "points/splat/bvh.hpp"
#include "points/splat/fused_layout.hpp"
#include "points/splat/fused_scene.hpp"
#include "points/splat/page_service.hpp"

namespace qv::trace::fused {

// The fused kernel binds this many storage buffers to its compute stage.
inline constexpr std::uint32_t kFusedStorageBuffersPerStage = 13;

// The DegradedCapability error a device granting `granted` storage buffers
// per compute stage gets, or nothing when it grants enough.
std::optional<Error> fused_binding_refusal(std::uint32_t granted);

class FusedGpu {
public:
    // Checks the device's binding limit before anything is allocated, then
    // creates and fills the buffers and starts the page loader under `owner`.
    static Result<std::unique_ptr<FusedGpu>> create(const gpu::Device& device, const gpu::Queue& queue,
                                                    const points::splat::FusedScene& scene,
                                                    std::span<const points::splat::Aabb> terrain_tiles,
                                                    foundation::memory::AllocationOwner owner);
    // Joins the loader threads before the buffers are released.
    ~FusedGpu();
    FusedGpu(const FusedGpu&) = delete;
    FusedGpu& operator=(const FusedGpu&) = delete;

    // Bindings 5 to 11 of the kernel's group 1: uniforms, bvh, page table,
    // splat records, inverse covariances, point records, fog record.
    std::array<WGPUBindGroupEntry, 7> bind_entries() const;

    Result<std::vector<std::uint32_t>> read_table(std::uint64_t bytes);
    Result<void> publish_table();
    Result<points::splat::ServiceReport> service(std::uint64_t tick);
    points::splat::PagingStats paging_stats() const noexcept;
    // One frame of rays as the kernel would trace it, done on the host over
    // the GPU table (test hooks, which have no kernel): a ray reaching page
    // p of `visits` counts a request and a miss while p is not resident and
    // marks p touched otherwise.
    Result<void> simulate_visits(std::span<const std::uint32_t> visits);

    const points::splat::FusedBufferSizes& sizes() const noexcept { return sizes_; }
    std::uint32_t top_level_nodes() const noexcept { return top_level_nodes_; }
    const points::splat::PageService& pages() const noexcept { return *service_; }

    const gpu::resources::TrackedBuffer& uniforms() const noexcept { return uniforms_; }
    const gpu::resources::TrackedBuffer& bvh() const noexcept { return bvh_; }
    const gpu::resources::TrackedBuffer& page_table() const noexcept { return page_table_; }
    const gpu::resources::TrackedBuffer& splat_records() const noexcept { return splat_records_; }
    const gpu::resources::TrackedBuffer& inverse_covariances() const noexcept { return inverse_covariances_; }
    const gpu::resources::TrackedBuffer& point_records() const noexcept { return point_records_; }
    const gpu::resources::TrackedBuffer& fog_record() const noexcept { return fog_record_; }
    const gpu::resources::TrackedBuffer& readback() const noexcept { return readback_; }

private:
    class Device;
    FusedGpu(const gpu::Device& device, const gpu::Queue& queue, std::vector<gpu::resources::TrackedBuffer> buffers,
             points::splat::FusedBufferSizes sizes, std::uint32_t top_level_nodes, std::uint32_t splat_slots,
             std::uint32_t page_capacity, std::uint32_t pages);

    // What one entry of the page index the host keeps costs.
    static constexpr std::uint64_t kIndexEntryBytes = 40;

    const gpu::Device* device_;
    const gpu::Queue* queue_;
    // Held in the kernel's order (uniforms first, readback last), not in
    // the order they are created.
    gpu::resources::TrackedBuffer uniforms_;
    gpu::resources::TrackedBuffer bvh_;
    gpu::resources::TrackedBuffer page_table_;
    gpu::resources::TrackedBuffer splat_records_;
    gpu::resources::TrackedBuffer inverse_covariances_;
    gpu::resources::TrackedBuffer point_records_;
    gpu::resources::TrackedBuffer fog_record_;
    gpu::resources::TrackedBuffer readback_;
    points::splat::FusedBufferSizes sizes_;
    std::uint32_t top_level_nodes_;
    std::uint32_t splat_slots_;
    std::uint32_t page_capacity_;
    std::uint64_t index_bytes_;
    std::unique_ptr<Device> table_device_;
    // Declared last, so its loader threads are joined first.
    std::unique_ptr<points::splat::PageService> service_;
};

}  // namespace qv::trace::fused
