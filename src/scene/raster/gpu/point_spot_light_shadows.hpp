// The depth each point or spot light sees of the scene's terrain: one layer
// of a Depth32Float array per light (the light's place in the list), drawn
// with the terrain program's own vertex stage through the light's matrix,
// so the occluders are the heights the main pass draws.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"
#include "scene/raster/gpu/scene_family.hpp"
#include "scene/lights/gpu/point_spot_light_renderer.hpp"
#include "scene/terrain_pipeline/terrain_pipeline.hpp"

namespace qv::scene {

// Texels along each side of a light's layer.
inline constexpr std::uint32_t kPointSpotShadowMapSize = 1024;

class PointSpotLightShadows {
public:
    // Whether a frame needs shadow maps: the quality is not "off" and some
    // light has its shadows on.
    static bool wanted(const scene::lights::PointSpotLightList& lights) noexcept;

    // Draws the terrain's depth into the layer of every light with shadows
    // on and binds the array to `renderer` (after a new allocation). Does
    // nothing when no shadow is wanted: the light pass then skips the map.
    Result<void> render(FrameContext& frame, scene::lights::PointSpotLightRenderer& renderer);

    std::uint32_t layers() const noexcept { return layers_; }

private:
    Result<void> ensure_pipeline(const gpu::Device& device);
    Result<void> ensure_layers(const gpu::Device& device, std::uint32_t lights,
                               scene::lights::PointSpotLightRenderer& renderer);
    void draw_layer(FrameContext& frame, std::uint32_t layer) const;

    std::optional<scene::terrain_pipeline::TerrainPipeline> pipeline_;
    std::optional<gpu::resources::TrackedTexture> map_;
    std::vector<gpu::TextureView> layer_views_;
    std::vector<gpu::resources::TrackedBuffer> globals_;  // one per layer: every layer is drawn in one submission
    std::vector<gpu::BindGroup> globals_groups_;
    std::uint32_t layers_ = 0;
};

}  // namespace qv::scene
