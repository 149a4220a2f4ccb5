// The physics of the spectral atmosphere on the CPU: coefficients at the
// eleven wavelengths, density profiles, optical-depth columns, the ray
// geometry of a spherical planet, the single-scattering integral and the two
// models of light reflected by the ground. All arithmetic is single
// precision; radiances are relative to a solar irradiance of 1 at every
// wavelength.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/math/vector.hpp"
#include "render/atmosphere/config.hpp"
#include "render/atmosphere/lut_set.hpp"

namespace qv::render::atmosphere {

class SpectralTableView;

using Spectrum = std::array<float, kWavelengthCount>;

// Per metre at density 1, one value per wavelength.
struct SpectralCoefficients {
    Spectrum rayleigh{};        // scattering = extinction
    Spectrum mie_extinction{};
    Spectrum mie_scattering{};  // 0.9 x extinction
    Spectrum ozone{};           // absorption only
};

SpectralCoefficients spectral_coefficients(const AtmosphereConfig& config);

struct Densities {
    float rayleigh = 0.0f;
    float mie = 0.0f;
    float ozone = 0.0f;
};

// Densities at an altitude above the bottom radius, metres.
Densities densities_at(const AtmosphereConfig& config, float altitude);

// Path integrals of the three densities, metres.
struct DensityColumn {
    float rayleigh = 0.0f;
    float mie = 0.0f;
    float ozone = 0.0f;
};

// exp(-max(tau, 0)) of the column's spectral optical depth.
Spectrum column_transmittance(const SpectralCoefficients& k, const DensityColumn& column);

float rayleigh_phase(float cos_theta);
float mie_phase(float g, float cos_theta);

// Distance to where the ray leaves the atmosphere or meets the ground.
float distance_to_boundary(float bottom, float top, float altitude, float mu);

// 64-step midpoint integral of the densities along the ray.
DensityColumn optical_columns(const AtmosphereConfig& config, float altitude, float mu, float distance);

using foundation::math::dot;
using foundation::math::Vec3;

// A point along the view ray in the frame centred at the planet centre with
// the camera on the y axis.
struct RaySample {
    Vec3 view_dir;
    Vec3 sun_dir;
    Vec3 position;
    Vec3 up;
    float altitude_m = 0.0f;
};

RaySample ray_sample_vectors(float bottom, float top, float altitude, float mu_view, float mu_sun, float nu, float s);

struct ScatteringIntegral {
    Spectrum radiance{};
    Spectrum transmittance{};
};

// In-scattered radiance of one scattering event along the view ray (up to
// the boundary or max_distance) and the transmittance of that path.
ScatteringIntegral integrate_single_scattering(const AtmosphereConfig& config, float altitude, float mu_view,
                                               float mu_sun, float nu, float max_distance);

// Light reflected by a flat ground below each sample and scattered into the
// view ray (a diagnostic ground term).
Spectrum integrate_ground_bounce_scattering(const AtmosphereConfig& config, float altitude, float mu_view,
                                            float mu_sun, float max_distance);

// Radiance leaving the Lambertian ground where the view ray meets it,
// attenuated back to the camera: sky light from `table` (when given) and, with
// `direct_sun`, the attenuated sun.
Spectrum ground_boundary_along_ray(const AtmosphereConfig& config, const SpectralTableView* table, bool direct_sun,
                                   float altitude, float mu_view, float mu_sun, float nu);

}  // namespace qv::render::atmosphere
