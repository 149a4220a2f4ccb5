/*
 * Checks atmosphere parameters and table sizes, and works out how many bytes the tables take.
 * AtmosphereConfig::validate goes from the scalars to the axes and then to the payload size, so a
 * size is computed only for axes already found in range. Failures come back as results, with
 * out-of-range values and excessive sizes reported as different kinds of error.
 */
#include "render/atmosphere/config.hpp"

#include <array>
#include <cmath>

#include "render/atmosphere/checked_math.hpp"

namespace qv::render::atmosphere {

namespace {

// Puts the nine axes in one list so that both range checks in validate cover the same set; an axis
// added to LutDimensions has to be added here to be checked.
std::array<std::uint32_t, 9> lut_axes(const LutDimensions& d) {
    return {d.transmittance_mu, d.transmittance_height, d.scattering_mu_view,
            d.scattering_mu_sun, d.scattering_height,   d.scattering_nu,
            d.aerial_distance,   d.aerial_mu_view,      d.aerial_height};
}

}  // namespace

Result<void> LutDimensions::validate() const {
    const auto all = lut_axes(*this);
    // The lower bound is tested over the whole list before the upper one, so axes of 300 and 1
    // together report the too-small axis, whatever their order.
    for (std::uint32_t axis : all)
        if (axis < 2) return invalid("every atmosphere LUT axis must contain at least two samples");
    for (std::uint32_t axis : all)
        if (axis > 256) return invalid("atmosphere LUT axes are capped at 256 samples");
    return {};
}

Result<std::uint64_t> LutDimensions::payload_bytes() const {
    QV_TRY(validate());
    // Starting each product from a CheckedU64 keeps the 32-bit axes from being multiplied in 32
    // bits. The standard sizes give 256 + 2 x 36992 + 512 = 74752 texels, or 598016 bytes; the
    // factor 2 stands for the single and accumulated scattering tables.
    CheckedU64 transmittance = CheckedU64(transmittance_mu) * transmittance_height;
    CheckedU64 scattering =
        CheckedU64(2) * scattering_mu_view * scattering_mu_sun * scattering_height * scattering_nu;
    CheckedU64 aerial = CheckedU64(aerial_distance) * aerial_mu_view * aerial_height;
    CheckedU64 bytes = (transmittance + scattering + aerial) * 8;
    if (!bytes.valid()) return unexpected(dimensions_overflow());
    return bytes.value();
}

std::string LutDimensions::debug() const {
    return "LutDimensions { transmittance_mu: " + std::to_string(transmittance_mu) +
           ", transmittance_height: " + std::to_string(transmittance_height) +
           ", scattering_mu_view: " + std::to_string(scattering_mu_view) +
           ", scattering_mu_sun: " + std::to_string(scattering_mu_sun) +
           ", scattering_height: " + std::to_string(scattering_height) +
           ", scattering_nu: " + std::to_string(scattering_nu) +
           ", aerial_distance: " + std::to_string(aerial_distance) +
           ", aerial_mu_view: " + std::to_string(aerial_mu_view) +
           ", aerial_height: " + std::to_string(aerial_height) + " }";
}

Result<void> AtmosphereConfig::validate() const {
    const float scalars[] = {turbidity,          ozone_du,           mie_g,
                             bottom_radius_m,    top_radius_m,       rayleigh_scale_height_m,
                             mie_scale_height_m, max_aerial_distance_m, ground_albedo};
    // Finiteness comes first because an infinite top radius, scale height or aerial distance would
    // pass the checks below that set only a lower bound.
    for (float v : scalars)
        if (!std::isfinite(v)) return invalid("all scalar parameters must be finite");
    if (!(turbidity >= 1.0f && turbidity <= 10.0f)) return invalid("turbidity must be in [1, 10]");
    if (!(ozone_du >= 0.0f && ozone_du <= 600.0f)) return invalid("ozone must be in [0, 600] DU");
    if (!(mie_g >= 0.0f && mie_g <= 0.99f)) return invalid("mie_g must be in [0, 0.99]");
    // Also keeps atmosphere_height() from being negative.
    if (!(bottom_radius_m > 0.0f && bottom_radius_m < top_radius_m))
        return invalid("top radius must exceed a positive bottom radius");
    if (!(rayleigh_scale_height_m > 0.0f && mie_scale_height_m > 0.0f && max_aerial_distance_m > 0.0f))
        return invalid("scale heights and aerial distance must be positive");
    if (!(ground_albedo >= 0.0f && ground_albedo <= 1.0f)) return invalid("ground albedo must be in [0, 1]");
    if (scattering_orders < 2 || scattering_orders > 8) return invalid("scattering_orders must be in [2, 8]");
    QV_TRY(lut_dimensions.validate());
    auto bytes = lut_dimensions.payload_bytes();
    QV_TRY(bytes);
    // Axes that pass their own check can still be far too large together: with 256 samples on
    // each, the two scattering tables alone need 2 x 2^32 texels, or 64 GiB. A payload of exactly
    // the limit is accepted.
    if (*bytes > kHostPayloadLimitBytes)
        return unexpected(payload_too_large(*bytes, kHostPayloadLimitBytes));
    return {};
}

AtmosphereConfig standard_config(float turbidity, float ozone_du, float mie_g, float ground_albedo,
                                 std::uint32_t scattering_orders) {
    // Radii, scale heights, aerial distance and table sizes keep their member defaults. Nothing is
    // validated here, so out-of-range arguments surface only when validate() runs.
    AtmosphereConfig config;
    config.turbidity = turbidity;
    config.ozone_du = ozone_du;
    config.mie_g = mie_g;
    config.ground_albedo = ground_albedo;
    config.scattering_orders = scattering_orders;
    return config;
}

}  // namespace qv::render::atmosphere
