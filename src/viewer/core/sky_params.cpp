/*
 * Builds the parameter block for the sky shader and reads the starting settings from the
 * environment. Both the start-up path and the per-frame path end in make_sky_params, which runs
 * the Hosek fit on the CPU and packs its coefficients. The per-frame path also dims the sun
 * through sky_night_factor as it sinks below the horizon. Nothing is kept between calls.
 */
#include "viewer/core/sky_params.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "gpu/context/environment.hpp"
#include "terrain/sky/hosek_sky.hpp"
#include "viewer/core/setting_limits.hpp"

namespace qv::viewer {

namespace {

constexpr float kPi = 3.14159265358979f;

// The whole text as a decimal number: nothing trimmed, nothing trailing.
std::optional<float> parse_whole_float(const std::string& text) {
    std::string_view body = text;
    // from_chars refuses a leading plus, so one is dropped: "+2.5" reads as 2.5. "+-2" keeps its
    // plus and fails, as does a lone "+".
    if (body.size() > 1 && body.front() == '+' && body[1] != '-' && body[1] != '+') body.remove_prefix(1);
    if (body.empty()) return std::nullopt;
    float value = 0.0f;
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    // "2.5x" stops before the end and a number too large for a float sets the error; both give
    // nothing. "nan" does parse, so callers still have to hold the result to a range.
    if (error != std::errc{} || end != body.data() + body.size()) return std::nullopt;
    return value;
}

float env_float(const char* name, float fallback) {
    const auto text = gpu::context::read_environment_text(name);
    if (!text) return fallback;
    return parse_whole_float(*text).value_or(fallback);
}


std::uint32_t model_from_text(const std::string& text) {
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '-' || c == '_')
            continue;
        word.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    // Any other word, even an empty one, selects model 1.
    return word == "preetham" ? 0u : 1u;
}

}  // namespace

SkyParams make_sky_params(const foundation::math::Vec3& sun_direction, float turbidity, float ground_albedo,
                          float sun_intensity, float exposure, std::uint32_t model, float elevation) {
    // The fit is made for either model. Turbidity and albedo are passed on as given, so callers
    // hold them to their ranges first.
    const qv::terrain::sky::HosekSkyState fit = qv::terrain::sky::hosek_rgb_sky(turbidity, ground_albedo, elevation);
    SkyParams p;
    p.sun_direction_turbidity = {sun_direction.x, sun_direction.y, sun_direction.z, turbidity};
    p.ground_albedo_sun_size_sun_intensity_exposure = {ground_albedo, 1.0f, sun_intensity, exposure};
    p.model_pad = {model, 0u, 0u, 0u};
    for (std::size_t c = 0; c < 3; ++c) {
        // Each colour channel has nine coefficients: 0 to 3 and 4 to 7 fill two vectors, and 8
        // goes into a slot of hosek_coeff_i.
        p.hosek_coeffs_a_d[c] = {fit.config(c, 0), fit.config(c, 1), fit.config(c, 2), fit.config(c, 3)};
        p.hosek_coeffs_e_h[c] = {fit.config(c, 4), fit.config(c, 5), fit.config(c, 6), fit.config(c, 7)};
        p.hosek_coeff_i[c] = fit.config(c, 8);
        p.hosek_radiance[c] = fit.radiances[c];
    }
    return p;
}

SkySettings read_sky_env_settings() {
    SkySettings s;
    // Blanks, hyphens and underscores are spelling, not meaning:
    // " Pree-Tham " and "PREE_THAM" both name the Preetham model.
    const auto model = gpu::context::read_environment_text("QUARVEX_SKY_MODEL");
    s.model = model ? model_from_text(*model) : 1u;
    // Unreadable text gives the default of 2.5, but a readable 50 is held to 10.
    s.turbidity = held_to(env_float("QUARVEX_SKY_TURBIDITY", 2.5f), 1.0f, 10.0f);
    s.ground_albedo = held_to(env_float("QUARVEX_SKY_GROUND", 0.2f), 0.0f, 1.0f);
    s.exposure = non_negative(env_float("QUARVEX_SKY_EXPOSURE", 1.0f));
    s.intensity = non_negative(env_float("QUARVEX_SKY_INTENSITY", 20.0f));
    return s;
}

SkyParams read_sky_env_params() {
    const SkySettings s = read_sky_env_settings();
    return make_sky_params({0.3f, 0.8f, 0.5f}, s.turbidity, s.ground_albedo, s.intensity, s.exposure, s.model,
                           kDefaultSkyElevation);
}

float sky_night_factor(const foundation::math::Vec3& sun_direction) {
    const foundation::math::Vec3 d = foundation::math::normalize(sun_direction);
    const float elevation_deg = std::asin(std::clamp(d.y, -1.0f, 1.0f)) * 180.0f / kPi;
    // Rises smoothly from 0 at -18 degrees to 1 at -4: at -11 degrees t is 7 / 14 = 0.5 and the
    // factor 0.5.
    const float t = std::clamp((elevation_deg + 18.0f) / 14.0f, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

SkyParams frame_sky_params(const SkySettings& settings, const foundation::math::Vec3& sun_direction) {
    const foundation::math::Vec3 d = foundation::math::normalize(sun_direction);
    // The fit never gets a sun below the horizon: d.y is held at 0 there, while the night factor
    // still sees the true direction. At -11 degrees the fit uses elevation 0 and an intensity of
    // 20 becomes 10.
    const float elevation = std::min(std::max(std::asin(std::clamp(d.y, 0.0f, 1.0f)), 0.0f), kPi / 2.0f);
    // Held again because settings() hands out a mutable reference, so a value may not have come
    // through a command.
    const float turbidity = held_to(settings.turbidity, 1.0f, 10.0f);
    const float albedo = held_to(settings.ground_albedo, 0.0f, 1.0f);
    return make_sky_params(d, turbidity, albedo, non_negative(settings.intensity) * sky_night_factor(d),
                           non_negative(settings.exposure), settings.model, elevation);
}

}  // namespace qv::viewer
