/*
 * Resolves three requested sky values to one shipped table set and remembers which set it was,
 * without keeping the tables. Control runs one way through set: build a configuration, validate
 * it, load the matching set, measure it, and then store the record. That stored record is the
 * state the other functions read: entries reports it to the caller, and the render check refuses
 * while it exists. Clearing the record lifts the refusal.
 */
#include "scene/settings/atmosphere_provenance.hpp"

#include "render/atmosphere/bank.hpp"
#include "foundation/crypto/sha256.hpp"

namespace qv::scene::settings {
namespace {

// The Scene only ever names the standard planet the bank was computed for.
constexpr float kGroundAlbedo = 0.3f;
constexpr std::uint32_t kScatteringOrders = 4;

}  // namespace

// Every early return comes before the assignment to provenance_, so a failed call leaves an
// earlier successful configuration in place, and rendering stays blocked by it.
Result<void> AtmosphereProvenanceState::set(double turbidity, double ozone_du, double mie_g) {
    const render::atmosphere::AtmosphereConfig config =
        render::atmosphere::standard_config(static_cast<float>(turbidity), static_cast<float>(ozone_du),
                                    static_cast<float>(mie_g), kGroundAlbedo, kScatteringOrders);
    QV_TRY(config.validate());
    auto luts = render::atmosphere::load_precomputed_atmosphere_luts(config);
    if (!luts.ok())
        return unexpected(Error::unsupported(
            "Scene.set_atmosphere could not resolve the shipped VODUZA LUT bank: " + luts.error().display() +
            ". Custom ozone/mie inputs are accepted by the explicit atmosphere_bake_luts offline API, but Scene "
            "state can reference only shipped transport tables; no nearby or legacy LUT was substituted."));
    // The size comes back as a result that can fail, so it is checked here, before the record is
    // built and before it is dereferenced below.
    auto lut_bytes = luts->dimensions.payload_bytes();
    QV_TRY(lut_bytes);
    provenance_ = AtmosphereProvenance{
        // Sealed by the loader: the stored digest is the set's own.
        .deterministic_sha256 = foundation::crypto::to_hex(luts->digest),
        .lut_byte_size = *lut_bytes,
        .precomputed_turbidity_bracket = luts->precomputed_turbidity_bracket.value_or(render::atmosphere::TurbidityBracket{}),
        .configuration = config,
    };
    return {};
}

SettingEntries AtmosphereProvenanceState::entries() const {
    SettingEntries entries{
        {"configured", configured()},
        {"active", false},
        {"active_render_path", std::string(kActiveAtmosphereRenderPath)},
    };
    if (!provenance_) return entries;
    const AtmosphereProvenance& p = *provenance_;
    const render::atmosphere::TurbidityBracket& bracket = p.precomputed_turbidity_bracket;
    // These keys are absent when nothing is configured, so a reader must look at "configured"
    // first. The numbers are the stored 32-bit values widened again: a turbidity given as 2.1
    // reads back as about 2.0999999.
    entries.insert(entries.end(), {
                                      {"turbidity", double{p.configuration.turbidity}},
                                      {"ozone_du", double{p.configuration.ozone_du}},
                                      {"mie_g", double{p.configuration.mie_g}},
                                      {"precomputed", true},
                                      {"precomputed_turbidity_bracket", std::vector<double>{bracket.lo, bracket.hi}},
                                      {"lut_byte_size", static_cast<std::int64_t>(p.lut_byte_size)},
                                      {"deterministic_sha256", p.deterministic_sha256},
                                  });
    return entries;
}

// Tests the presence of a record and nothing about its values, so even a configuration equal to
// the defaults blocks the render.
Result<void> ensure_legacy_scene_atmosphere_unconfigured(const AtmosphereProvenanceState& state) {
    if (!state.configured()) return {};
    return unexpected(Error::unsupported(
        "VODUZA is configured on Scene, but Scene has no spectral-atmosphere render consumer. Use TerrainRenderer "
        "with SkySettings(enabled=True, model='voduza'), or call Scene.clear_atmosphere() before rendering. The "
        "render was blocked instead of silently using the legacy RGB sky/fog path."));
}

}  // namespace qv::scene::settings
