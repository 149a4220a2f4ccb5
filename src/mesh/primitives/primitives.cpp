/*
 * Builds each shape by appending vertices and then the triangles that join them by vertex number.
 * The sphere, cylinder, cone and torus lay out a grid whose last column repeats the first, and
 * push_grid_cells joins it; the plane and the box write their own indices, and caps are appended
 * as fans behind a finished side. Since triangles name vertices by their place in the arrays, the
 * order of the loops and appends is part of the result. The reserved sizes follow the same
 * formulas as primitive_size.
 */
#include "mesh/primitives/primitives.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace qv::mesh::primitives {

namespace {

constexpr float kHalfTurn = 3.1415927f;
constexpr float kFullTurn = 6.2831855f;

using Vec3 = std::array<float, 3>;

// v scaled to unit length; (0, 0, 0) when the reciprocal of its length is
// not a finite positive number (a zero or non-finite vector).
Vec3 unit_or_zero(const Vec3& v) {
    // A zero vector gives an infinite reciprocal, and one whose squares overflow gives 0; both
    // fail the test below, as NaN does. So a sphere of radius 1e20 gets zero normals although its
    // positions are finite.
    const float inv = 1.0f / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(std::isfinite(inv) && inv > 0.0f)) return {0.0f, 0.0f, 0.0f};
    return {v[0] * inv, v[1] * inv, v[2] * inv};
}

// Appending to all three arrays together keeps them the same length, so positions.size() before a
// call is the number the new vertex gets; generate_box and add_cylinder_cap count on this.
void push_vertex(mesh::TriangleMesh& out, const Vec3& position, const Vec3& normal, std::array<float, 2> uv) {
    out.positions.push_back(position);
    out.normals.push_back(normal);
    out.uvs.push_back(uv);
}

// Two triangles per cell of a grid whose rows are `row` vertices long,
// starting at vertex `first`: (z, z+1, z+row) and (z+1, z+row+1, z+row).
void push_grid_cells(mesh::TriangleMesh& out, std::uint32_t first, std::uint32_t rows, std::uint32_t cells,
                     std::uint32_t row) {
    // With first = 0 and row = 4, cell 2 of row 0 has z = 2 and gives (2, 3, 6) and (3, 7, 6). The
    // winding depends on the caller's row direction: the sphere's rows run down and the cylinder's
    // up, which makes one counter-clockwise and the other clockwise.
    for (std::uint32_t k = 0; k < rows; ++k) {
        for (std::uint32_t a = 0; a < cells; ++a) {
            const std::uint32_t z = first + k * row + a;
            out.indices.insert(out.indices.end(), {z, z + 1, z + row, z + 1, z + row + 1, z + row});
        }
    }
}

// The empty mesh with room for positions, normals and uvs (tangents stay
// empty in every shape).
mesh::TriangleMesh reserved(std::size_t vertices, std::size_t indices) {
    mesh::TriangleMesh out;
    out.positions.reserve(vertices);
    out.normals.reserve(vertices);
    out.uvs.reserve(vertices);
    out.indices.reserve(indices);
    return out;
}

}  // namespace

mesh::TriangleMesh generate_plane(std::uint32_t x, std::uint32_t y) {
    const std::uint32_t rx = std::max<std::uint32_t>(x, 1), ry = std::max<std::uint32_t>(y, 1);
    mesh::TriangleMesh out = reserved((std::size_t{rx} + 1) * (std::size_t{ry} + 1), 6 * std::size_t{rx} * ry);
    const float fx = static_cast<float>(rx), fy = static_cast<float>(ry);
    for (std::uint32_t i = 0; i <= ry; ++i) {
        const float v = static_cast<float>(i) / fy;
        for (std::uint32_t j = 0; j <= rx; ++j) {
            const float u = static_cast<float>(j) / fx;
            push_vertex(out, {u - 0.5f, v - 0.5f, 0.0f}, {0.0f, 0.0f, 1.0f}, {u, 1.0f - v});
        }
    }
    for (std::uint32_t k = 0; k < ry; ++k) {
        for (std::uint32_t c = 0; c < rx; ++c) {
            // The diagonal runs from the cell's lower left to its upper right, unlike that of
            // push_grid_cells. For rx = 2, cell c = 1 of row 0 has a = 1 and gives (1, 5, 4) and
            // (1, 2, 5).
            const std::uint32_t a = k * (rx + 1) + c;
            out.indices.insert(out.indices.end(), {a, a + rx + 2, a + rx + 1, a, a + 1, a + rx + 2});
        }
    }
    return out;
}

