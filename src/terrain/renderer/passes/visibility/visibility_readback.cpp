#include "terrain/renderer/passes/visibility/visibility_readback.hpp"

#include <string>

#include "gpu/webgpu/mapping.hpp"
#include "gpu/webgpu/sync.hpp"

namespace qv::terrain::renderer {

Result<std::vector<std::uint8_t>> read_idle_buffer(const gpu::Device& device, const gpu::Buffer& buffer,
                                                   std::uint64_t size, const ReadbackMessages& messages) {
    auto mapping = gpu::BufferMapping::request(device, buffer, gpu::MapMode::Read, 0, size);
    if (!mapping) return unexpected(Error::render(std::string(messages.map_failed) + mapping.error().message()));
    gpu::poll(device, gpu::PollMode::UntilIdle);
    const std::optional<gpu::MapOutcome> outcome = mapping->wait(device, gpu::kDefaultWaitTimeout);
    if (!outcome || outcome->status == gpu::MapStatus::CallbackCancelled)
        return unexpected(Error::render(messages.dropped));
    if (outcome->status != gpu::MapStatus::Success)
        return unexpected(Error::render(std::string(messages.map_failed) + outcome->message));
    const std::span<const std::uint8_t> bytes = mapping->bytes();
    if (bytes.size() < size) return unexpected(Error::render(std::string(messages.map_failed) + "no readable range"));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

}  // namespace qv::terrain::renderer
