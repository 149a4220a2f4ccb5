// The size checks an offscreen renderer makes before it creates anything:
// its target sides against the device's largest texture, the readback of a
// frame against the host-visible budget, and its grid mesh's buffers against
// the device's largest buffer. Each is arithmetic on the request and the
// device's limits; none allocates, so a size that cannot work is refused
// before the targets, pipelines or host-side mesh it would have needed.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/limits.hpp"

namespace qv::gpu::resources {

// A side above the device's largest 2-D texture is an InvalidArgument error
// naming the frame: "a 20000 x 8 frame exceeds the device's largest texture
// side of 16384".
Result<void> check_target_sides(std::uint32_t width, std::uint32_t height, const gpu::Limits& limits);

// The map-read buffer one RGBA8 frame is read back through (rows padded for
// the copy) checked against the host-visible budget without booking it: the
// registry's Budget error, led by the frame's size, when every render would
// be refused. Under the warn policy it passes, as the booking itself would.
Result<void> check_readback_budget(std::string_view label, std::uint32_t width, std::uint32_t height);

// A buffer of `bytes_per_pixel` for every pixel of the frame, bound whole
// as storage: above the device's largest storage binding (or buffer) an
// InvalidArgument error naming the buffer and both sizes, "a 8192 x 8192
// frame needs 1073741824 bytes of 'pt-accum' (16 a pixel); the device binds
// at most 134217728 bytes of storage", before anything is made.
Result<void> check_pixel_storage(std::string_view label, std::uint32_t width, std::uint32_t height,
                                 std::uint64_t bytes_per_pixel, const gpu::Limits& limits);

// A grid mesh's vertex or index buffer above the device's largest buffer
// is an InvalidArgument error "grid too large for the device: <grid>": the
// mesh is refused before the host builds it.
Result<void> check_mesh_buffers(std::uint32_t grid, std::uint64_t vertex_bytes, std::uint64_t index_bytes,
                                const gpu::Limits& limits);

}  // namespace qv::gpu::resources
