/*
 * Builds a light's view matrix, swapping the up vector when it is nearly parallel to the line of
 * sight.
 */
#include "scene/lights/light_matrices.hpp"

#include <cmath>

#include "foundation/math/look_at.hpp"

namespace qv::scene_lights {

Mat4 look_at(const Vec3& eye, const Vec3& target, const Vec3& up) noexcept {
    const Vec3 f = math::normalize_by_division_or_keep(target - eye);
    const bool parallel = length(cross(f, up)) < 1e-6f;
    // Looking along (1, 0, 0), x would be parallel too, so z is taken.
    const Vec3 chosen_up = !parallel ? up : std::fabs(f[0]) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 0, 1};
    return math::look_at(eye, target, chosen_up, math::UnitByDivisionOrKeep{});
}

}  // namespace qv::scene_lights
