/*
 * Merges a partial settings command into a copy of the current terrain configuration, pulling
 * out-of-range values to a bound or keeping the old choice where a name is refused.
 * apply_pbr_update is the way in: it takes each member the command carries and passes most of them
 * through the small helpers above it, or through the lens and volumetrics code for their groups.
 * The remaining functions read a stored configuration, to pick the shadow technique, to tell
 * whether moment maps are needed and to print a one-line summary. No state is kept between calls.
 */
#include "viewer/terrain/pbr_config.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "foundation/util/number_text.hpp"
#include "foundation/util/unicode_text.hpp"
#include "viewer/post/lens_settings.hpp"
#include "viewer/terrain/volumetrics/volumetrics_settings.hpp"

namespace qv::viewer::terrain {

namespace {

// NaN takes the lower bound: no stage can use it.
float at_least(float v, float lo) { return std::fmax(v, lo); }
// The lower bound has to be applied first: fmax drops a NaN in favour of lo, whereas an inner fmin
// would turn it into hi.
float within(float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), hi); }
std::uint32_t within(std::uint32_t v, std::uint32_t lo, std::uint32_t hi) { return std::clamp(v, lo, hi); }
// The explicit type is needed because the literal 1 is an int and std::clamp deduces a single type
// from its three arguments.
std::uint32_t one_to(std::uint32_t v, std::uint32_t hi) { return std::clamp<std::uint32_t>(v, 1, hi); }

// fmod keeps the sign of its first operand, so negative angles need one more turn: 725 gives 5,
// while -30 stays -30 and then becomes 330.
float wrapped_degrees(float v) {
    float r = std::fmod(v, 360.0f);
    if (r < 0.0f) r += 360.0f;
    return r;
}

// The comparison is exact and the table is lower case, so the caller lowers the name first.
bool known_tonemap(std::string_view name) {
    static constexpr std::array<std::string_view, 5> kOperators = {"aces", "reinhard", "reinhard_extended",
                                                                   "uncharted2", "exposure"};
    return std::find(kOperators.begin(), kOperators.end(), name) != kOperators.end();
}

// The config comes in by value and only the members named here are changed; the rest pass through
// as sent. A request for 2 directions and 100 steps is stored as 4 and 64.
commands::ViewerHeightAoConfig clamped(commands::ViewerHeightAoConfig c) {
    c.directions = within(c.directions, 4u, 16u);
    c.steps = within(c.steps, 8u, 64u);
    c.max_distance = at_least(c.max_distance, 0.0f);
    c.strength = within(c.strength, 0.0f, 2.0f);
    c.resolution_scale = within(c.resolution_scale, 0.1f, 1.0f);
    return c;
}

commands::ViewerSunVisConfig clamped(commands::ViewerSunVisConfig c) {
    // Exactly two spellings can be stored; an empty or unknown mode counts as "soft".
    if (c.mode != "hard") c.mode = "soft";
    c.samples = one_to(c.samples, 16);
    c.steps = within(c.steps, 8u, 64u);
    c.max_distance = at_least(c.max_distance, 0.0f);
    c.softness = within(c.softness, 0.0f, 4.0f);
    c.bias = within(c.bias, 0.0f, 0.1f);
    c.resolution_scale = within(c.resolution_scale, 0.1f, 1.0f);
    return c;
}

commands::ViewerMaterialLayerConfig clamped(commands::ViewerMaterialLayerConfig c) {
    // Altitudes have a floor but no ceiling, while the slopes below are held between flat and
    // vertical.
    c.snow_altitude_min = at_least(c.snow_altitude_min, 0.0f);
    c.snow_altitude_blend = at_least(c.snow_altitude_blend, 0.0f);
    c.snow_slope_max = within(c.snow_slope_max, 0.0f, 90.0f);
    c.rock_slope_min = within(c.rock_slope_min, 0.0f, 90.0f);
    c.wetness_strength = within(c.wetness_strength, 0.0f, 1.0f);
    return c;
}

