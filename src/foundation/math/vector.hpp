// Column vectors of two, three and four components in single (Vec2, Vec3,
// Vec4) and double precision (DVec2, DVec3, DVec4), laid out as WGSL's
// vec2/vec3/vec4 components are (x, y, z, w in order, no padding).
// Every operation spells out its evaluation order: renders are compared bit
// for bit, so a sum is always taken x first, then y, then z, then w.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <type_traits>

namespace qv::foundation::math {

template <class T>
struct Vector2 {
    T x{}, y{};

    constexpr T& operator[](std::size_t i) noexcept { return i == 0 ? x : y; }
    constexpr const T& operator[](std::size_t i) const noexcept { return i == 0 ? x : y; }
    bool operator==(const Vector2&) const = default;
    // Records and bindings that hold plain arrays take a vector as it is.
    constexpr operator std::array<T, 2>() const noexcept { return {x, y}; }
    friend constexpr bool operator==(const Vector2& a, const std::array<T, 2>& b) noexcept {
        return std::array<T, 2>(a) == b;
    }
};

template <class T>
struct Vector3 {
    T x{}, y{}, z{};

    constexpr T& operator[](std::size_t i) noexcept { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr const T& operator[](std::size_t i) const noexcept { return i == 0 ? x : (i == 1 ? y : z); }
    bool operator==(const Vector3&) const = default;
    // Records and bindings that hold plain arrays take a vector as it is.
    constexpr operator std::array<T, 3>() const noexcept { return {x, y, z}; }
    friend constexpr bool operator==(const Vector3& a, const std::array<T, 3>& b) noexcept {
        return std::array<T, 3>(a) == b;
    }
};

template <class T>
struct Vector4 {
    T x{}, y{}, z{}, w{};

    constexpr T& operator[](std::size_t i) noexcept { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    constexpr const T& operator[](std::size_t i) const noexcept {
        return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w));
    }
    bool operator==(const Vector4&) const = default;
    // Records and bindings that hold plain arrays take a vector as it is.
    constexpr operator std::array<T, 4>() const noexcept { return {x, y, z, w}; }
    friend constexpr bool operator==(const Vector4& a, const std::array<T, 4>& b) noexcept {
        return std::array<T, 4>(a) == b;
    }
};

using Vec2 = Vector2<float>;
using Vec3 = Vector3<float>;
using Vec4 = Vector4<float>;
using DVec2 = Vector2<double>;
using DVec3 = Vector3<double>;
using DVec4 = Vector4<double>;

static_assert(sizeof(Vec2) == 8 && sizeof(Vec3) == 12 && sizeof(Vec4) == 16);
static_assert(sizeof(DVec2) == 16 && sizeof(DVec3) == 24 && sizeof(DVec4) == 32);

template <class T>
constexpr Vector3<T> operator+(Vector3<T> a, Vector3<T> b) noexcept {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
template <class T>
constexpr Vector3<T> operator-(Vector3<T> a, Vector3<T> b) noexcept {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
template <class T>
constexpr Vector3<T> operator-(Vector3<T> a) noexcept {
    return {-a.x, -a.y, -a.z};
}
template <class T>
constexpr Vector3<T> operator*(Vector3<T> a, std::type_identity_t<T> s) noexcept {
    return {a.x * s, a.y * s, a.z * s};
}
// s · a, the same bits as a · s (a product of two numbers does not depend
// on their order).
template <class T>
constexpr Vector3<T> operator*(std::type_identity_t<T> s, Vector3<T> a) noexcept {
    return {s * a.x, s * a.y, s * a.z};
}

// x·x' + y·y' + z·z', summed left to right.
template <class T>
constexpr T dot(Vector3<T> a, Vector3<T> b) noexcept {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

template <class T>
constexpr Vector3<T> cross(Vector3<T> a, Vector3<T> b) noexcept {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

template <class T>
T length(Vector3<T> a) noexcept {
    return std::sqrt(dot(a, a));
}

// a · (1 / |a|): one division, three products. A zero vector gives NaN
// components.
template <class T>
Vector3<T> normalize(Vector3<T> a) noexcept {
    return a * (T(1) / std::sqrt(dot(a, a)));
}

// a / |a|: three divisions by the length, which rounds differently from
// normalize; the frames built this way keep the bits they were made with.
// A zero vector gives NaN components, which callers use to notice an
// undefined frame.
template <class T>
Vector3<T> normalize_by_division(Vector3<T> a) noexcept {
    const T len = std::sqrt(dot(a, a));
    return {a.x / len, a.y / len, a.z / len};
}

template <class T>
bool all_finite(Vector3<T> a) noexcept {
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

// normalize_by_division, except that a vector whose length is zero or NaN
// comes back as it is rather than as NaNs.
template <class T>
Vector3<T> normalize_by_division_or_keep(Vector3<T> a) noexcept {
    if (!(length(a) > T(0))) return a;
    return normalize_by_division(a);
}

// Plain three-element arrays are what the bindings exchange with Python
// (tuples); these convert at that boundary.
template <class T>
constexpr Vector3<T> from_array(const std::array<T, 3>& a) noexcept {
    return {a[0], a[1], a[2]};
}
template <class T>
constexpr std::array<T, 3> to_array(Vector3<T> a) noexcept {
    return {a.x, a.y, a.z};
}
template <class T>
constexpr Vector2<T> from_array(const std::array<T, 2>& a) noexcept {
    return {a[0], a[1]};
}
template <class T>
constexpr Vector4<T> from_array(const std::array<T, 4>& a) noexcept {
    return {a[0], a[1], a[2], a[3]};
}

}  // namespace qv::foundation::math
