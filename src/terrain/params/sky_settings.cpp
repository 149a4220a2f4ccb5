#include "terrain/params/sky_settings.hpp"

#include <cmath>
#include <cstring>
#include <string>

#include "foundation/util/debug_text.hpp"
#include "foundation/util/number_text.hpp"

namespace qv::terrain::params {

namespace {

bool same_f32_bits(float a, float b) noexcept {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// The given value when it is the handle's, the handle's when none is given.
Result<float> sky_value_from_handle(std::optional<float> given, float handle_value, std::string_view name) {
    if (!given) return handle_value;
    if (!same_f32_bits(*given, handle_value))
        return unexpected(Error::invalid_argument("sky." + std::string(name) + "=" + foundation::util::plain_number(*given) +
                                                  " does not match the exact LUT handle value " +
                                                  foundation::util::plain_number(handle_value) +
                                                  "; refusing to substitute or relabel transport"));
    return *given;
}

bool sky_in_range(float value, float lo, float hi) noexcept { return std::isfinite(value) && value >= lo && value <= hi; }

Result<void> check_sky_ranges(const SkySettingsNative& sky) {
    const auto refuse = [](const char* message) { return unexpected(Error::invalid_argument(message)); };
    constexpr float kUnbounded = 3.4028235e38f;
    if (!sky_in_range(sky.turbidity, 1.0f, 10.0f)) return refuse("sky.turbidity must be finite and in [1, 10]");
    if (!sky_in_range(sky.ground_albedo, 0.0f, 1.0f)) return refuse("sky.ground_albedo must be finite and in [0, 1]");
    if (!sky_in_range(sky.ozone_du, 0.0f, 600.0f)) return refuse("sky.ozone_du must be finite and in [0, 600] DU");
    if (!sky_in_range(sky.mie_g, 0.0f, 0.99f)) return refuse("sky.mie_g must be finite and in [0.0, 0.99]");
    if (!sky_in_range(sky.sun_intensity, 0.0f, kUnbounded)) return refuse("sky.sun_intensity must be finite and >= 0");
    if (!sky_in_range(sky.sun_size, 0.0f, kUnbounded)) return refuse("sky.sun_size must be finite and >= 0");
    if (!sky_in_range(sky.aerial_density, 0.0f, 10.0f))
        return refuse("sky.aerial_density must be finite and in [0.0, 10.0]");
    if (!sky_in_range(sky.sky_exposure, 0.0f, kUnbounded)) return refuse("sky.sky_exposure must be finite and >= 0");
    return {};
}

}  // namespace

Result<SkyModelNative> parse_sky_model(std::string_view text) {
    if (text == "preetham") return SkyModelNative::Preetham;
    if (text == "hosek-wilkie" || text == "hosek_wilkie" || text == "hosekwilkie") return SkyModelNative::HosekWilkie;
    if (text == "approximate" || text == "legacy") return SkyModelNative::Approximate;
    if (text == "voduza") return SkyModelNative::Voduza;
    return unexpected(Error::invalid_argument("sky.model must be preetham, hosek-wilkie, approximate, or voduza; got " +
                                              foundation::util::debug_quote(text)));
}

Result<void> check_sky_handle_model(SkyModelNative model, bool has_handle) {
    if (has_handle && model != SkyModelNative::Voduza)
        return unexpected(Error::invalid_argument("sky.lut_handle requires sky.model='voduza'"));
    return {};
}

Result<SkyPhysicalValues> resolve_sky_physical_values(const SkyInputs& inputs) {
    SkyPhysicalValues out;
    if (!inputs.lut_handle) {
        out.turbidity = inputs.turbidity.value_or(out.turbidity);
        out.ground_albedo = inputs.ground_albedo.value_or(out.ground_albedo);
        out.ozone_du = inputs.ozone_du.value_or(out.ozone_du);
        out.mie_g = inputs.mie_g.value_or(out.mie_g);
        return out;
    }
    const render::atmosphere::AtmosphereConfig& config = inputs.lut_handle->luts().config;
    const std::optional<float> given[] = {inputs.turbidity, inputs.ground_albedo, inputs.ozone_du, inputs.mie_g};
    const float handle_values[] = {config.turbidity, config.ground_albedo, config.ozone_du, config.mie_g};
    const char* names[] = {"turbidity", "ground_albedo", "ozone_du", "mie_g"};
    float* targets[] = {&out.turbidity, &out.ground_albedo, &out.ozone_du, &out.mie_g};
    for (std::size_t i = 0; i < 4; ++i) {
        auto value = sky_value_from_handle(given[i], handle_values[i], names[i]);
        if (!value) return unexpected(std::move(value).error());
        *targets[i] = *value;
    }
    return out;
}

Result<SkySettingsNative> resolve_sky_settings(SkyInputs inputs) {
    SkySettingsNative sky;
    sky.model = inputs.model;
    auto physical = resolve_sky_physical_values(inputs);
    QV_TRY(physical);
    sky.turbidity = physical->turbidity;
    sky.ground_albedo = physical->ground_albedo;
    sky.ozone_du = physical->ozone_du;
    sky.mie_g = physical->mie_g;
    sky.sun_intensity = inputs.sun_intensity.value_or(1.0f);
    sky.sun_size = inputs.sun_size.value_or(1.0f);
    sky.aerial_density = inputs.aerial_density.value_or(1.0f);
    sky.sky_exposure = inputs.sky_exposure.value_or(1.0f);
    QV_TRY(check_sky_ranges(sky));

    if (sky.model != SkyModelNative::Voduza) return sky;
    if (inputs.lut_handle) {
        sky.lut_handle = std::move(inputs.lut_handle);
        return sky;
    }
    // The shipped bank serves the standard planet at its own table sizes;
    // anything else needs tables baked for it.
    const render::atmosphere::AtmosphereConfig config =
        render::atmosphere::standard_config(sky.turbidity, sky.ozone_du, sky.mie_g, sky.ground_albedo, 4);
    auto shipped = render::atmosphere::AtmosphereLutHandle::load_shipped(config);
    if (!shipped)
        return unexpected(Error::unsupported(
            "VODUZA TerrainRenderer could not resolve the shipped LUT bank: " + shipped.error().display() +
            ". Custom physical inputs require lut_handle=atmosphere_bake_luts(...) from an atmosphere-bake build; "
            "no nearby or legacy LUT was substituted."));
    sky.lut_handle = std::move(shipped).value();
    return sky;
}

}  // namespace qv::terrain::params