commands::ViewerVectorOverlayConfig clamped(commands::ViewerVectorOverlayConfig c) {
    c.depth_bias = at_least(c.depth_bias, 0.0f);
    c.halo_width = at_least(c.halo_width, 0.0f);
    return c;
}

// A refused operator keeps the old one; the other members apply regardless.
commands::ViewerTonemapConfig clamped(commands::ViewerTonemapConfig c, const std::string& old_operator) {
    // The lowered name is what gets stored, so "ACES" is kept as "aces" and later readers can
    // compare it directly.
    const std::string name = foundation::util::ascii_lower(c.operator_name);
    c.operator_name = known_tonemap(name) ? name : old_operator;
    c.white_point = at_least(c.white_point, 0.1f);
    c.temperature = within(c.temperature, 2000.0f, 12000.0f);
    c.tint = within(c.tint, -1.0f, 1.0f);
    return c;
}

commands::ViewerMotionBlurConfig clamped(commands::ViewerMotionBlurConfig c) {
    // A request for 0 samples becomes 1, which motion_blur_applies treats as no blur even when the
    // effect is enabled.
    c.samples = one_to(c.samples, 64);
    c.shutter_open = within(c.shutter_open, 0.0f, 1.0f);
    c.shutter_close = within(c.shutter_close, 0.0f, 1.0f);
    return c;
}

commands::ViewerDenoiseConfig clamped(commands::ViewerDenoiseConfig c) {
    c.iterations = one_to(c.iterations, 8);
    c.sigma_color = at_least(c.sigma_color, 0.1f);
    return c;
}

bool is_none(std::string_view name) { return foundation::util::ascii_lower(name) == "none"; }

std::string flag(bool b) { return b ? "true" : "false"; }

}  // namespace

// The size is bounded but not rounded to a power of two: 3000 stays 3000, and 0 becomes 512.
std::uint32_t clamped_shadow_resolution(std::uint32_t resolution) noexcept {
    return std::clamp<std::uint32_t>(resolution, 512, 8192);
}

// An empty result means only that shadows were named "none", in any letter case. An unrecognised
// name, and CSM too, falls back to PCF, so callers need no separate error path.
std::optional<render::shadows::ShadowTechnique> pbr_shadow_technique(std::string_view name) noexcept {
    if (is_none(name)) return std::nullopt;
    const auto technique = render::shadows::technique_from_name(name);
    if (!technique || *technique == render::shadows::ShadowTechnique::CSM) return render::shadows::ShadowTechnique::PCF;
    return technique;
}

bool pbr_needs_moment_maps(const ViewerTerrainPbrConfig& config) noexcept {
    const auto technique = pbr_shadow_technique(config.shadow_technique);
    // The empty result for "none" is tested before it is dereferenced, so disabled shadows ask for
    // no moment maps.
    return technique && render::shadows::is_moment_technique(*technique);
}

