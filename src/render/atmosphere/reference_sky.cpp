/*
 * Renders a sky image by integrating scattering directly for each pixel, with no lookup table in
 * between. The configuration and the sun vector are checked first; then each pixel index becomes a
 * unit direction, its two spectra are integrated and summed per wavelength, and the sum is
 * converted to linear RGB. A failed check returns an error instead of a partial image.
 */
#include "render/atmosphere/reference_sky.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include "render/atmosphere/colour.hpp"
#include "foundation/util/number_text.hpp"

namespace qv::render::atmosphere {

Result<Vec3> normalized(const Vec3& v) {
    const float length2 = v.x * v.x + v.y * v.y + v.z * v.z;
    // The negated comparison also rejects a NaN squared length, which a plain "at most" test would
    // let through.
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z) || !(length2 > 1e-12f))
        return invalid("direction vectors must be finite and non-zero");
    const float inverse = 1.0f / std::sqrt(length2);
    return Vec3{v.x * inverse, v.y * inverse, v.z * inverse};
}

Vec3 equirectangular_direction(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    constexpr float kPi = std::numbers::pi_v<float>;
    // The half-pixel offset samples pixel centres, so no row lands on a pole: with height 2, row 0
    // lies at pi/4 and row 1 at -pi/4.
    const float elevation = kPi / 2.0f - (static_cast<float>(y) + 0.5f) * kPi / static_cast<float>(height);
    const float azimuth = (static_cast<float>(x) + 0.5f) * 2.0f * kPi / static_cast<float>(width) - kPi;
    return {std::sin(azimuth) * std::cos(elevation), std::sin(elevation), std::cos(azimuth) * std::cos(elevation)};
}

Result<EquirectangularImage> generate_reference_equirectangular(const AtmosphereConfig& config,
                                                                         std::uint32_t width, std::uint32_t height,
                                                                         const Vec3& sun) {
    QV_TRY(config.validate());
    const float atmosphere_height = config.atmosphere_height();
    if (atmosphere_height < 0.0f)
        return invalid("observer altitude must be in [0, " + foundation::util::plain_number(atmosphere_height) + "] metres");
    auto sun_dir = normalized(sun);
    QV_TRY(sun_dir);

    EquirectangularImage image;
    image.width = width;
    image.height = height;
    image.rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    const float far = std::numeric_limits<float>::max();
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            auto dir = normalized(equirectangular_direction(x, y, width, height));
            QV_TRY(dir);
            const float mu_view = dir->y;
            const float mu_sun = sun_dir->y;
            // Both vectors have unit length, so the dot product is the cosine of the angle between
            // view and sun.
            const float nu = dot(*dir, *sun_dir);
            Spectrum spectrum = integrate_single_scattering(config, 0.0f, mu_view, mu_sun, nu, far).radiance;
            const Spectrum ground = integrate_ground_bounce_scattering(config, 0.0f, mu_view, mu_sun, far);
            for (std::size_t l = 0; l < kWavelengthCount; ++l) spectrum[l] += ground[l];
            // fmax returns its other argument when one is NaN, so a NaN channel is stored as 0
            // too.
            for (float c : spectral_to_linear_rgb(spectrum)) image.rgb.push_back(std::fmax(c, 0.0f));
        }
    }
    return image;
}

}  // namespace qv::render::atmosphere
