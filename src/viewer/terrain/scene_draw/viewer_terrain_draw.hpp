// The interactive viewer's draw of a terrain of its own through the terrain
// renderer's scene: what it keeps between draws (viewer_draw_state.hpp) and
// the draw, made from the scene's layouts, fallbacks and terrain program.
// The viewer starts its scene without terrain and nothing it runs loads
// one, so there the draw records nothing; a terrain is given here. The
// draw's buffers and targets are booked to the scene it draws through, so
// the draw goes before that scene does.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/renderer/scene_draw.hpp"
#include "viewer/terrain/scene_draw/viewer_draw_state.hpp"

namespace qv::viewer::terrain::scene_draw {

class ViewerTerrainDraw {
public:
    // Refused values (check_viewer_terrain_values) change nothing.
    Result<void> set_terrain(ViewerTerrainData terrain);
    void clear_terrain() noexcept { state_.terrain.reset(); }
    bool holds_terrain() const noexcept { return state_.terrain.has_value(); }
    const std::optional<ViewerTerrainData>& terrain() const noexcept { return state_.terrain; }
    void set_z_scale(float z_scale) noexcept { state_.z_scale = z_scale; }

    // Draws the terrain through `scene` into `target` (of `format`, one
    // sample, width x height) over its contents when `keep_contents`, else
    // over the sky's clear colour, with a depth target of its own: true when
    // the draw was recorded. Without a terrain, for an empty size, or when a
    // buffer, target, group or pipeline cannot be made (logged under
    // "terrain.viewer"), nothing is recorded and the answer is false. Every
    // call names the same scene.
    bool render(qv::terrain::renderer::TerrainScene& scene, const gpu::CommandEncoder& encoder,
                const gpu::TextureView& target, WGPUTextureFormat format, std::uint32_t width, std::uint32_t height,
                bool keep_contents);

private:
    ViewerDrawState state_;
};

}  // namespace qv::viewer::terrain::scene_draw
