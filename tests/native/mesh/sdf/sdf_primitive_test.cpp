/*
 * Pins down the SdfPrimitive record and the distance computed from it. The factories are checked
 * slot by slot and once as raw words, since a shader reads the same bytes. The parameterised suite
 * then passes factory-built primitives to primitive_distance, and the last tests cover a plane
 * without a direction and a kind outside the known ones.
 */
#include "mesh/sdf/sdf_primitive.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace qv::mesh::sdf {
namespace {

// The record as the GPU reads it: 2 + 2 reserved words, then 16 floats.
std::vector<float> params(const SdfPrimitive& p) { return std::vector<float>(p.params, p.params + 16); }

// Pads the given values with zeros to the full 16 slots. At most 16 values may be passed, because
// std::copy does not grow the vector.
std::vector<float> slots(std::initializer_list<float> leading) {
    std::vector<float> out(16, 0.0f);
    std::copy(leading.begin(), leading.end(), out.begin());
    return out;
}

TEST(SdfPrimitiveRecord, EachKindFillsItsOwnSlotsAndZerosTheRest) {
    struct Case {
        SdfPrimitive primitive;
        std::uint32_t kind;
        std::vector<float> params;
    };
    // The plane's normal (0, 0, 2) is stored at unit length while its offset 1 stays unscaled. The
    // box leaves slot 3 at zero so that its second vector starts at slot 4, where the capsule's
    // second point also starts.
    const Case cases[] = {
        {SdfPrimitive::sphere({1, 2, 3}, 4, 9), 0, slots({1, 2, 3, 4})},
        {SdfPrimitive::box({1, 2, 3}, {4, 5, 6}, 9), 1, slots({1, 2, 3, 0, 4, 5, 6})},
        {SdfPrimitive::cylinder({1, 2, 3}, 4, 5, 9), 2, slots({1, 2, 3, 4, 5})},
        {SdfPrimitive::plane({0, 0, 2}, 1, 9), 3, slots({0, 0, 1, 1})},
        {SdfPrimitive::torus({1, 2, 3}, 4, 5, 9), 4, slots({1, 2, 3, 4, 5})},
        {SdfPrimitive::capsule({1, 2, 3}, {4, 5, 6}, 7, 9), 5, slots({1, 2, 3, 7, 4, 5, 6})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.primitive.primitive_type, c.kind);
        EXPECT_EQ(c.primitive.material_id, 9u);
        EXPECT_EQ(c.primitive._pad[0] | c.primitive._pad[1], 0u);
        EXPECT_EQ(params(c.primitive), c.params) << c.kind;
    }
    // 20 words are the whole 80-byte record. memcpy exposes the float bits without breaking the
    // aliasing rules.
    std::uint32_t words[20];
    const SdfPrimitive sphere = SdfPrimitive::sphere({1, 0, 0}, 2, 7);
    std::memcpy(words, &sphere, sizeof words);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 7u);
    EXPECT_EQ(words[4], 0x3f800000u);  // center.x = 1.0 at byte 16
    EXPECT_EQ(words[7], 0x40000000u);  // radius = 2.0 at byte 28
}

struct DistanceCase {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    SdfPrimitive primitive;
    Vec3 point;
    float distance;
};

class PrimitiveDistance : public ::testing::TestWithParam<DistanceCase> {};

TEST_P(PrimitiveDistance, IsTheSignedDistanceToTheSurface) {
    const DistanceCase& c = GetParam();
    // Negative inside, zero on the surface, positive outside. Example: cylinder_above_rim has
    // radius 1 and half height 1, so the point (4, 5, 0) is 3 past the side and 4 past the cap,
    // which gives sqrt(9 + 16) = 5.
    EXPECT_FLOAT_EQ(primitive_distance(c.primitive, c.point), c.distance);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PrimitiveDistance,
    ::testing::Values(
        DistanceCase{"sphere_outside", SdfPrimitive::sphere({0, 0, 0}, 1, 0), {2, 0, 0}, 1.0f},
        DistanceCase{"sphere_centre", SdfPrimitive::sphere({0, 0, 0}, 1, 0), {0, 0, 0}, -1.0f},
        DistanceCase{"box_corner", SdfPrimitive::box({0, 0, 0}, {1, 1, 1}, 0), {2, 2, 1}, std::sqrt(2.0f)},
        DistanceCase{"box_inside", SdfPrimitive::box({0, 0, 0}, {1, 2, 3}, 0), {0.5f, 0, 0}, -0.5f},
        // Inside a cylinder the larger of the two negative terms decides.
        DistanceCase{"cylinder_inside", SdfPrimitive::cylinder({0, 0, 0}, 1, 2, 0), {0.5f, 0.2f, 0}, -0.5f},
        DistanceCase{"cylinder_above_rim", SdfPrimitive::cylinder({0, 0, 0}, 1, 2, 0), {4, 5, 0}, 5.0f},
        DistanceCase{"plane_on", SdfPrimitive::plane({0, 2, 0}, 1, 0), {0, -1, 0}, 0.0f},
        DistanceCase{"plane_above", SdfPrimitive::plane({0, 2, 0}, 1, 0), {7, 2, 3}, 3.0f},
        DistanceCase{"torus_tube_centre", SdfPrimitive::torus({0, 0, 0}, 2, 0.5f, 0), {0, 0, 2}, -0.5f},
        DistanceCase{"torus_hole", SdfPrimitive::torus({0, 1, 0}, 2, 0.5f, 0), {0, 1, 0}, 1.5f},
        DistanceCase{"capsule_side", SdfPrimitive::capsule({0, 0, 0}, {0, 2, 0}, 0.5f, 0), {1, 1, 0}, 0.5f},
        DistanceCase{"capsule_beyond_end", SdfPrimitive::capsule({0, 0, 0}, {0, 2, 0}, 0.5f, 0), {0, 5, 0}, 2.5f},
        // Coinciding points: the sphere around them, not 0 / 0.
        DistanceCase{"capsule_of_one_point", SdfPrimitive::capsule({1, 0, 0}, {1, 0, 0}, 0.5f, 0), {1, 3, 0}, 2.5f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SdfPrimitiveRecord, AZeroNormalPlaneIsStoredAsComputedAndEvaluatesToNaN) {
    const SdfPrimitive plane = SdfPrimitive::plane({0, 0, 0}, 1, 0);
    EXPECT_FALSE(std::isfinite(plane.params[0]));
    // NaN times 0 is still NaN, so even a point at the origin cannot hide the undefined normal.
    EXPECT_TRUE(std::isnan(primitive_distance(plane, {0, 0, 0})));
}

TEST(SdfPrimitiveRecord, AnUnknownKindIsEmptySpace) {
    SdfPrimitive p = SdfPrimitive::sphere({0, 0, 0}, 1, 0);
    // One past the capsule's 5, the highest kind the factories write. An infinite distance loses
    // every minimum against a finite one.
    p.primitive_type = 6;
    EXPECT_EQ(primitive_distance(p, {0, 0, 0}), INFINITY);
}

}  // namespace
}  // namespace qv::mesh::sdf
