// The VODUZA sky kernel evaluated on the host: the texel it writes for one
// view direction, from the same tables, read with the same lookups
// (render/atmosphere/table_lookup.hpp), and the same uniform block. The GPU tests
// hold the kernel to it; nothing here touches the GPU.
#pragma once

#include "render/atmosphere/colour.hpp"
#include "render/atmosphere/lut_set.hpp"
#include "terrain/params/value_checks.hpp"
#include "terrain/sky/sky_records.hpp"

namespace qv::terrain::sky {

// How much of the sun disk of angular radius `radius` (radians) covers a
// direction at cosine `cos_angle` from the sun's centre: 1 inside the
// radius, fading to 0 at 1.5 radii.
float sun_disk_mask(float cos_angle, float radius);

// In-scattered sky radiance towards `view_direction` (terrain frame, Z up,
// unit length) times the sun intensity, plus the sun disk of angular radius
// `sun_radius` seen through the transmittance table while the sun is above
// the planet's horizon, times the exposure, held to the half-float range.
render::atmosphere::Rgb voduza_sky_texel(const render::atmosphere::AtmosphereLuts& luts, const AtmosphereScatteringBlock& block,
                                 float sun_radius, const foundation::math::Vec3& view_direction);

}  // namespace qv::terrain::sky
