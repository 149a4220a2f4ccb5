/*
 * Produces reference values and small sky images on the CPU, for comparison with the tables. A
 * single ray is integrated spectrally, converted to RGB and laid over a surface colour, while a
 * whole environment comes either from the integrators or from the bank's accumulated-scattering
 * table. Directions are normalised before use and y points up, so the y component of a unit
 * direction is its cosine to the zenith. The small parsing and range helpers return an optional
 * and leave the wording of a refusal to the caller, except for the wavelength check, which returns
 * its text.
 */
#include "render/atmosphere/diagnostics.hpp"

#include <algorithm>
#include <cmath>

#include "render/atmosphere/bank.hpp"
#include "render/atmosphere/table_lookup.hpp"
#include "foundation/util/number_text.hpp"

namespace qv::render::atmosphere {

namespace {

Result<EquirectangularImage> lut_environment(const AtmosphereConfig& config, std::uint32_t width,
                                                       std::uint32_t height, const Vec3& sun) {
    // Loading comes first, so a configuration the bank refuses costs no image allocation, and its
    // error is passed on unchanged.
    auto luts = load_precomputed_atmosphere_luts(config);
    QV_TRY(luts);
    auto sun_dir = normalized(sun);
    QV_TRY(sun_dir);
    EquirectangularImage image;
    image.width = width;
    image.height = height;
    // The cast makes the product std::size_t wide from the first factor instead of multiplying in
    // 32 bits.
    image.rgb.reserve(static_cast<std::size_t>(width) * height * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            auto dir = normalized(equirectangular_direction(x, y, width, height));
            QV_TRY(dir);
            // The altitude is fixed at 0, so the observer stands on the ground; the dot product of
            // the two unit vectors is the cosine of the angle between view and sun.
            const Rgb rgb = sample_scattering_rgb(luts->accumulated_scattering, luts->dimensions,
                                                  config.atmosphere_height(), 0.0f, sun_dir->y, dir->y,
                                                  dot(*dir, *sun_dir));
            image.rgb.insert(image.rgb.end(), rgb.begin(), rgb.end());
        }
    }
    return image;
}

}  // namespace

// The inputs may come straight from spectral_to_linear_rgb, which does not clamp, so channels
// outside the physical range are expected. With L = -0.1, T = 1.2 and S = 0.5 a channel becomes 0
// + 1 x 0.5 = 0.5.
Rgb aerial_combination(const Rgb& in_scattered, const Rgb& transmittance, const Rgb& surface) {
    Rgb out;
    for (std::size_t c = 0; c < 3; ++c) {
        const float l = std::fmax(in_scattered[c], 0.0f);  // NaN counts as 0
        const float t = std::clamp(transmittance[c], 0.0f, 1.0f);  // NaN stays NaN
        out[c] = std::fmax(l + t * surface[c], 0.0f);  // a NaN sum becomes 0
    }
    return out;
}

Result<Rgb> reference_aerial_radiance(const AtmosphereConfig& config, const Rgb& surface, float altitude_m,
                                                float distance_m, const Vec3& view_dir, const Vec3& sun_dir) {
    QV_TRY(config.validate());
    const float height = config.atmosphere_height();
    // Written as a negated conjunction so that a NaN altitude is refused as well; both ends, 0 and
    // the full thickness, are allowed.
    if (!(std::isfinite(altitude_m) && altitude_m >= 0.0f && altitude_m <= height))
        return invalid("observer altitude must be in [0, " + foundation::util::plain_number(height) + "] metres");
    bool nonnegative = std::isfinite(distance_m) && distance_m >= 0.0f;
    for (float c : surface) nonnegative = nonnegative && std::isfinite(c) && c >= 0.0f;
    if (!nonnegative) return invalid("surface RGB and aerial distance must be finite and nonnegative");
    auto view = normalized(view_dir);
    QV_TRY(view);
    auto sun = normalized(sun_dir);
    QV_TRY(sun);

    const float mu_view = view->y;
    const float mu_sun = sun->y;
    const float nu = dot(*view, *sun);
    // A longer distance is shortened, not refused: 200000 m with the default configuration is
    // integrated over 160000 m.
    const float path = std::fmin(distance_m, config.max_aerial_distance_m);
    ScatteringIntegral integral = integrate_single_scattering(config, altitude_m, mu_view, mu_sun, nu, path);
    const Spectrum ground = integrate_ground_bounce_scattering(config, altitude_m, mu_view, mu_sun, path);
    // Light reflected by the ground is added per wavelength, before the conversion to RGB. The
    // transmittance of the first integral is left as it is, since both integrals cover the same
    // path.
    for (std::size_t l = 0; l < kWavelengthCount; ++l) integral.radiance[l] += ground[l];
    // The surface is given only as RGB, so the transmittance is converted too and applied per
    // channel. A transmittance of 1 at every wavelength converts to white and leaves the surface
    // colour unchanged, apart from rounding.
    return aerial_combination(spectral_to_linear_rgb(integral.radiance), spectral_to_linear_rgb(integral.transmittance),
                              surface);
}

// generate_environment does not ask this itself, so callers that want these limits test the size
// first.
bool environment_size_supported(std::uint32_t width, std::uint32_t height) noexcept {
    return width >= 2 && width <= 2048 && height >= 2 && height <= 1024;
}

std::optional<Vec3> sun_from_elevation(float elevation_deg) noexcept {
    if (!std::isfinite(elevation_deg) || std::fabs(elevation_deg) > 90.0f) return std::nullopt;
    // Degrees to radians. An elevation of 30 gives about (0, 0.5, 0.866): azimuth 0 lies along +z,
    // and negative elevations put the sun below the horizon.
    const float e = elevation_deg * 0.017453292f;
    return Vec3{0.0f, std::sin(e), std::cos(e)};
}

std::optional<EnvironmentMode> parse_environment_mode(std::string_view text) noexcept {
    if (text == "lut") return EnvironmentMode::Lut;
    if (text == "reference") return EnvironmentMode::Reference;
    return std::nullopt;
}

Result<EquirectangularImage> generate_environment(const AtmosphereConfig& config, std::uint32_t width,
                                                            std::uint32_t height, const Vec3& sun,
                                                            EnvironmentMode mode) {
    // Reference mode returns before the validation below and relies on what the integrator checks.
    // In lut mode an invalid configuration is reported as such before the bank is asked whether it
    // can serve it.
    if (mode == EnvironmentMode::Reference) return generate_reference_equirectangular(config, width, height, sun);
    QV_TRY(config.validate());
    return lut_environment(config, width, height, sun);
}

// An empty optional means the samples are acceptable. The count is tested first, so a wrong count
// is reported even when some values are also non-finite.
std::optional<std::string> wavelength_samples_problem(std::span<const float> samples) {
    if (samples.size() != kWavelengthCount)
        return "VODUZA requires exactly 11 wavelength samples, got " + std::to_string(samples.size());
    for (float v : samples)
        if (!std::isfinite(v)) return std::string("VODUZA wavelength samples must all be finite");
    return std::nullopt;
}

}  // namespace qv::render::atmosphere
