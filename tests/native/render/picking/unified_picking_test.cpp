// Ray casts across registered layers: nearest hit per layer, feature ids,
// distance limits, ordering and layer replacement.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mesh/bvh/bounds.hpp"
#include "mesh/bvh/build.hpp"
#include "render/picking/unified.hpp"

namespace qv::render::picking {
namespace {

using mesh::bvh::BvhNode;
using mesh::bvh::Triangle;

// A square facing +z at depth z, centred on (x, y), as two triangles.
std::vector<Triangle> square_at(float z, float x = 0.0f, float y = 0.0f, float half = 1.0f) {
    // Both triangles share the diagonal from the low corner to the high one. With x and y at 0 the
    // default ray at (0.1, 0.2) lies above that diagonal, so it strikes the second triangle only,
    // clear of the shared edge. The winding gives a +z normal, so rays along +z arrive from behind
    // and the hits below depend on back faces counting.
    return {Triangle{{x - half, y - half, z}, {x + half, y - half, z}, {x + half, y + half, z}},
            Triangle{{x - half, y - half, z}, {x + half, y + half, z}, {x - half, y + half, z}}};
}

// A layer over `triangles` with one BVH leaf per triangle (or one leaf for
// all of them), in the order the viewer builds it: triangles in leaf order.
LayerBvhData layer_of(std::uint32_t id, std::string name, std::vector<Triangle> triangles,
                      std::vector<std::uint32_t> feature_ids, std::uint32_t max_leaf_size = 1) {
    mesh::bvh::BuildOptions options;
    options.max_leaf_size = max_leaf_size;
    // The build leaves `triangles` as it was and describes leaf order through `indices`, so the
    // caller's feature ids still line up with the input here.
    auto bvh = mesh::bvh::build_bvh(triangles, options);
    EXPECT_TRUE(bvh.ok());
    LayerBvhData layer;
    layer.name = std::move(name);
    layer.layer_id = id;
    layer.nodes = bvh->nodes;
    // Leaf ranges address the reordered list, so triangles and feature ids go through the same
    // permutation. Reordering only one of them would attach ids to the wrong triangles.
    for (std::uint32_t index : bvh->indices) {
        layer.triangles.push_back(triangles[index]);
        layer.feature_ids.push_back(feature_ids[index]);
    }
    return layer;
}

// A ray from z = 0 along +z at (x, y).
std::vector<RichPickResult> cast_down_z(const UnifiedPickingSystem& system, float x = 0.1f, float y = 0.2f) {
    // Starting at z = 0 with a unit direction makes the hit distance equal to the z of the square
    // that is struck.
    return system.ray_cast({x, y, 0.0f}, {0.0f, 0.0f, 1.0f});
}

TEST(UnifiedPicking, StartsEmptyWithThePrimarySelection) {
    const UnifiedPickingSystem system;
    EXPECT_TRUE(cast_down_z(system).empty());
    EXPECT_EQ(system.layer_count(), 0u);
    // DistanceLimits places its squares at 9999 and 10001, either side of this default, so the two
    // must change together.
    EXPECT_EQ(system.config().max_distance, 10000.0f);
    EXPECT_EQ(system.config().stack_capacity, 32u);
    EXPECT_FALSE(system.config().layer_ray_cast);
    EXPECT_EQ(system.selection().active_set, "primary");
    ASSERT_EQ(system.selection().sets.size(), 1u);
    const SelectionSet& primary = system.selection().sets.at("primary");
    EXPECT_TRUE(primary.selected_ids.empty());
    EXPECT_EQ(primary.style.color, (std::array<float, 4>{1.0f, 0.8f, 0.0f, 0.5f}));
    EXPECT_FALSE(primary.style.outline);
    EXPECT_EQ(primary.style.outline_width, 2.0f);
    EXPECT_FALSE(primary.style.glow);
    EXPECT_EQ(primary.style.glow_intensity, 0.5f);
    EXPECT_TRUE(primary.visible);
}

TEST(UnifiedPicking, ReportsTheHitWithItsAttributes) {
    UnifiedPickingSystem system;
    system.register_layer_bvh(layer_of(7, "roads", square_at(4.0f), {11, 11}));
    // Attributes are keyed by layer id and then feature id, here 7 and 11. Both triangles carry
    // 11, so the key matches whichever one is struck.
    system.attributes()[{7, 11}] = {{"name", "Main Street"}};
    const auto results = cast_down_z(system);
    ASSERT_EQ(results.size(), 1u);
    const RichPickResult& hit = results[0];
    EXPECT_EQ(hit.feature_id, 11u);
    EXPECT_EQ(hit.layer_name, "roads");
    EXPECT_FLOAT_EQ(hit.hit_distance, 4.0f);
    // The position is in doubles but the ray was given in floats. The expected value keeps the f
    // suffix because 0.1 as a double differs from 0.1f by far more than this comparison tolerates.
    EXPECT_DOUBLE_EQ(hit.world_pos[0], 0.1f);
    EXPECT_DOUBLE_EQ(hit.world_pos[1], 0.2f);
    EXPECT_DOUBLE_EQ(hit.world_pos[2], 4.0f);
    EXPECT_EQ(hit.attributes, (FeatureAttributes{{"name", "Main Street"}}));
    EXPECT_FALSE(hit.terrain_info.has_value());
}

TEST(UnifiedPicking, NearestHitWithoutAFeatureHidesTheLayer) {
    // The nearer square names no feature; the farther one does.
    auto triangles = square_at(2.0f);
    for (const Triangle& t : square_at(5.0f)) triangles.push_back(t);
    UnifiedPickingSystem system;
    // Feature id 0 stands for no feature. The square at z = 2 wins the depth test and then yields
    // no result; the walk must not fall through to feature 9 at z = 5.
    system.register_layer_bvh(layer_of(1, "mixed", triangles, {0, 0, 9, 9}));
    EXPECT_TRUE(cast_down_z(system).empty());

    // With the order reversed the named square is nearest.
    system.register_layer_bvh(layer_of(1, "mixed", triangles, {9, 9, 0, 0}));
    const auto results = cast_down_z(system);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].feature_id, 9u);
}

