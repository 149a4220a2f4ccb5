// The density-volume atlas: the first four density volumes, normalised and
// stacked along z into one 3D texture of 16-bit floats. The layout and the
// report come from the volumes alone; the key says when the CPU grids must
// be generated again (the terrain under a valley fog or a volume changed);
// the per-volume shader parameters place each volume in the world and in
// the atlas every frame, so moving the render origin only changes those.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "viewer/commands/config_records.hpp"
#include "viewer/ipc_state/published_records.hpp"
#include "viewer/terrain/volumetrics/density_generator.hpp"

namespace qv::viewer::terrain::volumetrics {

// The volumes that reach the atlas, normalised, with the report that
// describes them (allocation id 0 until a texture holds them).
struct DensityAtlasLayout {
    std::vector<commands::ViewerDensityVolumeConfig> volumes;
    ipc_state::TerrainVolumetricsReport report;
    std::uint32_t width() const noexcept { return report.atlas_dimensions[0]; }
    std::uint32_t height() const noexcept { return report.atlas_dimensions[1]; }
    std::uint32_t depth() const noexcept { return report.atlas_dimensions[2]; }
};

DensityAtlasLayout plan_density_atlas(std::span<const commands::ViewerDensityVolumeConfig> volumes,
                                      std::uint32_t raymarch_steps, bool half_res);

// Everything the atlas texels depend on, hashed with SipHash-1-3: the
// terrain generation and grid, its height mapping and each normalised
// volume. `height_range` is max_h - min_h.
std::uint64_t density_atlas_key(std::uint64_t terrain_generation, const DensityTerrain& terrain, float height_range,
                                std::span<const commands::ViewerDensityVolumeConfig> normalized_volumes);

// The atlas texels (W x H x D, row pitch W, slice pitch W x H): each
// volume's grid at its z offset, zero elsewhere.
std::vector<float> build_density_atlas_texels(const DensityAtlasLayout& layout, const DensityTerrain& terrain);

// The texels as little-endian half floats, as the texture is written.
std::vector<std::uint8_t> density_atlas_upload_bytes(std::span<const float> texels);

// One volume as the shader sees it: its world box (min corner and
// reciprocal size) and where its grid lies in the atlas (normalised).
struct DensityVolumeGpuParams {
    std::array<float, 3> min{};
    std::array<float, 3> inv_size{};
    std::array<float, 3> atlas_offset{};
    std::array<float, 3> atlas_scale{};
};

// The parameters of every atlas volume. Horizontal centres and sizes are in
// heightfield samples of a `width` x `height` grid, mapped onto the
// terrain's footprint (origin x, origin z, span x, span z, relative to the
// render anchor); heights are world heights.
std::vector<DensityVolumeGpuParams> density_volume_gpu_params(const DensityAtlasLayout& layout, std::uint32_t width,
                                                              std::uint32_t height,
                                                              const std::array<float, 4>& origin_span);

}  // namespace qv::viewer::terrain::volumetrics
