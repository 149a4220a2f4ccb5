// One terrain frame: heights and water, geometry, materials, uniforms,
// multisampling, pipelines and targets prepared in a fixed order, then the
// frame run as the render graph "terrain.prepare", "terrain.shadow",
// "terrain.forward", "terrain.resolve" through the graph scheduler.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "gpu/handles.hpp"
#include "material/material_set.hpp"
#include "render_cache/scheduler.hpp"
#include "terrain_params/terrain_params.hpp"
#include "terrain_renderer/height_inputs.hpp"
#include "terrain_renderer/scene.hpp"

namespace qv::terrain_renderer {

// What one frame is rendered from. `ibl` is the group-2 bind group of the
// frame's image-based lighting (terrain_ibl_bind_group makes one).
struct TerrainFrameInputs {
    const material::MaterialSet* material_set = nullptr;
    const gpu::BindGroup* ibl = nullptr;
    const terrain_params::TerrainParams* params = nullptr;
    FloatGrid heightmap;
    std::optional<FloatGrid> water_mask;
    float time_seconds = 0.0f;
};

struct TerrainFrameResult {
    render_cache::CacheReport cache_report;
    SharedTexture output;  // the resolved output, size_px, the scene colour format
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    WGPUTextureFormat format = WGPUTextureFormat_Undefined;
    std::uint64_t readback_submissions = 0;  // what the graph execution's finish returned
    std::uint64_t graph_submissions = 0;     // command buffers the passes submitted
    std::vector<std::string> passes_run;     // in the order the executor ran them
};

// The per-pass identity bytes of a frame without cache options.
std::vector<std::uint8_t> forward_identity(std::uint32_t width, std::uint32_t height, std::uint32_t heights_width,
                                           std::uint32_t heights_height, float time_seconds);

// Renders one frame on the caller's thread; the first failing step's error
// ends it.
Result<TerrainFrameResult> render_internal(TerrainScene& scene, const TerrainFrameInputs& inputs);

// The frame's output as tight RGBA8 rows, top row first (an rgba16float
// output is converted, clamped to [0, 1]).
Result<std::vector<std::uint8_t>> read_frame_rgba8(const TerrainScene& scene, const TerrainFrameResult& frame);

}  // namespace qv::terrain_renderer
