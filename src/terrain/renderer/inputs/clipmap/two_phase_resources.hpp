// The per-phase GPU resources of two-phase occlusion culling: the draws a
// phase keeps (indirect arguments, instance records and a header whose
// first word is their count), the bind group of one culling dispatch, and
// the publication of a frame's statistics.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"
#include "terrain/frame_counters/hzb_cull_stats.hpp"
#include "terrain/renderer/base/lod_selection_buffers.hpp"

namespace qv::terrain::renderer::two_phase {

inline constexpr std::uint64_t kDrawArgsBytes = 20;
inline constexpr std::uint64_t kDrawInstanceBytes = 80;
// draw_count, rejected_count, projection_bypassed, background_bypassed.
inline constexpr std::uint64_t kCullHeaderBytes = 16;

struct CullDrawResources {
    // "terrain.hzb_cull.<phase>.indirect": one draw per tile of capacity.
    gpu::resources::TrackedBuffer indirect;
    // "terrain.hzb_cull.<phase>.instances": the instance record of each draw.
    gpu::resources::TrackedBuffer instances;
    // "terrain.hzb_cull.<phase>.header": the draw count first, so that it can
    // serve as the count of an indirect multi-draw.
    gpu::resources::TrackedBuffer header;
    std::uint32_t capacity = 0;
};

// Creates the indirect, instance and header buffers in that order; the first
// creation error is returned (what was made is released).
Result<CullDrawResources> create_draw_resources(const gpu::Device& device, std::uint32_t capacity,
                                                std::string_view phase);

// The bind group of one culling dispatch: the phase's parameters, the
// pyramid it tests against, the header whose count it walks (the
// selection's in phase 1, phase 1's cull header in phase 2), the
// selection's tiles, draws and instances, the phase's outputs, the
// rejected-index list and the keep flags the compaction reads.
Result<gpu::BindGroup> create_bind_group(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                                         const gpu::Buffer& params, const gpu::TextureView& hzb_view,
                                         const gpu::Buffer& input_header, const LodSelectionBuffers& lod_resources,
                                         const CullDrawResources& phase_resources,
                                         const gpu::Buffer& rejected_indices, const gpu::Buffer& keep_flags,
                                         std::string_view label);

}  // namespace qv::terrain::renderer::two_phase
