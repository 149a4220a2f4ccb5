/*
 * Checks a spectral reference request on the host and converts accumulated XYZ to displayable
 * linear RGB. The validator runs from cheap size limits through camera geometry to the atmosphere
 * settings, and later steps lean on earlier ones, such as finite vectors before the basis is
 * computed. Work is estimated with saturating arithmetic, so a huge request is refused instead of
 * wrapping to a small count.
 */
#include "trace/hybrid/voduza_reference_desc.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "render/atmosphere/config.hpp"

namespace qv::trace::hybrid {

namespace {

// World y = 0 touches the planet's surface at the origin, which puts the planet's centre at (0,
// -6360000, 0).
constexpr float kVoduzaPlanetRadiusM = 6360000.0f;
constexpr float kVoduzaAtmosphereHeightM = 100000.0f;

Unexpected<Error> voduza_refusal(std::string_view message) {
    return unexpected(Error::render("VODUZA spectral reference " + std::string(message)));
}

// Dividing the limit by a finds an overflow before it happens, and the test on a avoids dividing
// by zero. For a = 2^33 and b = 2^32 the result is the 64-bit maximum.
std::uint64_t voduza_saturating_product(std::uint64_t a, std::uint64_t b) noexcept {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

bool voduza_finite(const std::array<float, 3>& v) noexcept {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

float voduza_length(float x, float y, float z) noexcept { return std::sqrt(x * x + y * y + z * z); }

}  // namespace

// Once saturated, the count stays at the maximum through further non-zero factors.
std::uint64_t voduza_wavelength_paths(std::uint32_t width, std::uint32_t height, std::uint32_t spp) noexcept {
    std::uint64_t paths = voduza_saturating_product(width, height);
    paths = voduza_saturating_product(paths, spp);
    return voduza_saturating_product(paths, kVoduzaWavelengthCount);
}

Result<void> validate_desc(const VoduzaSpectralReferenceDesc& desc) {
    if (desc.width == 0 || desc.height == 0) return voduza_refusal("requires non-zero width and height");
    if (desc.spp < 1 || desc.spp > kVoduzaMaxSpp) return voduza_refusal("spp must be in 1..=4096");
    const std::uint64_t paths = voduza_wavelength_paths(desc.width, desc.height, desc.spp);
    // A 100 x 100 image at 64 samples is 7040000 paths and passes; 128 x 128 at 64 is 11534336 and
    // is refused.
    if (paths > kVoduzaMaxWavelengthPaths)
        return voduza_refusal("request has " + std::to_string(paths) +
                              " wavelength paths; acceptance lane limit is 8000000");
    // Infinity would pass the comparison alone, hence the separate finite test.
    const auto positive = [](float v) { return std::isfinite(v) && v > 0.0f; };
    if (!positive(desc.spacing.first) || !positive(desc.spacing.second))
        return voduza_refusal("spacing must be finite and positive");
    if (!positive(desc.exaggeration)) return voduza_refusal("exaggeration must be finite and positive");
    if (!voduza_finite(desc.origin) || !voduza_finite(desc.look_at) || !voduza_finite(desc.up))
        return voduza_refusal("camera vectors must be finite");
    const float dx = desc.look_at[0] - desc.origin[0];
    const float dy = desc.look_at[1] - desc.origin[1];
    const float dz = desc.look_at[2] - desc.origin[2];
    const float distance = voduza_length(dx, dy, dz);
    // Must come before the division by distance below.
    if (distance < 1e-6f) return voduza_refusal("camera basis is degenerate");
    const float fx = dx / distance, fy = dy / distance, fz = dz / distance;
    const std::array<float, 3>& up = desc.up;
    // The length of forward x up, which nears zero when up is parallel to the view or is itself
    // zero. Looking along +x with up +y gives (0, 0, 1), length 1, and passes.
    if (voduza_length(fy * up[2] - fz * up[1], fz * up[0] - fx * up[2], fx * up[1] - fy * up[0]) < 1e-6f)
        return voduza_refusal("camera basis is degenerate");
    // Altitude is the distance from the planet's centre minus its radius, so sideways offsets
    // count too: a camera at (0, 1, 0) is at 1 m.
    const float lifted = desc.origin[1] + kVoduzaPlanetRadiusM;
    const float altitude = voduza_length(desc.origin[0], lifted, desc.origin[2]) - kVoduzaPlanetRadiusM;
    // Written as a negated range so that a NaN altitude is refused as well.
    if (!(altitude >= 0.0f && altitude < kVoduzaAtmosphereHeightM))
        return voduza_refusal("camera must be inside the 0..100 km atmosphere");
    if (!std::isfinite(desc.fov_y) || desc.fov_y <= 0.0f || desc.fov_y >= 180.0f)
        return voduza_refusal("fov_y_deg must be in (0, 180)");
    if (!std::isfinite(desc.sun_azimuth_deg) || !std::isfinite(desc.sun_elevation_deg) ||
        !std::isfinite(desc.sun_intensity) || desc.sun_intensity < 0.0f)
        return voduza_refusal("sun inputs must be finite and intensity non-negative");
    // The ranges of turbidity, ozone, Mie g and albedo are left to the shared atmosphere config,
    // so they are not repeated here.
    const render::atmosphere::AtmosphereConfig canonical =
        render::atmosphere::standard_config(desc.turbidity, desc.ozone_du, desc.mie_g, desc.ground_albedo, 4);
    if (auto valid = canonical.validate(); !valid.ok())
        return unexpected(Error::render("invalid canonical VODUZA settings for spectral reference: " +
                                        valid.error().display()));
    if (!std::isfinite(desc.variance_threshold) || desc.variance_threshold <= 0.0f)
        return voduza_refusal("variance_threshold must be finite and positive");
    return {};
}

// Averages first, then applies the matrix and per-row divisors. A mean of (0, 0, 1) gives red
// -0.153, clipped to 0, green about 0.017 and blue about 0.446. The grouping of terms fixes the
// rounding order, so regrouping can change the last bits.
std::array<float, 3> voduza_finalize_xyz_sum(const std::array<float, 3>& xyz_sum, std::uint32_t samples) noexcept {
    const float c = 1.0f / static_cast<float>(samples);
    const float x = xyz_sum[0] * c;
    const float y = xyz_sum[1] * c;
    const float z = xyz_sum[2] * c;
    const float r = ((3.2404542f * x - 1.5371385f * y) - 0.4985314f * z) / 3.261392f;
    const float g = ((1.8760108f * y - 0.969266f * x) + 0.041556f * z) / 2.5069623f;
    const float b = ((0.0556434f * x - 0.2040259f * y) + 1.0572252f * z) / 2.3679786f;
    return {std::max(r, 0.0f), std::max(g, 0.0f), std::max(b, 0.0f)};
}

}  // namespace qv::trace::hybrid
