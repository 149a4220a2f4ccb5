/*
 * Picks the geometry a frame draws from its camera mode alone and stores it in the scene's
 * provider slot. The mode check returns its error before the slot is assigned.
 */
#include "terrain_renderer/inputs/geometry.hpp"

#include "frame_compiler/camera_mode.hpp"
#include "terrain_renderer/inputs/height_inputs.hpp"

namespace qv::terrain_renderer {

Result<void> check_geometry_camera_mode(const terrain_params::TerrainParams& params) {
    if (frame_compiler::clipmap_camera_config(params.camera_mode))
        return unexpected(Error::unsupported("clipmap camera modes are not available in this build; use \"mesh\" or \"screen\""));
    return {};
}

Result<void> prepare_geometry(TerrainScene& scene, const terrain_params::TerrainParams& params,
                              std::span<const float> heights, std::uint32_t width, std::uint32_t height,
                              std::uint64_t height_digest) {
    (void)heights;
    (void)width;
    (void)height;
    (void)height_digest;
    QV_TRY(check_geometry_camera_mode(params));
    // Replaces whatever provider the slot held; only the mode's vertex count goes in, so the
    // heights and their digest have no effect on the result.
    scene.geometry_provider = FallbackGeometry{terrain_vertex_count(params.camera_mode)};
    return {};
}

}  // namespace qv::terrain_renderer