mesh::TriangleMesh generate_sphere(std::uint32_t rings, std::uint32_t segments, float radius) {
    const std::uint32_t r = std::max<std::uint32_t>(rings, 2), s = std::max<std::uint32_t>(segments, 3);
    mesh::TriangleMesh out = reserved((std::size_t{r} + 1) * (std::size_t{s} + 1), 6 * std::size_t{r} * s);
    for (std::uint32_t i = 0; i <= r; ++i) {
        const float v = static_cast<float>(i) / static_cast<float>(r);
        const float theta = v * kHalfTurn;
        const float ring_radius = std::sin(theta) * radius;
        // The fabs keeps the lower bound from exceeding the upper one when the radius is negative,
        // as std::clamp requires.
        const float y = std::clamp(std::cos(theta) * radius, -std::fabs(radius), std::fabs(radius));
        for (std::uint32_t j = 0; j <= s; ++j) {
            const float u = static_cast<float>(j) / static_cast<float>(s);
            const float phi = u * kFullTurn;
            const Vec3 p{std::cos(phi) * ring_radius, y, std::sin(phi) * ring_radius};
            push_vertex(out, p, unit_or_zero(p), {u, 1.0f - v});
        }
    }
    push_grid_cells(out, 0, r, s, s + 1);
    return out;
}

