// One analytic signed-distance primitive as the fixed 80-byte record the GPU
// tracer's shader library mirrors field for field: the order of the fields
// and the reserved words are part of that format. Constructors fill the
// slots of their kind and leave every other slot 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/math/vector.hpp"

namespace qv::mesh::sdf {

using foundation::math::Vec3;

// Kind codes, the values of the shader's SDF_SPHERE ... SDF_CAPSULE.
enum class SdfPrimitiveType : std::uint32_t {
    Sphere = 0,    // params: center[0..2], radius[3]
    Box = 1,       // center[0..2], 0[3], half extents[4..6]
    Cylinder = 2,  // center[0..2], radius[3], full height[4]; axis parallel to Y
    Plane = 3,     // unit normal[0..2], distance[3]
    Torus = 4,     // center[0..2], major radius[3], minor radius[4]; in the XZ plane
    Capsule = 5,   // point_a[0..2], radius[3], point_b[4..6]
};

struct SdfPrimitive {
    std::uint32_t primitive_type = 0;
    std::uint32_t material_id = 0;
    std::uint32_t _pad[2] = {0, 0};
    float params[16] = {};

    static SdfPrimitive sphere(Vec3 center, float radius, std::uint32_t material_id) noexcept;
    static SdfPrimitive box(Vec3 center, Vec3 extents, std::uint32_t material_id) noexcept;
    static SdfPrimitive cylinder(Vec3 center, float radius, float height, std::uint32_t material_id) noexcept;
    // The normal is stored multiplied by 1 / its length (a zero normal gives
    // non-finite components, kept as they are); nothing else is checked.
    static SdfPrimitive plane(Vec3 normal, float distance, std::uint32_t material_id) noexcept;
    static SdfPrimitive torus(Vec3 center, float major_radius, float minor_radius, std::uint32_t material_id) noexcept;
    static SdfPrimitive capsule(Vec3 point_a, Vec3 point_b, float radius, std::uint32_t material_id) noexcept;
};

static_assert(sizeof(SdfPrimitive) == 80);
static_assert(offsetof(SdfPrimitive, material_id) == 4 && offsetof(SdfPrimitive, params) == 16);

// Signed distance from p to the primitive's surface, negative inside, in
// f32. An unknown kind code is empty space (+infinity). A capsule whose two
// points coincide is the sphere around them.
float primitive_distance(const SdfPrimitive& primitive, Vec3 p) noexcept;

}  // namespace qv::mesh::sdf
