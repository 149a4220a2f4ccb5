// What the interactive viewer keeps for its draw of a terrain of its own
// through the terrain renderer's scene: the terrain, the pipelines by target
// format, the depth target of the last view size and the stand-ins for
// groups 2 to 6. The viewer's thread alone reaches it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>

#include "gpu/webgpu/handles.hpp"
#include "terrain/renderer/scene_draw.hpp"
#include "viewer/terrain/scene_draw/viewer_terrain_values.hpp"

namespace qv::viewer::terrain::scene_draw {

// A terrain to draw: its numbers, its heights (an R32Float texture, one
// sample per DEM sample) and its lights (a group on the light-list layout,
// bound as group 1).
struct ViewerTerrainData : ViewerTerrainValues {
    qv::terrain::renderer::ViewedTexture heights;
    gpu::BindGroup lights;
};

struct ViewerDrawState {
    std::optional<ViewerTerrainData> terrain;
    // The vertical exaggeration (the viewer's z-scale), 1 until set.
    float z_scale = 1.0f;
    // One sample, the default frame's program paths.
    std::map<WGPUTextureFormat, gpu::RenderPipeline> pipelines;
    std::optional<qv::terrain::renderer::ViewedTexture> depth;  // Depth32Float
    std::array<std::uint32_t, 2> depth_extent{0, 0};
    std::optional<qv::terrain::renderer::StandInGroups> fallbacks;
};

}  // namespace qv::viewer::terrain::scene_draw
