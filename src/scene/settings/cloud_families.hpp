// The Scene's cloud methods that act on both cloud families at once: the
// cloud-shadow generator when it exists and the real-time cloud renderer's
// settings when that exists. Each needs at least one of them. After a
// success the caller refreshes and uploads the real-time renderer's uniform
// block when that renderer exists.
#pragma once

#include <string_view>

#include "render/clouds/settings.hpp"
#include "foundation/core/error.hpp"
#include "scene/settings/cloud_shadow_settings.hpp"

namespace qv::scene::settings {

// Either may be absent.
struct CloudTargets {
    CloudShadowParams* generator = nullptr;
    render::clouds::CloudParams* realtime = nullptr;
};

// Refused with no_cloud_family_enabled() when neither family exists.
Result<void> require_cloud_family(const CloudTargets& targets);

// Generator at least 0.1, real-time at least 10.
Result<void> set_cloud_scale(const CloudTargets& targets, float scale);
// Generator clamped to [0, 1], real-time to [0, 2].
Result<void> set_cloud_density(const CloudTargets& targets, float density);
// [0, 1] in both.
Result<void> set_cloud_coverage(const CloudTargets& targets, float coverage);
// Direction in radians; the real-time renderer takes it as a unit vector.
Result<void> set_cloud_wind(const CloudTargets& targets, float direction, float strength);
Result<void> set_cloud_wind_vector(const CloudTargets& targets, float x, float y, float strength);
// The name is lower-cased. With the real-time renderer present it must be
// one that renderer knows (static, calm, gentle, moderate, windy, stormy);
// it is checked before either family changes, so a refusal (InvalidArgument
// "Preset must be one of: static, gentle, moderate, stormy (got '<name>')")
// changes nothing. The generator alone takes any name.
Result<void> set_cloud_animation_preset(const CloudTargets& targets, std::string_view name);

}  // namespace qv::scene::settings
