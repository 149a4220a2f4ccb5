// The Scene's edits of the real-time cloud renderer's settings: the names it
// accepts, the clamps of its setters and the animation clock. The settings
// record itself lives in the renderer; these functions only change it, and
// the caller then refreshes and uploads the renderer's uniform block.
#pragma once

#include <array>
#include <string_view>

#include "render/clouds/settings.hpp"
#include "foundation/core/error.hpp"

namespace qv::scene::settings {

// RuntimeError text of a real-time cloud method called before enable_clouds.
Error clouds_not_enabled();
// RuntimeError text of a cloud method that acts on either cloud family when
// neither exists.
Error no_cloud_family_enabled();

// "low", "medium", "high", "ultra", else the shared quality refusal.
Result<render::clouds::CloudQuality> cloud_quality_from_name(std::string_view name);
// "billboard", "volumetric", "hybrid", else InvalidArgument
// "Mode must be one of: 'billboard', 'volumetric', 'hybrid'".
Result<render::clouds::CloudRenderMode> cloud_render_mode_from_name(std::string_view name);
// "static", "gentle", "moderate", "stormy", else InvalidArgument
// "Preset must be one of: 'static', 'gentle', 'moderate', 'stormy'".
Result<render::clouds::CloudAnimationPreset> cloud_animation_preset_from_name(std::string_view name);

// (density, coverage, scale, wind strength), as get_clouds_params reports
// them.
std::array<float, 4> realtime_cloud_report(const render::clouds::CloudParams& params) noexcept;

// Wind direction (x, y) normalised, or (0, 0) when its length is zero or not
// finite; strength clamped to [0, 2].
void set_realtime_cloud_wind(render::clouds::CloudParams& params, float x, float y, float strength) noexcept;
// At least 10; NaN becomes 10.
void set_realtime_cloud_scale(render::clouds::CloudParams& params, float scale) noexcept;
// Clamped to [0, 2]; NaN is stored as given.
void set_realtime_cloud_density(render::clouds::CloudParams& params, float density) noexcept;
// Clamped to [0, 1]; NaN is stored as given.
void set_realtime_cloud_coverage(render::clouds::CloudParams& params, float coverage) noexcept;
// The preset and the wind strength that goes with it.
void set_realtime_cloud_preset(render::clouds::CloudParams& params, render::clouds::CloudAnimationPreset preset) noexcept;

// The animation time after `delta_time` seconds at the preset's speed; no
// wrap-around, and a negative delta runs time backwards.
float advanced_cloud_time(float time, render::clouds::CloudAnimationPreset preset, float delta_time) noexcept;

}  // namespace qv::scene::settings
