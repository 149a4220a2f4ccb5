// The determinism canaries: two tiny, fixed GPU workloads (one compute, one
// raster) whose raw output bytes are hashed. A device that evaluates the
// pinned helpers of the determinism include differently, fuses a barriered
// product, or rasterises and interpolates differently, produces another
// digest. They build every object on the device they are given and never
// touch the process context, so the context can run them on the device it
// is still creating.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::gpu::determinism {

// Output sizes: 16 lanes of vec4<f32>; a 64 x 64 Rgba32Float image.
inline constexpr std::uint64_t kProbeBytes = 256;
inline constexpr std::uint32_t kRasterSize = 64;
inline constexpr std::uint64_t kRasterBytes = 65536;

struct CanaryResult {
    std::vector<std::uint8_t> bytes;
    std::string sha256;  // of exactly `bytes`, 64 lower-case hex digits
};

// The determinism include, one newline, then the canary's own text.
std::string det_probe_shader_source();
std::string det_raster_shader_source();

Result<CanaryResult> run_det_probe_on(const qv::gpu::Device& device, const qv::gpu::Queue& queue);
Result<CanaryResult> run_det_raster_on(const qv::gpu::Device& device, const qv::gpu::Queue& queue);

}  // namespace qv::gpu::determinism
