// The spectral atmosphere reference's pieces a caller or a check can see on
// their own: the uniform blocks a request becomes, the memory-budget gate,
// and the GPU bytes one render creates. The render itself is
// HybridPathTracer::render_voduza_spectral_reference.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/memory/registry.hpp"
#include "trace/hybrid/frame_records.hpp"
#include "trace/hybrid/path_tracer.hpp"
#include "trace/hybrid/terrain_pt_scene.hpp"
#include "trace/hybrid/voduza_reference_desc.hpp"

namespace qv::trace::hybrid {

// The label of the render's certificate pass.
inline constexpr const char* kVoduzaPassLabel = "hybrid_pt.voduza_spectral_reference";

// (seed rotated left by 16) ^ 0x85EBCA6B.
std::uint32_t voduza_seed_lo(std::uint32_t seed) noexcept;

FrameUniforms voduza_frame_uniforms(const VoduzaSpectralReferenceDesc& desc) noexcept;
LightingUniforms voduza_lighting_uniforms(const VoduzaSpectralReferenceDesc& desc) noexcept;
// The terrain scene's block with the medium written over it: samples per
// pixel, the Mie turbidity and asymmetry as bit patterns, the ozone scale
// and the ground albedo.
TerrainPtUniforms voduza_terrain_uniforms(const TerrainPtUniforms& scene_block,
                                          const VoduzaSpectralReferenceDesc& desc) noexcept;

// Budget "VODUZA spectral reference exceeds memory budget: total={t}
// host_visible={h} limit={l}" when either count passes the limit.
Result<void> check_voduza_budget(const foundation::memory::MemoryMetrics& metrics);

// The ten buffers of one render together: 584 + 64 bytes a pixel.
std::uint64_t voduza_buffer_bytes(std::uint32_t width, std::uint32_t height) noexcept;

// What one dispatch leaves for the host: the accumulation buffer (X, Y, Z
// sums and primary terrain hits as f32 per pixel), the statistics records,
// and the GPU bytes the render created.
struct VoduzaReadback {
    std::vector<std::uint8_t> accum;
    std::vector<std::uint8_t> statistics;
    std::uint64_t gpu_resource_bytes = 0;
};

// The request checked, the scene, blocks and buffers made, the budget gate,
// one dispatch inside a validation scope, its certificate pass, and the two
// readbacks.
Result<VoduzaReadback> dispatch_voduza_spectral_reference(const HybridPathTracer& tracer,
                                                          const VoduzaSpectralReferenceDesc& desc);

// The host's reduction: a pixel the device cut short (its statistics
// record's trace error lane set) refuses the render (Render "VODUZA
// spectral reference was cut short by the device's loop limit per
// invocation; use fewer samples per pixel"), then any non-finite sum or
// moment (Render "VODUZA spectral reference produced non-finite transport
// output"); otherwise the mean and linear-RGB images, the primary hits, the
// largest per-pixel variance and the convergence verdict.
Result<VoduzaSpectralReferenceOutput> reduce_voduza_readback(const VoduzaSpectralReferenceDesc& desc,
                                                             const VoduzaReadback& readback);

}  // namespace qv::trace::hybrid
