// The spectral-atmosphere configuration a Scene caller asked for, resolved
// against the shipped table bank and kept as provenance only: the Scene
// draws no spectral sky. While it is set the Scene's pixel entry points
// refuse to render, so that such a caller never silently gets the legacy
// colour sky instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "render/atmosphere/config.hpp"
#include "render/atmosphere/lut_set.hpp"
#include "foundation/core/error.hpp"
#include "scene/settings/setting_entries.hpp"

namespace qv::scene::settings {

// Where a caller who wants this atmosphere drawn has to go instead.
inline constexpr std::string_view kActiveAtmosphereRenderPath =
    "TerrainRenderer with SkySettings(enabled=True, model='voduza')";

struct AtmosphereProvenance {
    std::string deterministic_sha256;  // 64 lower-case hex digits of the resolved set's digest
    std::uint64_t lut_byte_size = 0;   // the four tables, two bytes a stored value
    render::atmosphere::TurbidityBracket precomputed_turbidity_bracket;
    render::atmosphere::AtmosphereConfig configuration;
};

class AtmosphereProvenanceState {
public:
    // Narrows the values to 32 bits, builds the standard planet around them,
    // validates it (a refusal is InvalidArgument with the check's text) and
    // resolves it against the shipped bank (a configuration the bank cannot
    // serve is Unsupported, with a text that says no other table was used).
    // Only a success replaces the state; the tables themselves are dropped.
    Result<void> set(double turbidity, double ozone_du, double mie_g);
    void clear() noexcept { provenance_.reset(); }

    bool configured() const noexcept { return provenance_.has_value(); }
    const std::optional<AtmosphereProvenance>& provenance() const noexcept { return provenance_; }
    // "configured", "active" (always false), "active_render_path", and when
    // configured also "turbidity", "ozone_du", "mie_g", "precomputed",
    // "precomputed_turbidity_bracket", "lut_byte_size",
    // "deterministic_sha256".
    SettingEntries entries() const;

private:
    std::optional<AtmosphereProvenance> provenance_;
};

// The check both Scene render methods make before any GPU work: refused
// (Unsupported) while an atmosphere is configured.
Result<void> ensure_legacy_scene_atmosphere_unconfigured(const AtmosphereProvenanceState& state);

}  // namespace qv::scene::settings
