// The terrain sky: its model, physical and appearance values with their
// range checks, and for the table-driven model the atmosphere look-up tables,
// resolved when the settings are decoded so that a sky that cannot be drawn
// is refused before any frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "render/atmosphere/runtime_handle.hpp"
#include "foundation/core/error.hpp"

namespace qv::terrain::params {

enum class SkyModelNative : std::uint8_t { Preetham, HosekWilkie, Approximate, Voduza };

// Present exactly for the Voduza model; a handle given by the caller fixes
// turbidity, ground albedo, ozone and Mie g.
struct SkySettingsNative {
    std::optional<render::atmosphere::AtmosphereLutHandle> lut_handle;
    SkyModelNative model = SkyModelNative::HosekWilkie;
    float turbidity = 2.0f;
    float ground_albedo = 0.3f;
    float ozone_du = 300.0f;
    float mie_g = 0.8f;
    float sun_intensity = 1.0f;
    float sun_size = 1.0f;
    float aerial_density = 1.0f;
    float sky_exposure = 1.0f;
    bool enabled = false;
    bool aerial_perspective = true;
};

inline constexpr std::string_view kDefaultSkyModelText = "hosek-wilkie";
inline constexpr std::string_view kSkyHandleTypeMessage =
    "sky.lut_handle must be an AtmosphereLutHandle returned by atmosphere_bake_luts()";

// "preetham"; "hosek-wilkie", "hosek_wilkie", "hosekwilkie"; "approximate",
// "legacy"; "voduza". Exact and untrimmed; anything else fails with "sky.model
// must be preetham, hosek-wilkie, approximate, or voduza; got " and the text
// quoted with escapes.
Result<SkyModelNative> parse_sky_model(std::string_view text);

// "sky.lut_handle requires sky.model='voduza'".
Result<void> check_sky_handle_model(SkyModelNative model, bool has_handle);

// The sky values as read: an absent value was not given.
struct SkyInputs {
    SkyModelNative model = SkyModelNative::HosekWilkie;
    std::optional<render::atmosphere::AtmosphereLutHandle> lut_handle;
    std::optional<float> turbidity;
    std::optional<float> ground_albedo;
    std::optional<float> ozone_du;
    std::optional<float> mie_g;
    std::optional<float> sun_intensity;
    std::optional<float> sun_size;
    std::optional<float> aerial_density;
    std::optional<float> sky_exposure;
};

// The values that select the atmosphere tables.
struct SkyPhysicalValues {
    float turbidity = 2.0f;
    float ground_albedo = 0.3f;
    float ozone_du = 300.0f;
    float mie_g = 0.8f;
};

// Turbidity, ground albedo, ozone and Mie g. With a handle, each given value
// must equal the handle's bit for bit ("sky.{name}={given} does not match
// the exact LUT handle value {handle}; refusing to substitute or relabel
// transport") and the missing ones take the handle's; without one they
// default to 2, 0.3, 300 and 0.8. Looks at nothing else, so a decoder can
// refuse a mismatch before it reads the appearance values.
Result<SkyPhysicalValues> resolve_sky_physical_values(const SkyInputs& inputs);

// The physical values as above; appearance values default to 1. Then the
// range checks, then for Voduza without a handle the shipped table bank,
// whose refusal is an Unsupported error ("VODUZA TerrainRenderer could not
// resolve the shipped LUT bank: ..."). The switches are left at their
// defaults for the caller to set.
Result<SkySettingsNative> resolve_sky_settings(SkyInputs inputs);

}  // namespace qv::terrain::params
