// The globe background the scene keeps: its layout, uniforms, the Earth
// texture (1 x 1 until a caller sets one), its sampler, the group and the
// pipeline made at the first frame that draws it; the shader's uniform
// record and the creation of the texture and the group.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

#include "foundation/core/error.hpp"
#include "foundation/math/matrix.hpp"
#include "foundation/math/vector.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/renderer/base/scene_types.hpp"

namespace qv::terrain::renderer {

inline constexpr double kGlobeBackgroundRadiusM = 6371000.0;
inline constexpr std::uint32_t kMaxEarthTextureWidth = 8192;

struct GlobePipelineKey {
    WGPUTextureFormat format = WGPUTextureFormat_Undefined;
    std::uint32_t sample_count = 0;
    bool operator==(const GlobePipelineKey&) const = default;
};

struct GlobeResources {
    gpu::BindGroupLayout layout;
    SharedBuffer uniforms;
    ViewedTexture earth;
    gpu::Sampler earth_sampler;
    gpu::BindGroup bind_group;
    // Set once a caller's texture replaced the 1 x 1 default: the shader
    // then samples it instead of the flat colour.
    bool earth_texture_set = false;
    // Guards the pipeline and its key.
    std::mutex pipeline_mutex;
    std::optional<gpu::RenderPipeline> pipeline;
    GlobePipelineKey pipeline_key;
};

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
RidevGlobeUniforms ridev_globe_uniforms(const foundation::math::DVec3& anchor, const foundation::math::Mat4& inverse_view_projection,
                                        const foundation::math::Vec3& sun_direction, bool sky_behind, bool earth_texture_set);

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

}  // namespace qv::terrain::renderer