TEST(UnifiedPicking, OverlappingTrianglesReportTheNearerOne) {
    // The far square goes in first, so a walk that kept the first hit it found would answer 60
    // instead of 30.
    auto triangles = square_at(6.0f);
    for (const Triangle& t : square_at(3.0f)) triangles.push_back(t);
    UnifiedPickingSystem system;
    // One leaf holding all four, so the walk tests the far one first.
    system.register_layer_bvh(layer_of(2, "stack", triangles, {60, 60, 30, 30}, 8));
    const auto results = cast_down_z(system);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].feature_id, 30u);
    EXPECT_FLOAT_EQ(results[0].hit_distance, 3.0f);
}

TEST(UnifiedPicking, DistanceLimits) {
    struct Case {
        const char* name;
        float origin_z;
        float square_z;
        bool reported;
    };
    // The distance along the ray is square_z minus origin_z: 9999, 10001, 0 and -1 in turn. A
    // distance of exactly 0 is not reported here, whereas nearest_mesh_hit does accept it.
    const Case cases[] = {
        {"well inside the range", 0.0f, 9999.0f, true},
        {"beyond the maximum distance", 0.0f, 10001.0f, false},
        {"the origin on the triangle", 5.0f, 5.0f, false},
        {"behind the origin", 5.0f, 4.0f, false},
    };
    for (const Case& c : cases) {
        UnifiedPickingSystem system;
        system.register_layer_bvh(layer_of(1, "far", square_at(c.square_z, 0.0f, 0.0f, 5.0f), {4, 4}));
        const auto results = system.ray_cast({0.1f, 0.2f, c.origin_z}, {0.0f, 0.0f, 1.0f});
        EXPECT_EQ(results.size(), c.reported ? 1u : 0u) << c.name;
    }
}

TEST(UnifiedPicking, LayersComeBackNearestFirst) {
    UnifiedPickingSystem system;
    // Registered far first, and under the lower id, so order is by distance.
    system.register_layer_bvh(layer_of(1, "far", square_at(7.5f), {5, 5}));
    system.register_layer_bvh(layer_of(2, "near", square_at(3.0f), {6, 6}));
    // This square spans x 49 to 51, so the ray at x = 0.1 passes it by. It has the smallest z of
    // the three, which shows that a missed layer adds no entry at all.
    system.register_layer_bvh(layer_of(3, "missed", square_at(1.0f, 50.0f), {8, 8}));
    const auto results = cast_down_z(system);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].layer_name, "near");
    EXPECT_FLOAT_EQ(results[0].hit_distance, 3.0f);
    EXPECT_EQ(results[1].layer_name, "far");
    EXPECT_FLOAT_EQ(results[1].hit_distance, 7.5f);
}

TEST(UnifiedPicking, EqualDistancesKeepLayerOrder) {
    UnifiedPickingSystem system;
    // Layer 9 is registered before layer 3, yet 3 is expected first: ties at distance 4 fall back
    // to ascending layer id, not registration order. Both layers use feature id 1, since feature
    // ids only need to be distinct within a layer.
    system.register_layer_bvh(layer_of(9, "nine", square_at(4.0f), {1, 1}));
    system.register_layer_bvh(layer_of(3, "three", square_at(4.0f), {1, 1}));
    const auto results = cast_down_z(system);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].layer_name, "three");
    EXPECT_EQ(results[1].layer_name, "nine");
}

