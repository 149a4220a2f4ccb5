/*
 * Turns a caller's light names, angles and camera points into values for the uniform records.
 * Nothing here reports an error: unknown names and degenerate vectors fall back to fixed results,
 * so a caller that must refuse them has to check beforehand.
 */
#include "trace/hybrid/frame_records.hpp"

#include <cctype>
#include <cmath>
#include <string>

namespace qv::trace::hybrid {
namespace {

Float3 cross(const Float3& a, const Float3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

}  // namespace

LightingModel lighting_model_named(std::string_view name) {
    std::string lower;
    lower.reserve(name.size());
    // The cast through unsigned char matters because std::tolower is undefined for negative values
    // other than EOF.
    for (const char c : name) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lower == "flat") return LightingModel::Flat;
    if (lower == "phong") return LightingModel::Phong;
    if (lower == "blinnphong" || lower == "blinn-phong" || lower == "blinn_phong") return LightingModel::BlinnPhong;
    return LightingModel::Lambertian;
}

Float3 light_direction(float azimuth_degrees, float elevation_degrees) {
    const float az = azimuth_degrees * 0.017453292f;
    const float el = elevation_degrees * 0.017453292f;
    const Float3 v{std::cos(el) * std::cos(az), std::sin(el), std::cos(el) * std::sin(az)};
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A NaN length fails the comparison and points the light straight up.
    if (length > 1e-6f && std::isfinite(length)) return {v[0] / length, v[1] / length, v[2] / length};
    return {0.0f, 1.0f, 0.0f};
}

Float3 normalize_or_zero(const Float3& v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const float inverse = 1.0f / length;
    // Zero length gives an infinite reciprocal, an overflowed length gives 0, and NaN fails
    // isfinite, so all three return the zero vector.
    if (!std::isfinite(inverse) || !(inverse > 0.0f)) return {0.0f, 0.0f, 0.0f};
    return {v[0] * inverse, v[1] * inverse, v[2] * inverse};
}

CameraBasis look_at_basis(const Float3& origin, const Float3& look_at, const Float3& up) {
    CameraBasis basis;
    basis.forward = normalize_or_zero({look_at[0] - origin[0], look_at[1] - origin[1], look_at[2] - origin[2]});
    // The order is fixed, since right needs forward and the true up needs both. If up is parallel
    // to forward, or origin equals look_at, right is zero and so is basis.up.
    basis.right = normalize_or_zero(cross(basis.forward, up));
    basis.up = normalize_or_zero(cross(basis.right, basis.forward));
    return basis;
}

}  // namespace qv::trace::hybrid
