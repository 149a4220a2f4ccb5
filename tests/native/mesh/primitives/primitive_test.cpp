// Primitives by name: the names, the exact sizes with the clamps, the
// refusal of meshes too large for 32-bit indices and of radii that name no
// sphere, and the shapes the named kinds add to the plane and the sphere.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "mesh/primitives/primitive.hpp"
#include "mesh/primitives/primitives.hpp"

namespace qv::mesh::primitives {
namespace {

using P = std::array<float, 3>;

TEST(PrimitiveKind, NamesAreMatchedWithAsciiCapitalsMadeSmall) {
    struct Case {
        const char* name;
        PrimitiveKind kind;
    };
    // "cube" and "box" are two names for the same kind, and the odd capitals show that case alone
    // is ignored.
    for (const Case& c : {Case{"plane", PrimitiveKind::Plane}, Case{"CUBE", PrimitiveKind::Box},
                          Case{"Box", PrimitiveKind::Box}, Case{"sPhErE", PrimitiveKind::Sphere},
                          Case{"cylinder", PrimitiveKind::Cylinder}, Case{"Cone", PrimitiveKind::Cone},
                          Case{"torus", PrimitiveKind::Torus}, Case{"TEXT3D", PrimitiveKind::Text}}) {
        const Result<PrimitiveKind> kind = primitive_kind(c.name);
        ASSERT_TRUE(kind.ok()) << c.name;
        EXPECT_EQ(*kind, c.kind) << c.name;
    }
    // Nothing is trimmed or guessed: a space at either end, an empty name and a plural are all
    // refused, and È stays unmatched because it lies outside ASCII.
    for (const char* name : {" sphere", "sphere ", "", "SPHÈRE", "spheres"}) {
        const Result<PrimitiveKind> kind = primitive_kind(name);
        ASSERT_FALSE(kind.ok()) << name;
        EXPECT_EQ(kind.error().kind(), ErrorKind::InvalidArgument);
    }
    // Two spaces follow the colon, one from the message and one from the name itself, which is
    // quoted after its capitals were made small.
    EXPECT_EQ(primitive_kind(" Sphere").error().message(), "unsupported primitive:  sphere");
}

// The sizes agree with what each generator makes, clamps included.
TEST(PrimitiveSize, MatchesTheGeneratedMeshes) {
    // Several counts lie below what the generators accept, so the size must apply the same
    // minimums. The plane's 0 x 3 cells become 1 x 3, giving 2 * 4 = 8 vertices and 18 indices;
    // the sphere becomes 2 rings of 3 segments, giving 3 * 4 = 12 vertices.
    PrimitiveParams p;
    p.resolution = {0, 3};
    p.radial_segments = 2;
    p.rings = 1;
    p.height_segments = 0;
    p.tube_segments = 5;
    for (bool caps : {true, false}) {
        p.include_caps = caps;
        for (PrimitiveKind kind : {PrimitiveKind::Plane, PrimitiveKind::Box, PrimitiveKind::Sphere,
                                   PrimitiveKind::Cylinder, PrimitiveKind::Cone, PrimitiveKind::Torus,
                                   PrimitiveKind::Text}) {
            const Result<mesh::TriangleMesh> m = generate_primitive(kind, p);
            ASSERT_TRUE(m.ok());
            const PrimitiveSize size = primitive_size(kind, p);
            // On failure the kind's number is printed with the caps flag directly after it, as 1
            // or 0.
            EXPECT_EQ(size.vertices, m->positions.size()) << static_cast<int>(kind) << caps;
            EXPECT_EQ(size.indices, m->indices.size()) << static_cast<int>(kind) << caps;
            EXPECT_EQ(m->normals.size(), m->positions.size());
            EXPECT_EQ(m->uvs.size(), m->positions.size());
            EXPECT_TRUE(m->tangents.empty());
            for (std::uint32_t index : m->indices) EXPECT_LT(index, m->positions.size());
        }
    }
}

TEST(PrimitiveSize, IsExactBeyondSixtyFourBits) {
    PrimitiveParams p;
    p.rings = p.radial_segments = std::numeric_limits<std::uint32_t>::max();
    const PrimitiveSize size = primitive_size(PrimitiveKind::Sphere, p);
    // One more than the largest 32-bit count, since a sphere has a vertex row and column beyond
    // its rings and segments. The cast comes before the shift so that the products below stay in
    // 128 bits: side * side is 2^64, one past the largest 64-bit value.
    const auto side = static_cast<unsigned __int128>(1) << 32;
    EXPECT_TRUE(size.vertices == side * side);
    EXPECT_TRUE(size.indices == 6 * (side - 1) * (side - 1));
    // The refusal has to rest on the computed size, before any storage is requested for a mesh
    // this large.
    const Result<mesh::TriangleMesh> m = generate_primitive(PrimitiveKind::Sphere, p);
    ASSERT_FALSE(m.ok());
    EXPECT_EQ(m.error().message(),
              "primitive is too large: 18446744073709551616 vertices, 110680464390717702150 indices");
}

TEST(GeneratePrimitive, RefusesMoreVerticesThanTheLimit) {
    PrimitiveParams p;
    p.resolution = {1u << 14, (1u << 14) - 1};  // (2^14 + 1) 2^14 vertices: just above 2^28
    EXPECT_EQ(generate_primitive(PrimitiveKind::Plane, p).error().message(),
              "primitive is too large: 268451840 vertices, 1610514432 indices");
    // Only the size is asked for at the limit itself, because the positions alone would fill 3 GiB
    // at twelve bytes each.
    p.resolution = {(1u << 14) - 1, (1u << 14) - 1};  // 2^28 exactly
    EXPECT_EQ(primitive_size(PrimitiveKind::Plane, p).vertices, kMaxPrimitiveVertices);
}

TEST(GeneratePrimitive, RefusesASphereRadiusThatNamesNoSphere) {
    PrimitiveParams p;
    // NaN needs its own case because it compares false with everything, so a plain "less than
    // zero" test would let it through.
    for (float radius : {-0.5f, std::nanf(""), std::numeric_limits<float>::infinity()}) {
        p.radius = radius;
        const Result<mesh::TriangleMesh> m = generate_primitive(PrimitiveKind::Sphere, p);
        ASSERT_FALSE(m.ok()) << radius;
        EXPECT_EQ(m.error().message(), "radius must be finite and non-negative");
    }
    // Only the sphere clamps y by its radius; the other kinds take any.
    p.radius = -0.5f;
    EXPECT_TRUE(generate_primitive(PrimitiveKind::Cylinder, p).ok());
}

TEST(Primitives, BoxFacesFollowTheirAxes) {
    const mesh::TriangleMesh m = generate_box();
    // Six faces of four corners: corners are not shared between faces, as each face needs its own
    // normal.
    ASSERT_EQ(m.positions.size(), 24u);
    // Face 1 (+X): corner n/2 - a/2 - b/2, then + b, + b + a, + a.
    EXPECT_EQ(m.positions[0], (P{0.5f, -0.5f, -0.5f}));
    EXPECT_EQ(m.positions[1], (P{0.5f, -0.5f, 0.5f}));
    EXPECT_EQ(m.positions[2], (P{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(m.positions[3], (P{0.5f, 0.5f, -0.5f}));
    // Face 4 (-Y) starts at 12 with a = +Z, b = -X.
    EXPECT_EQ(m.positions[12], (P{0.5f, -0.5f, -0.5f}));
    // The formula gives x = +0.5 at this corner because subtracting half of b = -X adds to x.
    EXPECT_EQ(m.normals[12], (P{0.0f, -1.0f, 0.0f}));
    // The sixth face starts at vertex 5 * 4 = 20, and its two triangles share the diagonal from 20
    // to 22.
    EXPECT_EQ(std::vector<std::uint32_t>(m.indices.end() - 6, m.indices.end()),
              (std::vector<std::uint32_t>{20, 21, 22, 20, 22, 23}));
}

TEST(Primitives, CapsFanFromTheirCentreInOppositeTurns) {
    mesh::TriangleMesh m;
    add_cylinder_cap(m, 4, CapSide::Top, 2.0f, 0.5f);
    add_cylinder_cap(m, 4, CapSide::Bottom, 2.0f, -0.5f);
    // Each cap appends a centre and 4 + 1 rim vertices to the same mesh, so the bottom cap, added
    // second, starts at vertex 6.
    ASSERT_EQ(m.positions.size(), 12u);
    EXPECT_EQ(m.positions[0], (P{0.0f, 0.5f, 0.0f}));
    EXPECT_EQ(m.positions[1], (P{2.0f, 0.5f, 0.0f}));
    EXPECT_EQ(m.uvs[0], (std::array<float, 2>{0.5f, 0.5f}));
    EXPECT_EQ(m.uvs[1], (std::array<float, 2>{1.0f, 0.5f}));
    EXPECT_NEAR(m.positions[5][0], 2.0f, 1e-6f);  // the rim closes on its first vertex
    EXPECT_EQ(std::vector<std::uint32_t>(m.indices.begin(), m.indices.begin() + 3),
              (std::vector<std::uint32_t>{0, 1, 2}));
    // Four triangles of the top cap take the first 12 indices. The bottom cap swaps the last two
    // of each triangle to face the other way, and its indices are offset by 6.
    EXPECT_EQ(std::vector<std::uint32_t>(m.indices.begin() + 12, m.indices.begin() + 15),
              (std::vector<std::uint32_t>{6, 8, 7}));
    EXPECT_EQ(m.normals[6], (P{0.0f, -1.0f, 0.0f}));
}

TEST(Primitives, TorusNormalsPointAwayFromTheTubeCentre) {
    const mesh::TriangleMesh m = generate_torus(16, 8, 0.3f, 0.1f);
    for (std::size_t i = 0; i < m.positions.size(); ++i) {
        const P& p = m.positions[i];
        const float ring = std::hypot(p[0], p[2]);
        // The nearest point on the circle through the middle of the tube. For p = (0.4, 0, 0),
        // ring is 0.4 and the centre (0.3, 0, 0), so the expected normal is (1, 0, 0). The
        // division is sound because ring stays at or above 0.3 - 0.1.
        const P centre{p[0] / ring * 0.3f, 0.0f, p[2] / ring * 0.3f};
        // Dividing by the tube radius makes the offset a unit vector but also enlarges rounding
        // errors tenfold, hence the wider tolerance.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(m.normals[i][k], (p[k] - centre[k]) / 0.1f, 1e-4f) << i;
    }
}

}  // namespace
}  // namespace qv::mesh::primitives
