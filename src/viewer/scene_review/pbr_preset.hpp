// The terrain-shading update a scene-review preset makes: one
// `SetTerrainPbr` with the ten top-level settings the preset gives and the
// ten sub-configurations it holds as objects. A setting no key supplies (or
// whose key holds another kind of value) stays out of the update, so the
// scene keeps it. A sub-configuration object yields a complete record: each
// member its key does not supply takes the record's own default, the one a
// terrain-shading command that leaves the member out gets, so a preset that
// only switches an effect on gets a working effect. Nothing is clamped here;
// the terrain scene limits what it is given. The preset's "exposure" is the
// terrain's; its "sky" object is the viewer's own sky and not read here.
#pragma once

#include <optional>

#include "foundation/json/json_value.hpp"
#include "viewer/commands/config_records.hpp"
#include "viewer/commands/viewer_cmd.hpp"

namespace qv::viewer::scene_review {

// Keys: "enabled" / "terrain_pbr_enabled", "hdr_path" / "hdr",
// "ibl_intensity", "hdr_rotate_deg" / "hdr_rotate", "shadow_technique",
// "shadow_map_res", "exposure", "msaa", "normal_strength", "debug_mode"; and
// the objects "height_ao", "sun_visibility", "materials", "vector_overlay",
// "tonemap", "dof", "motion_blur", "lens_effects", "denoise" and
// "volumetrics" with their records' member names. Counts are non-negative
// integers taken by their low 32 bits.
commands::cmd::SetTerrainPbr pbr_update_from_preset(const foundation::json::Value& preset);

// One density volume of a preset's "volumetrics"."density_volumes": none for
// anything but an object, else the record with each member its key supplies
// and zero (an empty preset name) for the rest. A "resolution" of three
// elements is read element by element, an element that is no non-negative
// integer giving 0.
std::optional<commands::ViewerDensityVolumeConfig> parse_density_volume_config(const foundation::json::Value& value);

}  // namespace qv::viewer::scene_review
