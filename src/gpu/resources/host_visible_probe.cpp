/*
 * Creates one tracked readback buffer and lets it go on return, so the caller learns only whether
 * the creation succeeded.
 */
#include "gpu/resources/host_visible_probe.hpp"

#include "gpu/webgpu/buffers.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::gpu::resources {

Result<void> probe_host_visible_allocation(const gpu::Device& device, std::uint64_t bytes, std::string label) {
    auto buffer = tracked_create_buffer(device, gpu::readback_buffer(std::move(label), bytes));
    QV_TRY(buffer);
    return {};
}

}  // namespace qv::gpu::resources
