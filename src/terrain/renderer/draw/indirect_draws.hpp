// Drawing the terrain from draw arguments the GPU wrote: one multi-draw
// whose count the GPU also wrote when the device allows it, otherwise a
// host loop of single indirect draws over every slot the arguments have
// room for (slots past the live count hold zero index counts).
#pragma once

#include <cstdint>

#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/renderer/state/geometry_provider.hpp"

namespace qv::terrain::renderer {

inline constexpr const char* kMultiDrawFallbackName = "terrain_multi_draw_indirect";

// The geometry without a clipmap, in one draw: through its grid indices
// when it has them, else vertex_count vertices unindexed.
void draw_fallback_geometry(const FallbackGeometry& geometry, gpu::RenderPass& pass);

// Draws into an open pass whose pipeline (clipmap vertex layout) and groups
// are set; returns the number of draw calls issued. The fallback geometry
// has no indirect form and draws directly (1). A clipmap binds its vertices
// and index buffer and `instances` as the per-draw records, then:
// - multi-draw count and first instance: one multi-draw of at most
//   `max_draws` records counted by the first u32 of `count` (1);
// - otherwise the loop of `max_draws` draw-indexed-indirect calls, after
//   recording why as a "terrain_multi_draw_indirect" rendering fallback.
//   With first instance each draw finds its record by its first instance;
//   without it the instance records are rebound from draw i's record
//   before draw i.
std::uint32_t draw_indirect_buffers(const TerrainGeometryProvider& provider, gpu::RenderPass& pass,
                                    const gpu::Buffer& arguments, const gpu::Buffer& instances,
                                    const gpu::Buffer& count, std::uint32_t max_draws,
                                    bool multi_draw_count_supported, bool first_instance_supported);

}  // namespace qv::terrain::renderer
