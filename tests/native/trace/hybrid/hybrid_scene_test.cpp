// The hybrid scene's buffers on the process device: sizes for meshes with
// empty index and BVH lists, one upload however often it is prepared, SDF
// placeholders remade on each call, and the bind entries with and without
// a mesh.
#include "trace/hybrid/hybrid_scene.hpp"

#include <gtest/gtest.h>

#include "foundation/memory/registry.hpp"
#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "mesh/sdf/sdf_primitive.hpp"

namespace qv::trace::hybrid {
namespace {

foundation::memory::MemoryMetrics scene_metrics() { return foundation::memory::ResourceRegistry::global().get_metrics(); }

HybridMesh triangle_mesh(bool with_indices, bool with_bvh) {
    HybridMesh mesh;
    mesh.vertices = {{{0, 0, 0}, 0}, {{1, 0, 0}, 0}, {{0, 1, 0}, 0}};
    if (with_indices) mesh.indices = {0, 1, 2};
    if (with_bvh) mesh.bvh_nodes.resize(2);
    return mesh;
}

class HybridSceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto context = gpu::context::try_ctx();
        ASSERT_TRUE(context.ok()) << context.error().display();
    }
};

TEST_F(HybridSceneTest, EmptyIndexAndBvhListsStillGetBindableBuffers) {
    struct Case {
        bool indices, bvh;
        std::uint64_t index_bytes, bvh_bytes;
    };
    for (const Case& c : {Case{false, false, 4, 40}, Case{true, true, 12, 96}}) {
        HybridScene scene;
        scene.mesh = triangle_mesh(c.indices, c.bvh);
        ASSERT_TRUE(scene.prepare_gpu_resources().ok());
        ASSERT_TRUE(scene.mesh_buffers.has_value());
        EXPECT_EQ(gpu::buffer_size(scene.mesh_buffers->vertex_buffer.buffer()), 48u);
        EXPECT_EQ(gpu::buffer_size(scene.mesh_buffers->index_buffer.buffer()), c.index_bytes);
        EXPECT_EQ(gpu::buffer_size(scene.mesh_buffers->bvh_buffer.buffer()), c.bvh_bytes);
        EXPECT_EQ(scene.mesh_buffers->vertex_count, 3u);
        EXPECT_EQ(scene.mesh_buffers->index_count, c.indices ? 3u : 0u);
        EXPECT_EQ(scene.mesh_buffers->bvh_node_count, c.bvh ? 2u : 0u);
        EXPECT_FALSE(scene.sdf_buffers.has_value());
    }
}

TEST_F(HybridSceneTest, TheMeshIsUploadedOnceAndTheSdfPlaceholdersEveryTime) {
    HybridScene scene;
    scene.mesh = triangle_mesh(true, true);
    ASSERT_TRUE(scene.prepare_gpu_resources().ok());
    const WGPUBuffer vertices = scene.mesh_buffers->vertex_buffer.buffer().get();
    const foundation::memory::MemoryMetrics before = scene_metrics();
    ASSERT_TRUE(scene.prepare_gpu_resources().ok());
    EXPECT_EQ(scene.mesh_buffers->vertex_buffer.buffer().get(), vertices);
    EXPECT_EQ(scene_metrics().buffer_count, before.buffer_count);
    EXPECT_EQ(scene_metrics().buffer_bytes, before.buffer_bytes);

    scene.sdf = mesh::sdf::SdfScene::single_primitive(mesh::sdf::SdfPrimitive::sphere({0, 0, 0}, 1.0f, 0));
    ASSERT_TRUE(scene.prepare_gpu_resources().ok());
    ASSERT_TRUE(scene.sdf_buffers.has_value());
    EXPECT_EQ(gpu::buffer_size(scene.sdf_buffers->primitives.buffer()), 4u);
    EXPECT_EQ(scene.sdf_buffers->primitive_count, 1u);
    EXPECT_EQ(scene.sdf_buffers->node_count, 1u);
    const WGPUBuffer first_nodes = scene.sdf_buffers->nodes.buffer().get();
    ASSERT_TRUE(scene.prepare_gpu_resources().ok());
    EXPECT_NE(scene.sdf_buffers->nodes.buffer().get(), first_nodes);
    EXPECT_EQ(scene_metrics().buffer_count, before.buffer_count + 2);
}

TEST_F(HybridSceneTest, BindEntriesAreTheMeshBuffersOrTheSharedPlaceholder) {
    HybridScene without_mesh;
    without_mesh.mesh = HybridMesh{};  // no vertices: nothing uploaded
    ASSERT_TRUE(without_mesh.prepare_gpu_resources().ok());
    EXPECT_FALSE(without_mesh.mesh_buffers.has_value());
    auto placeholder_entries = without_mesh.get_mesh_bind_entries();
    ASSERT_TRUE(placeholder_entries.ok());
    auto placeholder = placeholder_storage_buffer();
    ASSERT_TRUE(placeholder.ok());
    EXPECT_EQ(gpu::buffer_size((*placeholder)->buffer()), 64u);
    ASSERT_EQ(placeholder_entries->size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*placeholder_entries)[i].binding, i);
        EXPECT_EQ((*placeholder_entries)[i].buffer, (*placeholder)->buffer().get());
        EXPECT_EQ((*placeholder_entries)[i].offset, 0u);
    }

    HybridScene with_mesh;
    with_mesh.mesh = triangle_mesh(true, false);
    ASSERT_TRUE(with_mesh.prepare_gpu_resources().ok());
    auto entries = with_mesh.get_mesh_bind_entries();
    ASSERT_TRUE(entries.ok());
    EXPECT_EQ((*entries)[0].buffer, with_mesh.mesh_buffers->vertex_buffer.buffer().get());
    EXPECT_EQ((*entries)[1].buffer, with_mesh.mesh_buffers->index_buffer.buffer().get());
    EXPECT_EQ((*entries)[2].buffer, with_mesh.mesh_buffers->bvh_buffer.buffer().get());
}

}  // namespace
}  // namespace qv::trace::hybrid
