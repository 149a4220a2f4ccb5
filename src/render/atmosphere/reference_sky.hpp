// Reference evaluations straight from the integrators, without tables: the
// direction check they share and an equirectangular sky seen from the ground.
#pragma once

#include <cstdint>
#include <vector>

#include "render/atmosphere/config.hpp"
#include "render/atmosphere/error.hpp"
#include "render/atmosphere/spectral_model.hpp"

namespace qv::render::atmosphere {

// The unit vector along v; refuses non-finite or near-zero vectors
// (squared length at most 1e-12).
Result<Vec3> normalized(const Vec3& v);

struct EquirectangularImage {
    std::vector<float> rgb;  // width x height x 3, rows from the zenith down
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Single scattering plus the flat-ground bounce for every pixel direction,
// clamped at zero; the observer stands on the ground.
Result<EquirectangularImage> generate_reference_equirectangular(const AtmosphereConfig& config,
                                                                         std::uint32_t width, std::uint32_t height,
                                                                         const Vec3& sun);

// Pixel directions shared with the table-driven environment: azimuth 0 (the
// sun's) is the centre column.
Vec3 equirectangular_direction(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);

}  // namespace qv::render::atmosphere