TEST(UnifiedPicking, RegistrationReplacesAndRemoves) {
    UnifiedPickingSystem system;
    system.register_layer_bvh(layer_of(4, "first", square_at(2.0f), {1, 1}));
    // The same layer id replaces the earlier data, name and feature ids included, so the count
    // stays at 1 and one hit comes back.
    system.register_layer_bvh(layer_of(4, "second", square_at(2.0f), {2, 2}));
    EXPECT_EQ(system.layer_count(), 1u);
    auto results = cast_down_z(system);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].layer_name, "second");

    // Removing an id that was never registered leaves the other layers alone.
    system.remove_layer_bvh(99);
    EXPECT_EQ(system.layer_count(), 1u);
    system.remove_layer_bvh(4);
    EXPECT_EQ(system.layer_count(), 0u);
    EXPECT_TRUE(cast_down_z(system).empty());
}

// The direction is zero in y and z, so on those axes the box test can only ask whether the origin
// lies between the bounds. The wall's own box is also flat, with x running from 3 to 3, and must
// still be entered.
TEST(UnifiedPicking, AxisParallelRaysUseTheOriginsSlab) {
    // A wall in the plane x = 3 facing -x; the ray runs along +x only.
    const Triangle a{{3.0f, -1.0f, -1.0f}, {3.0f, 1.0f, -1.0f}, {3.0f, 1.0f, 1.0f}};
    const Triangle b{{3.0f, -1.0f, -1.0f}, {3.0f, 1.0f, 1.0f}, {3.0f, -1.0f, 1.0f}};
    UnifiedPickingSystem system;
    system.register_layer_bvh(layer_of(1, "wall", {a, b}, {3, 3}));
    // In the wall's plane y = 0.5 is greater than z = -0.2, which puts the hit inside triangle a,
    // away from the diagonal shared with b.
    const auto inside = system.ray_cast({0.0f, 0.5f, -0.2f}, {1.0f, 0.0f, 0.0f});
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_FLOAT_EQ(inside[0].hit_distance, 3.0f);
    // The wall spans y -1 to 1, so an origin at y = 1.5 misses it at any distance.
    EXPECT_TRUE(system.ray_cast({0.0f, 1.5f, 0.0f}, {1.0f, 0.0f, 0.0f}).empty());
}

TEST(UnifiedPicking, SingleLeafLayersAndBrokenRecordsAreSafe) {
    const auto triangles = square_at(2.0f);
    LayerBvhData layer;
    layer.name = "single";
    layer.layer_id = 1;
    // The node is filled in by hand, without layer_of, to fix exactly what the walk reads. In a
    // leaf the two shared fields are the first triangle and the count; in an interior node they
    // are the left and right child indices.
    BvhNode leaf;
    leaf.bounds = mesh::bvh::union_of(std::vector<mesh::bvh::BvhBounds>{mesh::bvh::bounds_of(triangles[0]), mesh::bvh::bounds_of(triangles[1])},
                                  std::vector<std::uint32_t>{0, 1});
    leaf.kind = BvhNode::kLeaf;
    leaf.first_or_left = 0;
    leaf.count_or_right = 2;
    layer.nodes = {leaf};
    layer.triangles = triangles;
    layer.feature_ids = {5, 5};
    UnifiedPickingSystem system;
    system.register_layer_bvh(layer);
    ASSERT_EQ(cast_down_z(system).size(), 1u);

    // A leaf running past the triangle list, an interior node naming
    // missing children, and a layer without triangles: nothing is read
    // outside the lists.
    LayerBvhData broken = layer;
    broken.layer_id = 2;
    // The leaf claims 1000 triangles where the list holds two. Those two must still be tested, as
    // the layer is expected to report its hit.
    broken.nodes[0].count_or_right = 1000;
    BvhNode interior;
    interior.bounds = leaf.bounds;
    interior.kind = BvhNode::kInterior;
    // The layer has two nodes, so 77 names nothing, while the other child is the valid leaf.
    interior.first_or_left = 77;
    interior.count_or_right = 0;  // the leaf itself
    broken.nodes.push_back(interior);
    // Its node claims two triangles, but the triangle and feature id lists are both empty.
    LayerBvhData empty;
    empty.layer_id = 3;
    empty.nodes = {leaf};
    system.register_layer_bvh(broken);
    system.register_layer_bvh(empty);
    const auto results = cast_down_z(system);
    // Layers 1 and 2 each report feature 5 at distance 2; layer 3 adds nothing.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].feature_id, 5u);
    EXPECT_EQ(results[1].feature_id, 5u);
}

}  // namespace
}  // namespace qv::render::picking