// Absent members keep their current values. A group such as height_ao or denoise is replaced whole
// by the one in the command, not merged member by member, so a sender has to fill in the entire
// group.
ViewerTerrainPbrConfig apply_pbr_update(const ViewerTerrainPbrConfig& current, const commands::cmd::SetTerrainPbr& u) {
    ViewerTerrainPbrConfig c = current;
    if (u.enabled) c.enabled = *u.enabled;
    if (u.hdr_path) c.hdr_path = *u.hdr_path;
    if (u.ibl_intensity) c.ibl_intensity = at_least(*u.ibl_intensity, 0.0f);
    if (u.hdr_rotate_deg) c.hdr_rotate_deg = wrapped_degrees(*u.hdr_rotate_deg);
    if (u.shadow_technique) {
        const std::string name = foundation::util::ascii_lower(*u.shadow_technique);
        const auto technique = render::shadows::technique_from_name(name);
        // A name that is refused here, CSM included, leaves the stored technique as it was, unlike
        // pbr_shadow_technique, which substitutes PCF when reading.
        if (name == "none" || (technique && *technique != render::shadows::ShadowTechnique::CSM)) c.shadow_technique = name;
    }
    if (u.shadow_map_res) c.shadow_map_res = clamped_shadow_resolution(*u.shadow_map_res);
    if (u.exposure) c.exposure = at_least(*u.exposure, 0.0f);
    // Unsupported counts drop to 1 rather than to the nearest accepted one: 2 and 16 both give 1.
    if (u.msaa) c.msaa = (*u.msaa == 4 || *u.msaa == 8) ? *u.msaa : 1;
    if (u.normal_strength) c.normal_strength = within(*u.normal_strength, 0.0f, 10.0f);
    if (u.debug_mode) c.debug_mode = *u.debug_mode;
    if (u.height_ao) c.height_ao = clamped(*u.height_ao);
    if (u.sun_visibility) c.sun_visibility = clamped(*u.sun_visibility);
    if (u.materials) c.materials = clamped(*u.materials);
    if (u.vector_overlay) c.vector_overlay = clamped(*u.vector_overlay);
    // The old operator is passed along because the incoming group overwrites the stored one, and a
    // refused name must still find it.
    if (u.tonemap) c.tonemap = clamped(*u.tonemap, current.tonemap.operator_name);
    if (u.lens_effects) c.lens_effects = post::clamped_lens_effects(*u.lens_effects);
    if (u.dof) c.dof = post::dof_settings_from(*u.dof);
    if (u.motion_blur) c.motion_blur = clamped(*u.motion_blur);
    if (u.volumetrics) c.volumetrics = volumetrics::stored_volumetrics(*u.volumetrics);
    if (u.denoise) c.denoise = clamped(*u.denoise);
    return c;
}

// Collects the sections first and joins them at the end, so optional ones can be left out without
// stray separators. The order is fixed, with the tonemap last.
std::string pbr_summary(const ViewerTerrainPbrConfig& c) {
    using foundation::util::fixed_number;
    std::vector<std::string> parts;
    parts.push_back(std::string("PBR: ") + (c.enabled ? "ON" : "OFF"));
    parts.push_back("shadow=" + c.shadow_technique + " res=" + std::to_string(c.shadow_map_res));
    parts.push_back("IBL=" + fixed_number(c.ibl_intensity, 2) + " rot=" + fixed_number(c.hdr_rotate_deg, 1) +
                    " exp=" + fixed_number(c.exposure, 2));
    parts.push_back("msaa=" + std::to_string(c.msaa) + " normal=" + fixed_number(c.normal_strength, 2));
    if (c.height_ao.enabled)
        parts.push_back("height_ao=ON dirs=" + std::to_string(c.height_ao.directions) +
                        " steps=" + std::to_string(c.height_ao.steps));
    if (c.sun_visibility.enabled)
        parts.push_back("sun_vis=" + c.sun_visibility.mode + " samples=" + std::to_string(c.sun_visibility.samples) +
                        " steps=" + std::to_string(c.sun_visibility.steps));
    if (c.materials.snow_enabled || c.materials.rock_enabled)
        parts.push_back("materials: snow=" + flag(c.materials.snow_enabled) + " rock=" + flag(c.materials.rock_enabled));
    // Either switch brings the section in, and both are then printed, so one of them may read
    // false.
    if (c.vector_overlay.depth_test || c.vector_overlay.halo_enabled)
        parts.push_back("overlay: depth=" + flag(c.vector_overlay.depth_test) +
                        " halo=" + flag(c.vector_overlay.halo_enabled));
    if (!c.volumetrics.density_volumes.empty())
        parts.push_back("hetero_volumes=" + std::to_string(c.volumetrics.density_volumes.size()));
    parts.push_back("tonemap=" + c.tonemap.operator_name);
    std::string text;
    // The separator goes before every part except the first.
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? " | " : "") + parts[i];
    return text;
}

}  // namespace qv::viewer::terrain