mesh::TriangleMesh generate_box() {
    struct Face {
        Vec3 n, a, b;
    };
    // In each entry the cross product a x b equals n. The corners go from the low end of both axes
    // along b first and then along a, which is clockwise seen from outside; an entry that breaks
    // the product turns its face's winding round. The +X face starts at (0.5, -0.5, -0.5) and goes
    // on to (0.5, -0.5, 0.5).
    static constexpr Face kFaces[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  {{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}},
        {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
    };
    static constexpr std::array<float, 2> kUvs[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    mesh::TriangleMesh out = reserved(24, 36);
    for (const Face& face : kFaces) {
        const Vec3 n = unit_or_zero(face.n), a = unit_or_zero(face.a), b = unit_or_zero(face.b);
        Vec3 corners[4];
        for (int k = 0; k < 3; ++k) {
            const float c = n[k] * 0.5f - a[k] * 0.5f - b[k] * 0.5f;
            corners[0][k] = c;
            corners[1][k] = c + b[k];
            corners[2][k] = c + b[k] + a[k];
            corners[3][k] = c + a[k];
        }
        const auto f = static_cast<std::uint32_t>(out.positions.size());
        for (int v = 0; v < 4; ++v) push_vertex(out, corners[v], n, kUvs[v]);
        out.indices.insert(out.indices.end(), {f, f + 1, f + 2, f, f + 2, f + 3});
    }
    return out;
}

mesh::TriangleMesh generate_cylinder(std::uint32_t segments, std::uint32_t height_segments, float radius,
                                     bool include_caps) {
    const std::uint32_t s = std::max<std::uint32_t>(segments, 3), h = std::max<std::uint32_t>(height_segments, 1);
    const std::size_t side = (std::size_t{s} + 1) * (std::size_t{h} + 1);
    mesh::TriangleMesh out = reserved(side + (include_caps ? 2 * (std::size_t{s} + 2) : 0),
                                      6 * std::size_t{s} * h + (include_caps ? 6 * std::size_t{s} : 0));
    for (std::uint32_t v = 0; v <= h; ++v) {
        const float t = static_cast<float>(v) / static_cast<float>(h);
        const float y = t - 0.5f;
        for (std::uint32_t a = 0; a <= s; ++a) {
            const float u = static_cast<float>(a) / static_cast<float>(s);
            const float phi = u * kFullTurn;
            const float c = std::cos(phi), sn = std::sin(phi);
            // The normal comes from the angle and not from the position, so it keeps unit length
            // even at radius 0.
            push_vertex(out, {radius * c, y, radius * sn}, {c, 0.0f, sn}, {u, 1.0f - t});
        }
    }
    push_grid_cells(out, 0, h, s, s + 1);
    if (include_caps) {
        // For s = 3 and h = 1 the side is vertices 0 to 7, the top cap 8 to 12 and the bottom cap
        // 13 to 17. The caps need rim vertices of their own because their normals point along Y,
        // not outward.
        add_cylinder_cap(out, s, CapSide::Top, radius, 0.5f);
        add_cylinder_cap(out, s, CapSide::Bottom, radius, -0.5f);
    }
    return out;
}

mesh::TriangleMesh generate_cone(std::uint32_t segments, std::uint32_t height_segments, float radius,
                                 bool include_caps) {
    const std::uint32_t s = std::max<std::uint32_t>(segments, 3), h = std::max<std::uint32_t>(height_segments, 1);
    const std::size_t side = (std::size_t{s} + 1) * (std::size_t{h} + 1);
    mesh::TriangleMesh out = reserved(side + (include_caps ? std::size_t{s} + 2 : 0),
                                      6 * std::size_t{s} * h + (include_caps ? 3 * std::size_t{s} : 0));
    for (std::uint32_t j = 0; j <= h; ++j) {
        const float t = static_cast<float>(j) / static_cast<float>(h);
        const float y = t - 0.5f;
        // Reaches 0 at t = 1: the apex is s + 1 coincident vertices, each with its own column's
        // normal, and one triangle of each cell in the top row has no area.
        const float ring_radius = radius * (1.0f - t);
        for (std::uint32_t a = 0; a <= s; ++a) {
            const float u = static_cast<float>(a) / static_cast<float>(s);
            const float phi = u * kFullTurn;
            const float c = std::cos(phi), sn = std::sin(phi);
            // The slant normal: the side rises by 1 over a run of radius.
            const float len = std::sqrt(c * c + sn * sn + radius * radius);
            // For radius 0.5 len is about 1.118, so the normal is about (0.894 c, 0.447, 0.894 sn)
            // at every height.
            push_vertex(out, {ring_radius * c, y, ring_radius * sn}, {c / len, radius / len, sn / len},
                        {u, 1.0f - t});
        }
    }
    push_grid_cells(out, 0, h, s, s + 1);
    if (include_caps) add_cylinder_cap(out, s, CapSide::Bottom, radius, -0.5f);
    return out;
}

mesh::TriangleMesh generate_torus(std::uint32_t radial_segments, std::uint32_t tube_segments, float radius,
                                  float tube_radius) {
    const std::uint32_t s = std::max<std::uint32_t>(radial_segments, 3), t = std::max<std::uint32_t>(tube_segments, 3);
    // The default radius of 0.5 becomes 0.35 here; with a tube of 0.15, reach then runs from 0.2
    // to 0.5.
    const float ring = std::min(radius, 0.35f), tube = std::min(tube_radius, 0.15f);
    mesh::TriangleMesh out = reserved((std::size_t{s} + 1) * (std::size_t{t} + 1), 6 * std::size_t{s} * t);
    for (std::uint32_t i = 0; i <= s; ++i) {
        const float u = static_cast<float>(i) / static_cast<float>(s);
        const float theta = u * kFullTurn;
        const float ct = std::cos(theta), st = std::sin(theta);
        for (std::uint32_t j = 0; j <= t; ++j) {
            const float v = static_cast<float>(j) / static_cast<float>(t);
            const float psi = v * kFullTurn;
            const float cp = std::cos(psi), sp = std::sin(psi);
            const float reach = ring + tube * cp;
            // The direction is taken from the tube's centre line, not from the origin; a tube
            // radius of 0 leaves no direction and gives zero normals.
            const Vec3 normal = unit_or_zero({tube * cp * ct, tube * sp, tube * cp * st});
            push_vertex(out, {reach * ct, tube * sp, reach * st}, normal, {u, v});
        }
    }
    // The outer loop goes round the ring, so the grid has s rows of t cells, each row t + 1
    // vertices long.
    push_grid_cells(out, 0, s, t, t + 1);
    return out;
}

void add_cylinder_cap(mesh::TriangleMesh& mesh, std::uint32_t segments, CapSide side, float radius, float y) {
    const auto centre = static_cast<std::uint32_t>(mesh.positions.size());
    const Vec3 normal{0.0f, side == CapSide::Top ? 1.0f : -1.0f, 0.0f};
    push_vertex(mesh, {0.0f, y, 0.0f}, normal, {0.5f, 0.5f});
    for (std::uint32_t i = 0; i <= segments; ++i) {
        const float phi = static_cast<float>(i) / static_cast<float>(segments) * kFullTurn;
        const float c = std::cos(phi), sn = std::sin(phi);
        push_vertex(mesh, {radius * c, y, radius * sn}, normal, {0.5f * c + 0.5f, 0.5f * sn + 0.5f});
    }
    // The repeated rim vertex spares the last triangle a wrap back to the first: with centre 8 and
    // 3 segments the rim is 9 to 12 and the last top triangle is (8, 11, 12). The rim turns from
    // +X towards +Z, clockwise seen from above, so the bottom swaps two indices to be clockwise
    // seen from below.
    for (std::uint32_t k = 0; k < segments; ++k) {
        if (side == CapSide::Top)
            mesh.indices.insert(mesh.indices.end(), {centre, centre + 1 + k, centre + 2 + k});
        else
            mesh.indices.insert(mesh.indices.end(), {centre, centre + 2 + k, centre + 1 + k});
    }
}

}  // namespace qv::mesh::primitives
