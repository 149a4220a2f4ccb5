#include "terrain/renderer/draw/indirect_draws.hpp"

#include "foundation/core/degradation.hpp"
#include "terrain/renderer/draw/draw_pass.hpp"

namespace qv::terrain::renderer {

namespace {

constexpr std::uint64_t kArgumentStride = 20;
constexpr std::uint64_t kInstanceStride = 80;

}  // namespace

void draw_fallback_geometry(const FallbackGeometry& geometry, gpu::RenderPass& pass) {
    if (!geometry.grid_indices) {
        pass.draw(geometry.vertex_count, 1);
        return;
    }
    pass.set_index_buffer(geometry.grid_indices->buffer(), WGPUIndexFormat_Uint32);
    pass.draw_indexed(geometry.vertex_count, 1, 0, 0, 0);
}

std::uint32_t draw_indirect_buffers(const TerrainGeometryProvider& provider, gpu::RenderPass& pass,
                                    const gpu::Buffer& arguments, const gpu::Buffer& instances,
                                    const gpu::Buffer& count, std::uint32_t max_draws,
                                    bool multi_draw_count_supported, bool first_instance_supported) {
    if (const auto* fallback = std::get_if<FallbackGeometry>(&provider)) {
        draw_fallback_geometry(*fallback, pass);
        return 1;
    }
    const auto& clipmap = std::get<ClipmapGeometry>(provider);
    pass.set_vertex_buffer(0, clipmap.vertex_buffer->buffer());
    pass.set_vertex_buffer(1, instances);
    // Every clipmap a frame builds has its morph targets; geometry made
    // by hand for a pipeline without the third stream may leave them out.
    if (clipmap.morph_target_buffer) pass.set_vertex_buffer(2, clipmap.morph_target_buffer->buffer());
    pass.set_index_buffer(clipmap.index_buffer->buffer(), WGPUIndexFormat_Uint32);

    if (multi_draw_count_supported && first_instance_supported) {
        pass.multi_draw_indexed_indirect_count(arguments, 0, count, 0, max_draws);
        return 1;
    }
    record_degradation("rendering_fallback", kMultiDrawFallbackName,
                       multi_draw_count_supported
                           ? "INDIRECT_FIRST_INSTANCE absent; terrain indirect draws are issued as one "
                             "draw_indexed_indirect per tile in a CPU loop"
                           : "MULTI_DRAW_INDIRECT_COUNT absent; terrain indirect draws are issued as one "
                             "draw_indexed_indirect per tile in a CPU loop");
    for (std::uint32_t i = 0; i < max_draws; ++i) {
        // Without first instance every draw's first_instance is 0, so its
        // instance record is reached by where the binding starts.
        if (!first_instance_supported) pass.set_vertex_buffer(1, instances, kInstanceStride * i);
        pass.draw_indexed_indirect(arguments, kArgumentStride * i);
    }
    return max_draws;
}

}  // namespace qv::terrain::renderer
