// Lookups of the stored RGBA16F tables, read exactly as the bake lays them
// out: the transmittance table over (mu, altitude), both linear, and the
// scattering tables over (mu_view, mu_sun, height x nu) with square-root
// cosine coordinates, the square-root height coordinate and the nu
// coordinate, the depth axis holding one (height, nu) pair per slice. The
// sky kernel of the terrain renderer samples the uploaded textures the same
// way, so these are the host's evaluation of what the GPU reads.
#pragma once

#include "render/atmosphere/colour.hpp"
#include "render/atmosphere/config.hpp"
#include "render/atmosphere/lut_set.hpp"

namespace qv::render::atmosphere {

// Linear RGB of a scattering table (single or accumulated) for an observer
// at `altitude` metres: quadrilinear over the four axes. Interpolation
// across nu stays inside one height's block of slices; a table whose size
// does not match `dimensions` gives zeros.
Rgb sample_scattering_rgb(const LutData& table, const LutDimensions& dimensions, float atmosphere_height,
                          float altitude, float mu_sun, float mu_view, float nu);

// Linear RGB of the transmittance table from `altitude` metres to the top
// of the atmosphere along a ray of vertical cosine `mu`: bilinear; zeros for
// a table that does not match `dimensions`.
Rgb sample_transmittance_rgb(const LutData& table, const LutDimensions& dimensions, float atmosphere_height,
                             float altitude, float mu);

// Texel coordinate of the transmittance table's axes in [0, 1].
float transmittance_mu_coordinate(float mu);                                    // (mu + 1) / 2
float transmittance_height_coordinate(float altitude, float atmosphere_height);  // h / H

}  // namespace qv::render::atmosphere
