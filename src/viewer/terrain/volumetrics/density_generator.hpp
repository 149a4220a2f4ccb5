// The procedural density of one density volume: a grid of res.x x res.y x
// res.z voxels (index x + res.x x (y + res.y x z)) holding how much fog,
// smoke or haze each voxel carries, shaped by the volume's preset
// ("valley_fog" follows the terrain under it, "plume" rises along the wind,
// "localized_haze" is a soft blob around the ceiling height) and broken up
// by three octaves of seeded value noise. Deterministic on every machine:
// the noise is an integer hash and the shaping is done in double precision.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "viewer/commands/config_records.hpp"

namespace qv::viewer::terrain::volumetrics {

// The terrain a valley fog settles on: the loaded heights (row-major,
// `width` columns, `height` rows) and how they become world heights,
// (h - min_h) x height_scale.
struct DensityTerrain {
    std::span<const float> heights;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float min_h = 0.0f;
    float height_scale = 1.0f;
};

// The noise lattice value in [0, 1) at integer (ix, iy, iz) for a seed and
// octave (0, 1 or 2).
double density_lattice_value(std::int32_t ix, std::int32_t iy, std::int32_t iz, std::uint32_t seed,
                             std::uint32_t octave) noexcept;

// The noise in [0, 1] at normalised voxel coordinates (u, v, w).
double density_noise(double u, double v, double w, std::uint32_t seed) noexcept;

// The density grid of a volume already normalised (preset canonical,
// resolution 8..96, values in range; see normalize_density_volume).
std::vector<float> generate_volume_density(const commands::ViewerDensityVolumeConfig& volume, const DensityTerrain& terrain);

}  // namespace qv::viewer::terrain::volumetrics
