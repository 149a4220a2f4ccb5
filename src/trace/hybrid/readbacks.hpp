// The readbacks the hybrid tracer's render modes end with: a buffer or the
// top-left rows of a texture copied into a per-call staging buffer, mapped
// and returned as tight bytes, top row first. Each call blocks its thread
// until the device is done, keeps no state, and releases its staging buffer
// (booked against the host-visible budget while it lives) on every path.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::trace::hybrid {

namespace render_fused {

// A mapping that fails is Readback "fused readback map failed: <status>
// <text>", one whose answer never comes "fused readback channel closed".
Result<std::vector<std::uint8_t>> read_buffer(const gpu::Device& device, const gpu::Queue& queue,
                                              const gpu::resources::TrackedBuffer& source, std::uint64_t byte_count);
Result<std::vector<std::uint8_t>> read_texture(const gpu::Device& device, const gpu::Queue& queue,
                                               const gpu::resources::TrackedTexture& texture, std::uint32_t width,
                                               std::uint32_t height, std::uint32_t bytes_per_pixel);

}  // namespace render_fused

namespace render_terrain {

// A source without copy-source usage is refused before anything is made:
// Render "terrain PT readback source buffer requires COPY_SRC usage". A
// failed mapping: Readback "terrain PT readback map failed: ...".
Result<std::vector<std::uint8_t>> read_buffer(const gpu::Device& device, const gpu::Queue& queue,
                                              const gpu::resources::TrackedBuffer& source, std::uint64_t byte_count);
Result<std::vector<std::uint8_t>> read_texture_pixels(const gpu::Device& device, const gpu::Queue& queue,
                                                      const gpu::resources::TrackedTexture& texture, std::uint32_t width,
                                                      std::uint32_t height, std::uint32_t bytes_per_pixel);

}  // namespace render_terrain

namespace fused_reference {

// The first `plane_bytes` of every source, one after the other, through
// one staging buffer "fused-reference-readback" and one map. A failed
// mapping: Readback "fused reference map failed: ..."; an answer that never
// came: "fused reference map channel closed".
Result<std::vector<std::uint8_t>> read_planes(const gpu::Device& device, const gpu::Queue& queue,
                                              std::span<const gpu::resources::TrackedBuffer* const> sources,
                                              std::uint64_t plane_bytes);

}  // namespace fused_reference

namespace voduza_reference {

// A failed mapping: Readback "VODUZA spectral reference readback map
// failed: ...".
Result<std::vector<std::uint8_t>> read_buffer(const gpu::Device& device, const gpu::Queue& queue,
                                              const gpu::resources::TrackedBuffer& source, std::uint64_t byte_count);

}  // namespace voduza_reference

}  // namespace qv::trace::hybrid
