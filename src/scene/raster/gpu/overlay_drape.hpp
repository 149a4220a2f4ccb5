// The scene's overlays draped on its terrain: the overlay image, the
// altitude ramp and the contour lines of the overlay compositor's block,
// drawn by a second program over the terrain's own surface in the main
// pass. That program keeps the terrain's vertex stage, so its fragments
// fall on exactly the depths the terrain wrote and pass the depth test
// only where the terrain is the nearest surface: the overlays follow the
// ground by its terrain coordinates and height, are hidden where the
// ground is, and never reach the background.
#pragma once

#include <optional>
#include <string>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/overlay/overlay_renderer.hpp"
#include "scene/raster/gpu/scene_family.hpp"
#include "scene/terrain_pipeline/terrain_pipeline.hpp"

namespace qv::scene {

struct TerrainBindings;

inline constexpr const char* kOverlayDrapeShaderLabel = "scene_overlay_drape_shader";

// Whether the compositor's block switches anything on: the image, the ramp
// or the contours (each on at 0.5 or more).
bool overlay_block_shows_anything(const render::overlay::OverlayUniforms& block) noexcept;

class OverlayDrape {
public:
    // The program for the main pass's attachments, over `terrain`'s surface
    // and groups 0, 1 and 3. The main pass must test depth: without it the
    // drape would cover the hidden ground too, and is refused.
    static Result<OverlayDrape> create(const gpu::Device& device, const scene::terrain_pipeline::TerrainPipeline& terrain,
                                       const MainPassFormat& format);

    // Binds the compositor's uniform buffer and its current image; again
    // after every change of the image.
    Result<void> bind(const gpu::Device& device, const render::overlay::OverlayRenderer& compositor);
    bool bound() const noexcept { return group_.has_value(); }

    // Inside the main pass, after the terrain drew with these groups.
    void draw(gpu::RenderPass& pass, const Scene& scene, const TerrainBindings& terrain) const;

private:
    OverlayDrape() = default;

    gpu::BindGroupLayout layout_;
    gpu::RenderPipeline pipeline_;
    std::string shader_label_;
    std::optional<gpu::BindGroup> group_;
};

}  // namespace qv::scene
