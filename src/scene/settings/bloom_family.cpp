#include "scene/settings/bloom_family.hpp"

#include "scene/settings/checks.hpp"

namespace qv::scene::settings {
namespace {

// The stored value, or the given one narrowed to the stored width.
float merged(float stored, const std::optional<double>& given) {
    return given ? static_cast<float>(*given) : stored;
}

}  // namespace

Result<void> BloomFamily::set_settings(const BloomUpdate& update) {
    BloomSettings next = settings_;
    next.threshold = merged(next.threshold, update.threshold);
    next.softness = merged(next.softness, update.softness);
    next.strength = merged(next.strength, update.strength);
    next.radius = merged(next.radius, update.radius);
    // A value that was not given is the stored one, which once passed the
    // same check, so checking the merged record refuses only given values.
    QV_TRY(require(next.threshold >= 0.0f, "threshold must be >= 0"));
    QV_TRY(require(next.softness >= 0.0f && next.softness <= 1.0f, "softness must be in [0, 1]"));
    QV_TRY(require(next.strength >= 0.0f, "strength must be >= 0"));
    QV_TRY(require(next.radius > 0.0f, "radius must be > 0"));
    settings_ = next;
    return {};
}

SettingEntries BloomFamily::entries() const {
    return {
        {"enabled", settings_.enabled},
        {"threshold", double{settings_.threshold}},
        {"softness", double{settings_.softness}},
        {"strength", double{settings_.strength}},
        {"radius", double{settings_.radius}},
    };
}

}  // namespace qv::scene::settings
