/*
 * Matches a shape's name to a kind, predicts how many vertices and indices that kind needs, and
 * builds the mesh when the prediction is within the limits. generate_primitive calls
 * primitive_size first and a generator from primitives.hpp after it, so a huge request ends in an
 * error instead of an allocation. The prediction repeats the generators' minimums and cap
 * formulas, so a change to a generator's vertex or index layout has to be made in primitive_size
 * as well.
 */
#include "mesh/primitives/primitive.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "mesh/primitives/primitives.hpp"

namespace qv::mesh::primitives {

namespace {

using Count = unsigned __int128;

// Digits come out lowest first and are reversed at the end: 507 is collected as 7, 0, 5. The
// do-while makes 0 print as "0" rather than as an empty string.
std::string decimal(Count value) {
    std::string digits;
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

// A count after the generators' clamp.
Count at_least(std::uint32_t value, std::uint32_t minimum) { return std::max(value, minimum); }

}  // namespace

Result<PrimitiveKind> primitive_kind(std::string_view name) {
    std::string lowered(name);
    // Only A to Z change, whatever the locale; the bytes of a UTF-8 letter pass untouched into the
    // error text.
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lowered == "plane") return PrimitiveKind::Plane;
    if (lowered == "box" || lowered == "cube") return PrimitiveKind::Box;
    if (lowered == "sphere") return PrimitiveKind::Sphere;
    if (lowered == "cylinder") return PrimitiveKind::Cylinder;
    if (lowered == "cone") return PrimitiveKind::Cone;
    if (lowered == "torus") return PrimitiveKind::Torus;
    if (lowered == "text" || lowered == "text3d") return PrimitiveKind::Text;
    return unexpected(Error::invalid_argument("unsupported primitive: " + lowered));
}

PrimitiveSize primitive_size(PrimitiveKind kind, const PrimitiveParams& p) noexcept {
    const Count s = at_least(p.radial_segments, 3);
    switch (kind) {
        case PrimitiveKind::Plane: {
            // With both cell counts at 4294967295 the vertex product is 2^64, which 64 bits would
            // wrap to 0 and so let past the limit; Count holds it.
            const Count x = at_least(p.resolution[0], 1), y = at_least(p.resolution[1], 1);
            return {(x + 1) * (y + 1), 6 * x * y};
        }
        case PrimitiveKind::Box:
            return {24, 36};
        case PrimitiveKind::Sphere: {
            const Count r = at_least(p.rings, 2);
            return {(r + 1) * (s + 1), 6 * r * s};
        }
        case PrimitiveKind::Cylinder: {
            const Count h = at_least(p.height_segments, 1);
            const PrimitiveSize side{(s + 1) * (h + 1), 6 * s * h};
            if (!p.include_caps) return side;
            // Each cap is a centre and s + 1 rim vertices with s triangles. The defaults (s = 32,
            // h = 1) give 66 + 68 = 134 vertices and 192 + 192 = 384 indices.
            return {side.vertices + 2 * (s + 2), side.indices + 6 * s};
        }
        case PrimitiveKind::Cone: {
            const Count h = at_least(p.height_segments, 1);
            const PrimitiveSize side{(s + 1) * (h + 1), 6 * s * h};
            if (!p.include_caps) return side;
            return {side.vertices + (s + 2), side.indices + 3 * s};
        }
        case PrimitiveKind::Torus: {
            const Count t = at_least(p.tube_segments, 3);
            return {(s + 1) * (t + 1), 6 * s * t};
        }
        case PrimitiveKind::Text:
            return {0, 0};
    }
    return {0, 0};
}

Result<mesh::TriangleMesh> generate_primitive(PrimitiveKind kind, const PrimitiveParams& p) {
    const PrimitiveSize size = primitive_size(kind, p);
    // Compared in 128 bits, before any count is narrowed. A plane of 16383 by 16383 cells has
    // exactly 2^28 vertices and passes; 16384 by 16384 has 268468225 and is refused.
    if (size.vertices > kMaxPrimitiveVertices || size.indices > std::numeric_limits<std::uint32_t>::max())
        return unexpected(Error::invalid_argument("primitive is too large: " + decimal(size.vertices) + " vertices, " +
                                                  decimal(size.indices) + " indices"));
    switch (kind) {
        case PrimitiveKind::Plane:
            return generate_plane(p.resolution[0], p.resolution[1]);
        case PrimitiveKind::Box:
            return generate_box();
        case PrimitiveKind::Sphere:
            // The poles sit at +-radius: a negative or NaN radius names no sphere.
            if (!(std::isfinite(p.radius) && p.radius >= 0.0f))
                return unexpected(Error::invalid_argument("radius must be finite and non-negative"));
            return generate_sphere(p.rings, p.radial_segments, p.radius);
        case PrimitiveKind::Cylinder:
            return generate_cylinder(p.radial_segments, p.height_segments, p.radius, p.include_caps);
        case PrimitiveKind::Cone:
            return generate_cone(p.radial_segments, p.height_segments, p.radius, p.include_caps);
        case PrimitiveKind::Torus:
            return generate_torus(p.radial_segments, p.tube_segments, p.radius, p.tube_radius);
        case PrimitiveKind::Text:
            return mesh::TriangleMesh{};
    }
    return mesh::TriangleMesh{};
}

}  // namespace qv::mesh::primitives
