/*
 * Packs six kinds of shape into one flat record and computes the signed distance from a point to
 * any of them. The factories write the parameter slots and primitive_distance reads them back by
 * the same positions, so a change to a slot's meaning has to be made on both sides. Sizes are
 * stored as given, without a check on sign or range.
 */
#include "mesh/sdf/sdf_primitive.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::mesh::sdf {

namespace {

// The record's default initialisers zero the padding and all parameters, so a factory writes only
// the slots its kind uses.
SdfPrimitive with_kind(SdfPrimitiveType kind, std::uint32_t material_id) noexcept {
    SdfPrimitive p;
    p.primitive_type = static_cast<std::uint32_t>(kind);
    p.material_id = material_id;
    return p;
}

// Fills three consecutive slots; at() is its inverse.
void put(float* slots, Vec3 v) noexcept {
    slots[0] = v.x;
    slots[1] = v.y;
    slots[2] = v.z;
}

Vec3 at(const float* slots) noexcept { return {slots[0], slots[1], slots[2]}; }

Vec3 abs3(Vec3 v) noexcept { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }
Vec3 max3(Vec3 v, float s) noexcept { return {std::max(v.x, s), std::max(v.y, s), std::max(v.z, s)}; }

float segment_clamp(float x) noexcept {
    // A NaN passes through, as the shader's clamp of the same formula does.
    if (x < 0.0f) x = 0.0f;
    if (x > 1.0f) x = 1.0f;
    return x;
}

}  // namespace

SdfPrimitive SdfPrimitive::sphere(Vec3 center, float radius, std::uint32_t material_id) noexcept {
    SdfPrimitive p = with_kind(SdfPrimitiveType::Sphere, material_id);
    put(p.params, center);
    p.params[3] = radius;
    return p;
}

// The extents start at slot 4, leaving slot 3 at 0. They are half sizes, as primitive_distance
// subtracts them from the offset to the centre.
SdfPrimitive SdfPrimitive::box(Vec3 center, Vec3 extents, std::uint32_t material_id) noexcept {
    SdfPrimitive p = with_kind(SdfPrimitiveType::Box, material_id);
    put(p.params, center);
    put(p.params + 4, extents);
    return p;
}

SdfPrimitive SdfPrimitive::cylinder(Vec3 center, float radius, float height, std::uint32_t material_id) noexcept {
    SdfPrimitive p = with_kind(SdfPrimitiveType::Cylinder, material_id);
    put(p.params, center);
    p.params[3] = radius;
    p.params[4] = height;
    return p;
}

// Only the normal is rescaled; the distance is kept as passed. Normal (0, 2, 0) with distance 3 is
// stored as (0, 1, 0) and 3, and since the evaluation adds the distance, the surface lies at y =
// -3.
SdfPrimitive SdfPrimitive::plane(Vec3 normal, float distance, std::uint32_t material_id) noexcept {
    SdfPrimitive p = with_kind(SdfPrimitiveType::Plane, material_id);
    const float inverse_length = 1.0f / std::sqrt(foundation::math::dot(normal, normal));
    put(p.params, normal * inverse_length);
    p.params[3] = distance;
    return p;
}

SdfPrimitive SdfPrimitive::torus(Vec3 center, float major_radius, float minor_radius,
                                 std::uint32_t material_id) noexcept {
    SdfPrimitive p = with_kind(SdfPrimitiveType::Torus, material_id);
    put(p.params, center);
    p.params[3] = major_radius;
    p.params[4] = minor_radius;
    return p;
}

SdfPrimitive SdfPrimitive::capsule(Vec3 point_a, Vec3 point_b, float radius, std::uint32_t material_id) noexcept {
    SdfPrimitive p = with_kind(SdfPrimitiveType::Capsule, material_id);
    put(p.params, point_a);
    p.params[3] = radius;
    put(p.params + 4, point_b);
    return p;
}

float primitive_distance(const SdfPrimitive& primitive, Vec3 p) noexcept {
    const float* s = primitive.params;
    switch (static_cast<SdfPrimitiveType>(primitive.primitive_type)) {
        case SdfPrimitiveType::Sphere: return foundation::math::length(p - at(s)) - s[3];
        case SdfPrimitiveType::Box: {
            // q is how far the point lies beyond each pair of faces, negative within them. With
            // half extents of 1 around the origin, (4, 5, 0) gives q = (3, 4, -1) and distance 5.
            // The centre gives (-1, -1, -1): the first term is 0 and the second -1, the depth to
            // the nearest face.
            const Vec3 q = abs3(p - at(s)) - at(s + 4);
            return foundation::math::length(max3(q, 0.0f)) + std::min(std::max(q.x, std::max(q.y, q.z)), 0.0f);
        }
        case SdfPrimitiveType::Cylinder: {
            const float dx = p.x - s[0];
            const float dz = p.z - s[2];
            const float radial = std::sqrt(dx * dx + dz * dz) - s[3];
            // Slot 4 is the full height, hence the half. With radius 1 and height 4 at the origin,
            // the point (4, 6, 0) is 3 outside radially and 4 vertically, so its distance is 5.
            const float vertical = std::fabs(p.y - s[1]) - 0.5f * s[4];
            const float outside_r = std::max(radial, 0.0f);
            const float outside_v = std::max(vertical, 0.0f);
            return std::sqrt(outside_r * outside_r + outside_v * outside_v) + std::min(std::max(radial, vertical), 0.0f);
        }
        case SdfPrimitiveType::Plane: return foundation::math::dot(p, at(s)) + s[3];
        case SdfPrimitiveType::Torus: {
            const float dx = p.x - s[0];
            const float dz = p.z - s[2];
            // Reduces the problem to a circle in the plane through the axis and the point. For
            // radii 3 and 1 at the origin, the point (3, 0, 4) is 5 from the axis, so qx = 2, qy =
            // 0 and the distance is 1.
            const float qx = std::sqrt(dx * dx + dz * dz) - s[3];
            const float qy = p.y - s[1];
            return std::sqrt(qx * qx + qy * qy) - s[4];
        }
        case SdfPrimitiveType::Capsule: {
            const Vec3 a = at(s);
            const Vec3 ba = at(s + 4) - a;
            const Vec3 pa = p - a;
            // h is the fraction along the segment of the point nearest to p, clamped so that the
            // ends become round caps. From a = (0, 0, 0) to b = (0, 4, 0), the point (3, 2, 0)
            // gives h = 8 / 16 = 0.5 and 3 - radius; (3, 8, 0) gives 2, clamped to 1, and 5 -
            // radius.
            const float ba_squared = foundation::math::dot(ba, ba);
            // Coinciding points would divide zero by zero; the segment is
            // then the single point a.
            const float h = ba_squared == 0.0f ? 0.0f : segment_clamp(foundation::math::dot(pa, ba) / ba_squared);
            return foundation::math::length(pa - ba * h) - s[3];
        }
    }
    // The switch has no default, so a kind added to the enum without a case here would evaluate as
    // empty space.
    return std::numeric_limits<float>::infinity();
}

}  // namespace qv::mesh::sdf
