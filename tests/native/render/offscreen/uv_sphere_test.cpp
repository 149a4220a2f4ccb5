// The UV sphere against a float64 rebuild of its frame, its vertex and index
// counts, the texture seam, the poles and the winding of every triangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

#include "render/offscreen/uv_sphere.hpp"

namespace qv::render::offscreen::sphere {
namespace {

using D3 = std::array<double, 3>;

D3 cross(const D3& a, const D3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const D3& a, const D3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
D3 sub(const D3& a, const D3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
// A zero vector comes back as zero instead of as NaN from a division by zero.
D3 unit(const D3& a) {
    const double l = std::sqrt(dot(a, a));
    return l > 0.0 ? D3{a[0] / l, a[1] / l, a[2] / l} : D3{0.0, 0.0, 0.0};
}
// Taking the array by reference keeps its length in the type. Widening float to double is exact,
// so no error is added here.
D3 as_d3(const float (&v)[3]) { return {v[0], v[1], v[2]}; }

// The index only labels the failure message: callers pass a vertex, a ring or a sector number.
void expect_near3(const float (&got)[3], const D3& want, double tolerance, const char* what, std::size_t index) {
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], want[c], tolerance) << what << " of vertex " << index << ", component " << c;
}

// The parameters are sectors, stacks, expected vertex count and expected index count.
class UvSphereCounts : public ::testing::TestWithParam<std::tuple<std::uint32_t, std::uint32_t, std::size_t, std::size_t>> {};

// The vertices number (stacks + 1) * (sectors + 1) and the indices 6 * sectors * (stacks - 1),
// because the first and last stack have one triangle per sector, not two. For 8 x 4 that is 5 * 9
// = 45 and 6 * 8 * 3 = 144.
TEST_P(UvSphereCounts, HasOneVertexPerRingAndSectorPlusSeamAndTwoTrianglesPerInnerQuad) {
    const auto [sectors, stacks, vertex_count, index_count] = GetParam();
    const UvSphereMesh mesh = generate_uv_sphere(sectors, stacks);
    EXPECT_EQ(mesh.vertices.size(), vertex_count);
    EXPECT_EQ(mesh.indices.size(), index_count);
    for (std::uint32_t index : mesh.indices) ASSERT_LT(index, mesh.vertices.size());
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, UvSphereCounts,
    ::testing::Values(std::make_tuple(8u, 4u, 45u, 144u),
                      std::make_tuple(0u, 0u, 12u, 18u),    // raised to 3 sectors and 2 stacks
                      std::make_tuple(2u, 1u, 12u, 18u),
                      std::make_tuple(3u, 2u, 12u, 18u),
                      std::make_tuple(64u, 32u, 33u * 65u, 6u * 64u * 31u)));

// The frame is rebuilt in float64 from the same f32 angles (the angle steps are
// f32 by definition, which decides the sign of the pole tangents).
TEST(UvSphere, AgreesWithAFloat64RebuildOfItsFrame) {
    for (const auto& [sectors, stacks] : {std::pair{8u, 4u}, std::pair{0u, 0u}, std::pair{37u, 11u}}) {
        // Applies the same minimum of 3 sectors and 2 stacks as the generator, so {0, 0} is
        // compared as a 3 x 2 sphere.
        const std::uint32_t s = std::max(sectors, 3u), t = std::max(stacks, 2u);
        const UvSphereMesh mesh = generate_uv_sphere(sectors, stacks);
        ASSERT_EQ(mesh.vertices.size(), std::size_t{t + 1} * (s + 1));
        const float sector_step = 6.2831855f / static_cast<float>(s);
        const float stack_step = 3.1415927f / static_cast<float>(t);
        for (std::uint32_t i = 0; i <= t; ++i) {
            // Runs from the top pole down to the bottom one. The angle is rounded to float before
            // it is widened; in pure double its cosine at the top would be positive and the pole's
            // tangent would point the other way.
            const double theta = static_cast<float>(1.5707964f - static_cast<float>(i) * stack_step);
            for (std::uint32_t j = 0; j <= s; ++j) {
                const double phi = static_cast<float>(static_cast<float>(j) * sector_step);
                // Rings lie one after another, each s + 1 vertices long because the seam vertex is
                // repeated.
                const std::size_t k = std::size_t{i} * (s + 1) + j;
                const TbnVertex& v = mesh.vertices[k];
                const D3 p{std::cos(phi) * std::cos(theta), std::sin(theta), std::sin(phi) * std::cos(theta)};
                // The derivative of the position by phi. Near a pole it is tiny but not zero, so
                // unit() stretches it to full length and keeps the sign of cos(theta).
                const D3 tangent = unit({-std::sin(phi) * std::cos(theta), 0.0, std::cos(phi) * std::cos(theta)});
                // The order of the factors sets the handedness; swapping them would negate every
                // bitangent.
                const D3 bitangent = unit(cross(p, tangent));
                expect_near3(v.position, p, 2e-7, "position", k);
                expect_near3(v.normal, p, 2e-7, "normal", k);
                expect_near3(v.tangent, tangent, 2e-7, "tangent", k);
                expect_near3(v.bitangent, bitangent, 2e-7, "bitangent", k);
                EXPECT_NEAR(v.uv[0], static_cast<double>(j) / s, 1e-7) << k;
                EXPECT_NEAR(v.uv[1], static_cast<double>(i) / t, 1e-7) << k;
            }
        }
    }
}

TEST(UvSphere, EveryRingClosesOnItsFirstVertexAtTheTextureSeam) {
    const std::uint32_t s = 8, t = 4;
    const UvSphereMesh mesh = generate_uv_sphere(s, t);
    for (std::uint32_t i = 0; i <= t; ++i) {
        // With s = 8, ring 1 starts at vertex 9 and ends at 17.
        const TbnVertex& first = mesh.vertices[std::size_t{i} * (s + 1)];
        const TbnVertex& last = mesh.vertices[std::size_t{i} * (s + 1) + s];
        // The last angle is a rounded two pi, so positions agree only within a tolerance, while
        // the texture coordinates 0/8 and 8/8 are exact.
        expect_near3(last.position, as_d3(first.position), 2e-7, "seam position", i);
        expect_near3(last.normal, as_d3(first.normal), 2e-7, "seam normal", i);
        EXPECT_EQ(first.uv[0], 0.0f);
        EXPECT_EQ(last.uv[0], 1.0f);
    }
}

TEST(UvSphere, RingZeroIsTheTopPoleWithTangentsOppositeTheNextRing) {
    const std::uint32_t s = 8, t = 4;
    const UvSphereMesh mesh = generate_uv_sphere(s, t);
    for (std::uint32_t j = 0; j <= s; ++j) {
        const TbnVertex& pole = mesh.vertices[j];
        const TbnVertex& below = mesh.vertices[s + 1 + j];
        EXPECT_EQ(pole.uv[1], 0.0f);
        expect_near3(pole.position, D3{0.0, 1.0, 0.0}, 1e-7, "pole position", j);
        // cos(1.5707964f) is about -4.4e-8: the pole's tangent flips.
        const double along = dot(as_d3(pole.tangent), as_d3(below.tangent));
        // Both tangents have unit length, so a dot product of -1 means exactly opposite
        // directions.
        EXPECT_NEAR(along, -1.0, 1e-6) << "sector " << j;
    }
}

TEST(UvSphere, EveryTriangleFacesOutwardAndHasArea) {
    for (const auto& [sectors, stacks] : {std::pair{8u, 4u}, std::pair{3u, 2u}, std::pair{24u, 13u}}) {
        const UvSphereMesh mesh = generate_uv_sphere(sectors, stacks);
        for (std::size_t k = 0; k < mesh.indices.size(); k += 3) {
            const D3 a = as_d3(mesh.vertices[mesh.indices[k]].position);
            const D3 b = as_d3(mesh.vertices[mesh.indices[k + 1]].position);
            const D3 c = as_d3(mesh.vertices[mesh.indices[k + 2]].position);
            const D3 face = cross(sub(b, a), sub(c, a));
            // The sphere is centred on the origin, so the triangle's centroid also serves as its
            // outward direction.
            const D3 centre{(a[0] + b[0] + c[0]) / 3, (a[1] + b[1] + c[1]) / 3, (a[2] + b[2] + c[2]) / 3};
            // A reversed triangle gives a negative product and one without area gives about zero;
            // the bound of 1e-6 rejects both.
            EXPECT_GT(dot(face, centre), 1e-6) << sectors << "x" << stacks << " triangle " << k / 3;
        }
    }
}

}  // namespace
}  // namespace qv::render::offscreen::sphere
