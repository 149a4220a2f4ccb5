// What a point or spot light sees its shadow map through. Each light owns
// one layer of the shadow map array (the light's position in the list);
// the owner renders its occluders' depth there with the light's matrix and
// the light pass compares against those texels.
#pragma once

#include "scene/lights/light_matrices.hpp"
#include "scene/lights/point_spot_lights.hpp"

namespace qv::scene::lights {

// Nearest depth a shadow map records, in world units.
inline constexpr float kShadowNearPlane = 0.05f;
// A point light has one layer, not a cube: it looks straight down through
// this opening angle, and what lies outside it is never shadowed.
inline constexpr float kPointShadowFovRadians = 2.0943951f;  // 120 degrees

// Projection x view of the light: a spot light looks along its direction
// through its outer cone (kept within 1 to 170 degrees); a point light
// looks down. The far plane is the light's range (at least near + 0.01).
Mat4 light_view_projection(const PointSpotLight& light) noexcept;

}  // namespace qv::scene::lights
