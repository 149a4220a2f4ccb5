// The terrain scene's two heightfield maps: horizon-based ambient
// occlusion and sun visibility (terrain self-shadowing), each an R32Float
// texture over the whole terrain at a fraction of the DEM's resolution,
// written by a compute pass before the main pass and read by the PBR
// shader one texel at a time. Pipelines and uniform buffers are made once;
// a map's texture follows the size its pass computes (the DEM's size times
// the map's resolution scale), so a new DEM or scale never leaves a texture
// of another size behind the dispatch. Event-loop thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/math/vector.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "viewer/commands/config_records.hpp"

namespace qv::viewer::terrain {

struct TerrainValues;

// The uniform block both kernels read (terrain_heightfield_common.wgsl):
// four-float rows. params0 is the kernel's own: AO directions, steps,
// max_distance, strength; sun visibility samples, steps, max_distance,
// softness. params1: spacing x, spacing z, z_scale, min_h. params2: output
// width and height, W, H. params3: sun visibility's direction towards the
// sun and bias; zero for AO.
struct HeightfieldUniforms {
    std::array<float, 4> params0{};
    std::array<float, 4> params1{};
    std::array<float, 4> params2{};
    std::array<float, 4> params3{};
};
static_assert(sizeof(HeightfieldUniforms) == 64);

// The size of a map over a DEM of width x height samples: each side
// truncated and at least 1, so a tiny DEM still gets a texture.
std::array<std::uint32_t, 2> heightfield_map_size(std::uint32_t width, std::uint32_t height,
                                                  float resolution_scale);

HeightfieldUniforms height_ao_uniforms(const commands::ViewerHeightAoConfig& settings, const TerrainValues& terrain,
                                    std::array<std::uint32_t, 2> output_size);
// "hard" (in any letter case) marches one sample without softness, whatever
// the settings hold.
HeightfieldUniforms sun_vis_uniforms(const commands::ViewerSunVisConfig& settings, const TerrainValues& terrain,
                                std::array<std::uint32_t, 2> output_size, const foundation::math::Vec3& sun_direction);

// One map: its texture and view (at `size`), uniform buffer, layout and
// pipeline.
struct HeightfieldMap {
    gpu::resources::TrackedTexture texture;
    gpu::TextureView view;
    std::array<std::uint32_t, 2> size{0, 0};
    gpu::resources::TrackedBuffer uniforms;
    gpu::BindGroupLayout layout;
    gpu::ComputePipeline pipeline;
};

// The texels of a map, rows first.
struct HeightfieldMapTexels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> values;
};

class HeightfieldCompute {
public:
    // Makes the nearest sampler and, for each enabled map, its pipeline
    // (once) and its texture at the size the terrain and scale give now
    // (again whenever that size changes). The first error is returned; what
    // was made before it stays.
    Result<void> init(const gpu::Device& device, const TerrainValues& terrain, const commands::ViewerHeightAoConfig& ao,
                      const commands::ViewerSunVisConfig& sun);

    // Records the enabled passes whose objects exist and whose texture has
    // the size the pass computes, each with its uniforms written through
    // the queue and a bind group over `heightmap`.
    void dispatch(const gpu::Device& device, const gpu::Queue& queue, const gpu::CommandEncoder& encoder,
                  const TerrainValues& terrain, const gpu::TextureView& heightmap, const commands::ViewerHeightAoConfig& ao,
                  const commands::ViewerSunVisConfig& sun, const foundation::math::Vec3& sun_direction) const;

    // The maps' views once made.
    const gpu::TextureView* height_ao_view() const noexcept { return ao_ ? &ao_->view : nullptr; }
    const gpu::TextureView* sun_visibility_view() const noexcept { return sun_ ? &sun_->view : nullptr; }
    const std::optional<HeightfieldMap>& height_ao_map() const noexcept { return ao_; }
    const std::optional<HeightfieldMap>& sun_visibility_map() const noexcept { return sun_; }

    // A map read back (waits for the device).
    static Result<HeightfieldMapTexels> read_map(const gpu::Device& device, const gpu::Queue& queue,
                                                 const HeightfieldMap& map);

private:
    std::optional<gpu::Sampler> nearest_sampler_;  // "terrain_viewer.sampler_nearest"
    std::optional<HeightfieldMap> ao_;
    std::optional<HeightfieldMap> sun_;
};

}  // namespace qv::viewer::terrain
