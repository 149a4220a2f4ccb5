/*
 * Forwards one cloud setting to whichever of the two cloud families exists, so callers need not
 * know which are enabled. Each setter first refuses when both are absent, then passes the same
 * request to the generator and to the real-time settings, where each side applies its own limits.
 * Nothing is stored here; the state lives in the two targets. Preset names need more care, because
 * the families group them differently and one of them can reject a name.
 */
#include "scene/settings/cloud_families.hpp"

#include <cmath>
#include <optional>
#include <string>

#include "scene/settings/realtime_cloud_settings.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::scene::settings {
namespace {

// The real-time preset a shared preset name stands for.
std::optional<render::clouds::CloudAnimationPreset> realtime_preset(std::string_view lower) noexcept {
    // Six names fold into four presets. Here "windy" shares a preset with "stormy", while the
    // generator's table puts it with "moderate", so the two families may differ for one name.
    if (lower == "static") return render::clouds::CloudAnimationPreset::Static;
    if (lower == "calm" || lower == "gentle") return render::clouds::CloudAnimationPreset::Gentle;
    if (lower == "moderate") return render::clouds::CloudAnimationPreset::Moderate;
    if (lower == "windy" || lower == "stormy") return render::clouds::CloudAnimationPreset::Stormy;
    return std::nullopt;
}

}  // namespace

// Once this passes, at least one pointer is set, but either one may still be null, which is why
// the setters test both again.
Result<void> require_cloud_family(const CloudTargets& targets) {
    if (!targets.generator && !targets.realtime) return unexpected(no_cloud_family_enabled());
    return {};
}

Result<void> set_cloud_scale(const CloudTargets& targets, float scale) {
    QV_TRY(require_cloud_family(targets));
    if (targets.generator) targets.generator->set_scale(scale);
    // The unclamped argument goes to both sides, so they can end up with different values: a scale
    // of 5 stays 5 in the generator and becomes 10 here.
    if (targets.realtime) set_realtime_cloud_scale(*targets.realtime, scale);
    return {};
}

Result<void> set_cloud_density(const CloudTargets& targets, float density) {
    QV_TRY(require_cloud_family(targets));
    if (targets.generator) targets.generator->set_density(density);
    if (targets.realtime) set_realtime_cloud_density(*targets.realtime, density);
    return {};
}

Result<void> set_cloud_coverage(const CloudTargets& targets, float coverage) {
    QV_TRY(require_cloud_family(targets));
    if (targets.generator) targets.generator->set_coverage(coverage);
    if (targets.realtime) set_realtime_cloud_coverage(*targets.realtime, coverage);
    return {};
}

Result<void> set_cloud_wind(const CloudTargets& targets, float direction, float strength) {
    QV_TRY(require_cloud_family(targets));
    if (targets.generator) targets.generator->set_wind(direction, strength);
    // Direction 0 becomes the vector (1, 0) and a quarter turn becomes roughly (0, 1), which
    // matches the atan2(y, x) used in the opposite direction by the generator.
    if (targets.realtime) set_realtime_cloud_wind(*targets.realtime, std::cos(direction), std::sin(direction), strength);
    return {};
}

Result<void> set_cloud_wind_vector(const CloudTargets& targets, float x, float y, float strength) {
    QV_TRY(require_cloud_family(targets));
    // The generator reduces the vector to an angle, so its length is lost there: (3, 4) and (6, 8)
    // both give about 0.927 radians. Only the separate strength sets how strong its wind is.
    if (targets.generator) targets.generator->set_wind_vector(x, y, strength);
    if (targets.realtime) set_realtime_cloud_wind(*targets.realtime, x, y, strength);
    return {};
}

Result<void> set_cloud_animation_preset(const CloudTargets& targets, std::string_view name) {
    QV_TRY(require_cloud_family(targets));
    const std::string lower = foundation::util::ascii_lower(name);
    // Stays empty when there is no real-time target. The dereference further down is guarded by
    // the same pointer test, and an unmatched name has returned by then.
    std::optional<render::clouds::CloudAnimationPreset> realtime;
    if (targets.realtime) {
        realtime = realtime_preset(lower);
        if (!realtime)
            return unexpected(Error::invalid_argument("Preset must be one of: static, gentle, moderate, stormy (got '" +
                                                      lower + "')"));
    }
    if (targets.generator) targets.generator->apply_preset(cloud_shadow_preset(lower));
    if (targets.realtime) set_realtime_cloud_preset(*targets.realtime, *realtime);
    return {};
}

}  // namespace qv::scene::settings
