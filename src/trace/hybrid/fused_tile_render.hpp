// One tile of a fused view rendered to its frame count: the tile's own
// buffers, textures and bind groups, the memory-budget gate, the G-buffer
// rounds and frames with page servicing after every submission, and the
// read-back planes. The view's shared buffers and groups come from the
// caller; the page servicing sits behind an interface, so the paging limits
// can be exercised with a scripted service.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/memory/registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "points/splat/fusion_params.hpp"
#include "trace/hybrid/frame_records.hpp"
#include "trace/hybrid/half_blocks.hpp"

namespace qv::repro::timing {
class OneShotTiming;
}

namespace qv::trace::hybrid {

class HybridPathTracer;
struct FusedRenderDesc;
struct FusedTileOutput;

// What every tile of one fused view binds, made once per view.
struct FusedViewResources {
    gpu::resources::TrackedBuffer base_uniforms;      // the frame record, rewritten per tile and frame
    gpu::resources::TrackedBuffer hybrid_uniforms;
    gpu::resources::TrackedBuffer lighting_uniforms;
    gpu::resources::TrackedBuffer terrain_uniforms;
    gpu::resources::TrackedBuffer curvature_uniforms;
    gpu::resources::TrackedBuffer scene_spheres;
    gpu::resources::TrackedBuffer directional_lights;
    gpu::resources::TrackedBuffer area_lights;
    gpu::BindGroup group0;
    gpu::BindGroup group1;
    gpu::TextureView height_view;
    gpu::TextureView minmax_view;
    gpu::TextureView environment_view;
    gpu::TextureView albedo_view;
    FrameUniforms uniforms;  // the whole image's record as the base buffer holds it
};

namespace render_fused {

// The pages a tile's last submission missed, serviced; the number of
// misses (page requests) it saw.
class FusedPageServicing {
public:
    virtual ~FusedPageServicing() = default;
    virtual Result<std::uint64_t> service(std::uint64_t epoch) = 0;
};

// Budget "fused render exceeds the memory budget before rendering:
// host-visible {current} > limit {limit}" when the host-visible bytes are
// above the limit.
Result<void> check_fused_tile_budget(const foundation::memory::MemoryMetrics& metrics);

// The tile rendered with the servicing given under `policy`; the tracer's
// fused kernel draws it. Called by the fused tracer's tile render, and by
// tests with a scripted service.
Result<FusedTileOutput> render_fused_tile_with(const HybridPathTracer& tracer, const FusedViewResources& resources,
                                               const FusedRenderDesc& view, FusedPageServicing& servicing,
                                               points::splat::PagingPolicy policy, std::uint64_t& epoch,
                                               const TileRect& tile, repro::timing::OneShotTiming* timer);

}  // namespace render_fused

}  // namespace qv::trace::hybrid
