// Instanced batches as the scene keeps them: vertex and placement records,
// defaults, and placement updates that change the instance count.
#include "scene/raster/gpu/instanced_meshes.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "gpu/context/gpu_context.hpp"
#include "scene/raster/gpu/scene.hpp"

namespace qv::scene {
namespace {

// Mesh input is turned into flat vertex and instance records, which a family owned by the scene
// then keeps as batches. Adding a batch returns its index, and that index is what later placement
// updates use. The record builders are tested without a device, while the batch test needs one.
// Refused input must leave the number of batches unchanged.
TEST(InstancedRecordsTest, RowMajorPlacementsAreStoredColumnByColumn) {
    // The translation 5, 6, 7 sits at elements 3, 7 and 11 in row order and has to land at 12, 13
    // and 14 in column order. Without the transpose it would end up in the bottom row of the
    // matrix.
    const std::array<float, 16> row = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1};
    const auto records = instance_records(std::span(&row, 1));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], (std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}));
}

TEST(InstancedRecordsTest, VerticesTakeTheGivenNormalsOrFaceZ) {
    const std::array<std::array<float, 3>, 2> positions = {{{1, 2, 3}, {4, 5, 6}}};
    const std::array<std::array<float, 3>, 2> normals = {{{0, 1, 0}, {1, 0, 0}}};
    const auto with = instanced_vertices(positions, normals);
    EXPECT_EQ(with[1].position, (std::array<float, 3>{4, 5, 6}));
    EXPECT_EQ(with[1].normal, (std::array<float, 3>{1, 0, 0}));
    // An empty span of normals means none were given, and each vertex then gets +Z.
    const auto without = instanced_vertices(positions, {});
    EXPECT_EQ(without[0].normal, (std::array<float, 3>{0, 0, 1}));
}

TEST(InstancedBatchTest, BatchesKeepTheirSettingsAndUpdatesReplaceThePlacements) {
    auto ctx = gpu::context::try_ctx();
    ASSERT_TRUE(ctx.ok()) << ctx.error().display();
    auto made = Scene::create(16, 16, 4, "viridis");
    ASSERT_TRUE(made.ok());
    Scene& scene = **made;
    InstancedMeshesFamily& family = instanced_meshes_of(scene);
    const std::array<std::array<float, 3>, 3> positions = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    const std::array<std::array<std::uint32_t, 3>, 1> triangle = {{{0, 1, 2}}};

    InstancedMeshInput defaults;
    defaults.positions = positions;
    defaults.triangles = triangle;
    ASSERT_EQ(*family.add(scene, defaults), 0u);
    // Used only until the next add; later checks fetch the batch again, since a reference into a
    // growing container could be left dangling.
    const InstancedBatch& first = family.batches()[0];
    EXPECT_EQ(first.color, (std::array<float, 4>{0.85f, 0.85f, 0.9f, 1.0f}));
    EXPECT_EQ(first.light_dir, (std::array<float, 3>{0.3f, 0.7f, 0.2f}));
    EXPECT_EQ(first.light_intensity, 1.2f);
    EXPECT_EQ(first.index_count, 3u);
    // No placements were passed, so the batch exists with zero instances until an update supplies
    // some.
    EXPECT_EQ(first.instance_count, 0u);

    InstancedMeshInput custom = defaults;
    // A colour component of 2 is stored as given, whereas the negative and NaN light intensities
    // are both turned into 0.
    custom.color = {2, 0, 0, 1};
    custom.light_intensity = -3.0f;
    ASSERT_EQ(*family.add(scene, custom), 1u);
    EXPECT_EQ(family.batches()[1].color, (std::array<float, 4>{2, 0, 0, 1}));
    EXPECT_EQ(family.batches()[1].light_intensity, 0.0f);
    custom.light_intensity = NAN;
    ASSERT_EQ(*family.add(scene, custom), 2u);
    EXPECT_EQ(family.batches()[2].light_intensity, 0.0f);

    // The matrices are all zero because only their number matters here.
    const std::array<std::array<float, 16>, 3> three{};
    ASSERT_TRUE(family.update_transforms(scene, 0, three));
    EXPECT_EQ(family.batches()[0].instance_count, 3u);
    // The size is in bytes: a placement is 16 floats of 4 bytes, 64 in all, so three take 192.
    EXPECT_EQ(family.batches()[0].instances.size(), 3u * 64u);
    // Three batches exist, so index 3 is the first one out of range.
    EXPECT_FALSE(family.update_transforms(scene, 3, three));

    // One normal for three positions is a mismatch; the add fails and leaves no partly built batch
    // behind.
    const std::array<std::array<float, 3>, 1> short_normals = {{{0, 0, 1}}};
    InstancedMeshInput mismatched = defaults;
    mismatched.normals = short_normals;
    EXPECT_FALSE(family.add(scene, mismatched));
    EXPECT_EQ(family.batches().size(), 3u);
}

}  // namespace
}  // namespace qv::scene
