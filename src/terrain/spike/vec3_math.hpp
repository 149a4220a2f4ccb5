// The few single-precision vector steps the camera frames here are built
// from, written out in f32 so results match across callers.
#pragma once

#include <array>
#include <cmath>

namespace qv::terrain_spike {

using Vec3 = std::array<float, 3>;

inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// A zero vector gives NaN components: callers rely on that to notice an
// undefined frame.
inline Vec3 normalise(const Vec3& v) {
    const float length = std::sqrt(dot(v, v));
    return {v[0] / length, v[1] / length, v[2] / length};
}

}  // namespace qv::terrain_spike
