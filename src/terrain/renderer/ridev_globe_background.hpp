// The Earth drawn behind planetary terrain: a full-screen pass inside the
// forward pass, after the sky and before the terrain, that ray-casts a sphere
// of the globe's radius in the camera-relative render frame. The scene holds
// its resources (GlobeResources); a caller may replace the flat colour by an
// equirectangular Earth texture.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "foundation/core/error.hpp"
#include "foundation/math/matrix.hpp"
#include "foundation/math/vector.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/params/terrain_camera.hpp"
#include "terrain/renderer/base/scene_types.hpp"

namespace qv::height_streaming {
class HeightVtFamilyRuntime;
}

namespace qv::terrain_params {
struct TerrainParams;
}

namespace qv::terrain_renderer {

class TerrainScene;
struct RenderTargets;

inline constexpr double kGlobeBackgroundRadiusM = 6371000.0;
inline constexpr std::uint32_t kMaxEarthTextureWidth = 8192;

// The shader's uniform record: thirteen 16-byte slots.
struct RidevGlobeUniforms {
    std::array<float, 16> inverse_view_projection{};
    std::array<float, 4> sphere{};
    std::array<float, 4> base_color{0.035f, 0.095f, 0.12f, 1.0f};
    std::array<float, 4> rim_color{0.12f, 0.34f, 0.55f, 1.0f};
    std::array<float, 4> sun_direction{};
    std::array<float, 4> space_color{0.1f, 0.1f, 0.15f, 1.0f};
    std::array<float, 4> earth_east{};
    std::array<float, 4> earth_north{};
    std::array<float, 4> earth_up{};
    std::array<float, 4> earth_flags{};
};
static_assert(sizeof(RidevGlobeUniforms) == 208);

// The record for a frame anchored at `anchor` (ECEF, finite and non-zero)
// seen through `inverse_view_projection`, lit from `sun_direction`.
RidevGlobeUniforms ridev_globe_uniforms(const math::DVec3& anchor, const math::Mat4& inverse_view_projection,
                                        const math::Vec3& sun_direction, bool sky_behind, bool earth_texture_set);

// A width x height Rgba8Unorm texture "ridev.globe.earth-texture" holding
// `rgba` (rows from 90 degrees north, columns from 180 degrees west) and its
// default view. The byte count must be width * 4 * height.
Result<ViewedTexture> create_ridev_earth_texture(const gpu::Device& device, const gpu::Queue& queue,
                                                 std::uint32_t width, std::uint32_t height,
                                                 std::span<const std::uint8_t> rgba);

Result<gpu::BindGroup> create_ridev_globe_background_bind_group(const gpu::Device& device,
                                                                const gpu::BindGroupLayout& layout,
                                                                const gpu::Buffer& uniforms,
                                                                const gpu::TextureView& earth_view,
                                                                const gpu::Sampler& sampler);

// Checks the texture's shape against the device, then replaces the scene's
// Earth texture and bind group; on an error nothing changes.
Result<void> set_ridev_earth_texture(TerrainScene& scene, std::uint32_t width, std::uint32_t height,
                                     std::span<const std::uint8_t> rgba);

// Records the background when the frame draws a clipmap over globe height
// streaming (and RIDEV_DISABLE_GLOBE_BG is unset); true when it drew, so
// that the terrain keeps the colour.
Result<bool> render_ridev_globe_background(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                           const RenderTargets& targets, const terrain_params::TerrainParams& params,
                                           const terrain_params::TerrainCamera& camera,
                                           const height_streaming::HeightVtFamilyRuntime* streaming, bool sky_behind);

}  // namespace qv::terrain_renderer
