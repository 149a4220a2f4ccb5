// Primitives chosen by name with a set of parameters, for callers whose
// names and counts come from outside (Python): the name is matched, the
// mesh's size checked before anything is allocated, then the shape built.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "foundation/core/error.hpp"
#include "mesh/triangle_mesh/triangle_mesh.hpp"

namespace qv::mesh::primitives {

enum class PrimitiveKind : std::uint8_t { Plane, Box, Sphere, Cylinder, Cone, Torus, Text };

// The kind of a name with its ASCII capitals made small ("Box" and "cube"
// are the box; "text" and "text3d" the empty mesh); nothing else is changed,
// so " sphere" is refused: "unsupported primitive:  sphere" (the name as
// lower-cased).
Result<PrimitiveKind> primitive_kind(std::string_view name);

// Every parameter of every kind; each kind reads the ones it uses and the
// generators raise counts below their minimum to it.
struct PrimitiveParams {
    std::array<std::uint32_t, 2> resolution{1, 1};  // plane cells (x, y)
    std::uint32_t radial_segments = 32;             // sphere, cylinder, cone, torus
    std::uint32_t rings = 16;                       // sphere
    std::uint32_t height_segments = 1;              // cylinder, cone
    std::uint32_t tube_segments = 12;               // torus
    float radius = 0.5f;                            // sphere, cylinder, cone, torus (at most 0.35)
    float tube_radius = 0.15f;                      // torus (at most 0.15)
    bool include_caps = true;                       // cylinder (both), cone (base)
};

// The vertex and index counts the kind would make, exact for any counts
// (no 32-bit or 64-bit wrap).
struct PrimitiveSize {
    unsigned __int128 vertices = 0;
    unsigned __int128 indices = 0;
};
PrimitiveSize primitive_size(PrimitiveKind kind, const PrimitiveParams& params) noexcept;

// Largest vertex count of a generated mesh; its indices must also fit the
// 32-bit range.
inline constexpr std::uint64_t kMaxPrimitiveVertices = std::uint64_t{1} << 28;

// The mesh of the kind. Refused (InvalidArgument) before any allocation:
// a mesh beyond the limits above, "primitive is too large: {vertices}
// vertices, {indices} indices" with the exact counts; a sphere radius that
// is negative or not finite, "radius must be finite and non-negative".
Result<mesh::TriangleMesh> generate_primitive(PrimitiveKind kind, const PrimitiveParams& params);

}  // namespace qv::mesh::primitives
