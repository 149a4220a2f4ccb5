// Planar water reflection: a half-resolution image of the terrain seen by
// the camera mirrored in the horizontal water plane (only what lies above
// the plane), sampled by the terrain program on water with Fresnel and
// shore attenuation. Group 5 of the terrain pass.
#pragma once

#include <array>
#include <cstdint>

#include "render/camera/mat4.hpp"
#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "terrain/params/terrain_camera.hpp"
#include "terrain/params/terrain_params.hpp"
#include "terrain/renderer/draw/bind_groups.hpp"
#include "terrain/renderer/base/records.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {

// The record with the water optics filled in: optics = (physical, surface
// height given, colour given, roughness), water_color = (colour or 0,
// 1 when a height or normal grid is given).
WaterReflectionRecord with_optics(WaterReflectionRecord record, const terrain::params::WaterOpticsSettingsNative& optics);

// Half the frame size by integer halving, at least 1 on each axis.
std::array<std::uint32_t, 2> water_reflection_size(std::uint32_t width, std::uint32_t height) noexcept;

// The mirror in the plane z = h: (x, y, z) -> (x, y, 2h - z).
render::camera::Mat4 water_mirror(float plane_height) noexcept;

// The mirrored camera's view, view x mirror: it sees (x, y, z) where the
// frame's view sees (x, y, 2h - z).
render::camera::Mat4 water_mirrored_view(const render::camera::Mat4& view, float plane_height) noexcept;

// projection x view x mirror, through which the main pass finds a water
// pixel's texel in the reflection image.
render::camera::Mat4 water_reflection_view_proj(const terrain::params::TerrainCamera& camera, float plane_height) noexcept;

// The main pass's record of an enabled reflection.
WaterReflectionRecord main_pass_water_record(const terrain::params::ReflectionSettingsNative& reflection,
                                             const terrain::params::TerrainCamera& camera);

struct WaterReflectionInputs {
    const terrain::params::TerrainParams* params = nullptr;
    std::uint32_t width = 1;  // the frame's render size
    std::uint32_t height = 1;
    const terrain::params::TerrainCamera* camera = nullptr;
    // Group 0 of the terrain pass is rebuilt over the mirrored uniforms.
    MainGroupInputs main;
    const gpu::BindGroup* ibl = nullptr;
    const gpu::BindGroup* shadow = nullptr;
    const gpu::BindGroup* atmosphere = nullptr;
    // What `atmosphere` was made of: the reflection pass rebuilds it over an
    // aerial-perspective table of its own camera.
    const AtmosphereInputs* atmosphere_inputs = nullptr;
    const gpu::BindGroup* material_layer = nullptr;
};

// Makes the scene's reflection targets half of `width` x `height` (kept
// while the frame size stays).
Result<void> ensure_reflection_targets(TerrainScene& scene, std::uint32_t width, std::uint32_t height);

// Keeps the reflection targets at half the frame size, records the
// reflection pass when reflection is enabled (counted in the scene's
// reflection.passes), writes the scene's water uniforms and returns
// "terrain.water_reflection.bind_group".
Result<gpu::BindGroup> prepare_water_reflection_bind_group(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                                           const WaterReflectionInputs& inputs);

}  // namespace qv::terrain::renderer
