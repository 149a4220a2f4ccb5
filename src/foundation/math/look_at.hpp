// Right-handed look-at views (the camera looking along -Z, y up): rows
// s, u, -f with f the unit line of sight, s = unit(f x up), u = s x f, and
// the translation (-s.eye, -u.eye, f.eye). The views of the engine differ
// only in how they make f and s unit length, and each render keeps the bits
// it was made with, so the caller names that step.
#pragma once

#include <cmath>

#include "foundation/math/matrix.hpp"
#include "foundation/math/vector.hpp"

namespace qv::foundation::math {

// v · (1 / |v|) (normalize).
struct UnitByReciprocal {
    template <class T>
    Vector3<T> operator()(Vector3<T> v) const noexcept {
        return normalize(v);
    }
};

// v / |v| (normalize_by_division): a zero vector gives NaN.
struct UnitByDivision {
    template <class T>
    Vector3<T> operator()(Vector3<T> v) const noexcept {
        return normalize_by_division(v);
    }
};

// v / |v|, a zero or NaN-length vector kept as it is
// (normalize_by_division_or_keep).
struct UnitByDivisionOrKeep {
    template <class T>
    Vector3<T> operator()(Vector3<T> v) const noexcept {
        return normalize_by_division_or_keep(v);
    }
};

// The view from `eye` along `forward` (any length); `unit` makes a vector
// unit length. Up parallel to forward gives a degenerate frame: callers
// check or choose another up first.
template <class T, class Unit = UnitByReciprocal>
Matrix4<T> look_along(Vector3<T> eye, Vector3<T> forward, Vector3<T> up, Unit unit = {}) noexcept {
    const Vector3<T> f = unit(forward);
    const Vector3<T> s = unit(cross(f, up));
    const Vector3<T> u = cross(s, f);
    Matrix4<T> view;
    for (int c = 0; c < 3; ++c) {
        view.at(0, c) = s[c];
        view.at(1, c) = u[c];
        view.at(2, c) = -f[c];
    }
    view.at(0, 3) = -dot(s, eye);
    view.at(1, 3) = -dot(u, eye);
    view.at(2, 3) = dot(f, eye);
    view.at(3, 3) = T(1);
    return view;
}

// The view from `eye` towards `target`: look_along(eye, target - eye, up).
template <class T, class Unit = UnitByReciprocal>
Matrix4<T> look_at(Vector3<T> eye, Vector3<T> target, Vector3<T> up, Unit unit = {}) noexcept {
    return look_along(eye, target - eye, up, unit);
}

// look_at with each axis divided by its length (or kept where that length is
// zero or NaN), `up` replaced where it is parallel to the line of sight: by
// the x axis, or by the z axis when the line of sight is near x. For views
// along any direction, such as a light's.
inline Matrix4<float> look_at_any_up(Vector3<float> eye, Vector3<float> target, Vector3<float> up) noexcept {
    const Vector3<float> f = normalize_by_division_or_keep(target - eye);
    const bool parallel = length(cross(f, up)) < 1e-6f;
    const Vector3<float> chosen_up =
        !parallel ? up : std::fabs(f[0]) < 0.9f ? Vector3<float>{1, 0, 0} : Vector3<float>{0, 0, 1};
    return look_at(eye, target, chosen_up, UnitByDivisionOrKeep{});
}

}  // namespace qv::foundation::math
