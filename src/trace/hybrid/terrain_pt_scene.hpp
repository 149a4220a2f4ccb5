// What the hybrid kernel traces as terrain: the heightfield's pyramid, a
// per-texel albedo texture, an equirectangular environment texture, and the
// 96-byte terrain block the kernel reads them through. Every setting is
// checked before any texture exists.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/terrain_minmax/minmax_pyramid.hpp"

namespace qv::trace::hybrid {

// Group 2 binding 3 (96 bytes). An all-zero block means no terrain.
struct TerrainPtUniforms {
    std::array<float, 4> origin_spacing{};  // origin x, origin z, spacing x, spacing z
    std::array<float, 4> h_params{};        // min height, max height, exaggeration, env intensity
    std::array<float, 4> albedo_pad{};      // albedo rgb, turbidity - 1
    std::array<std::uint32_t, 4> dims{};    // W, H, cells x, cells z
    std::array<std::uint32_t, 4> mips{};    // levels, flags, env width, env height
    std::array<std::uint32_t, 4> extra{};   // spp, statistics cadence, albedo sampling, 0
};
static_assert(sizeof(TerrainPtUniforms) == 96);

// Flag bits of TerrainPtUniforms::mips[1].
inline constexpr std::uint32_t kTerrainEnabled = 1;
inline constexpr std::uint32_t kTerrainAlbedoMap = 2;
inline constexpr std::uint32_t kTerrainSpectralRestir = 4;
// Frames between two statistics readbacks, as the kernel is told.
inline constexpr std::uint32_t kStatisticsCadence = 32;

// Everything the terrain block is made of, so that a block can also be
// predicted from a request without building the scene.
struct TerrainBlockInputs {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::pair<float, float> spacing{1.0f, 1.0f};
    float min_height = 0.0f;
    float max_height = 0.0f;
    float exaggeration = 1.0f;
    float env_intensity = 1.0f;
    std::array<float, 3> albedo{};
    float turbidity = 1.0f;
    std::uint32_t mip_count = 1;
    bool has_albedo_map = false;
    std::pair<std::uint32_t, std::uint32_t> env_size{0, 0};
    std::uint8_t albedo_sampling = 0;
};
TerrainPtUniforms pack_terrain_block(const TerrainBlockInputs& inputs, std::uint32_t samples_per_pixel) noexcept;

struct TerrainEnvironment {
    std::span<const float> rgb;  // three floats per texel, row-major
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct LinearAlbedoMap {
    std::span<const float> rgba;  // four floats per DEM texel
};
struct SrgbAlbedoMap {
    std::span<const std::uint8_t> rgba;  // four bytes per DEM texel
};
using TerrainAlbedoMap = std::variant<std::monostate, LinearAlbedoMap, SrgbAlbedoMap>;

struct UploadedEnvironment {
    gpu::resources::TrackedTexture texture;
    std::pair<std::uint32_t, std::uint32_t> size;          // (0, 0) without a map
    std::pair<std::uint32_t, std::uint32_t> texture_size;  // (1, 1) without a map
};

namespace terrain_heightfield {
// "hybrid-pt-terrain-env": the map as RGBA (alpha 1), or one white texel.
Result<UploadedEnvironment> upload_environment(const gpu::Device& device, const gpu::Queue& queue,
                                               const std::optional<TerrainEnvironment>& environment);
}  // namespace terrain_heightfield

struct TerrainSceneSettings {
    std::pair<float, float> spacing{1.0f, 1.0f};
    float exaggeration = 1.0f;
    float env_intensity = 1.0f;
    float turbidity = 1.0f;
    std::array<float, 3> albedo{0.5f, 0.5f, 0.5f};
};

struct RgbAlbedoMap {
    std::span<const float> rgb;  // three floats per texel
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class TerrainPtScene {
public:
    static Result<TerrainPtScene> create_with_options(const gpu::Device& device, const gpu::Queue& queue,
                                                      std::span<const float> heights, std::uint32_t width,
                                                      std::uint32_t height, const TerrainSceneSettings& settings,
                                                      const std::optional<TerrainEnvironment>& environment,
                                                      const TerrainAlbedoMap& albedo_map,
                                                      std::uint8_t albedo_sampling, bool half_precision_pyramid);

    // An RGB map of the DEM's own size, expanded to RGBA with alpha 1 and
    // sampled bilinearly; a full-precision pyramid.
    static Result<TerrainPtScene> create(const gpu::Device& device, const gpu::Queue& queue,
                                         std::span<const float> heights, std::uint32_t width, std::uint32_t height,
                                         const TerrainSceneSettings& settings,
                                         const std::optional<TerrainEnvironment>& environment,
                                         const std::optional<RgbAlbedoMap>& albedo_map);

    // The terrain block for a frame of `samples_per_pixel` samples (0 as 1).
    TerrainPtUniforms uniforms(std::uint32_t samples_per_pixel) const noexcept;

    const render::terrain_minmax::TerrainMinMaxPyramid& pyramid() const noexcept { return pyramid_; }
    const gpu::resources::TrackedTexture& env_texture() const noexcept { return env_.texture; }
    std::pair<std::uint32_t, std::uint32_t> env_size() const noexcept { return env_.size; }
    std::pair<std::uint32_t, std::uint32_t> env_texture_size() const noexcept { return env_.texture_size; }
    const gpu::resources::TrackedTexture& albedo_texture() const noexcept { return albedo_texture_; }
    std::uint64_t albedo_bytes() const noexcept { return albedo_bytes_; }
    const TerrainSceneSettings& settings() const noexcept { return settings_; }
    bool has_albedo_map() const noexcept { return has_albedo_map_; }
    std::uint8_t albedo_sampling() const noexcept { return albedo_sampling_; }

private:
    TerrainPtScene(render::terrain_minmax::TerrainMinMaxPyramid pyramid, UploadedEnvironment env,
                   gpu::resources::TrackedTexture albedo_texture)
        : pyramid_(std::move(pyramid)), env_(std::move(env)), albedo_texture_(std::move(albedo_texture)) {}

    render::terrain_minmax::TerrainMinMaxPyramid pyramid_;
    UploadedEnvironment env_;
    gpu::resources::TrackedTexture albedo_texture_;
    std::uint64_t albedo_bytes_ = 0;
    TerrainSceneSettings settings_;
    bool has_albedo_map_ = false;
    std::uint8_t albedo_sampling_ = 0;
};

}  // namespace qv::trace::hybrid
