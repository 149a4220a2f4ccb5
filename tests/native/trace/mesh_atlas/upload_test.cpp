// The mesh atlas: meshes and their trees packed mesh after mesh, one
// descriptor each, and the tracer's traversal of what was packed.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "mesh/bvh/median_split_build.hpp"
#include "trace/mesh_atlas/upload.hpp"
#include "trace/trace_gpu_test.hpp"
#include "trace/wavefront/kernels.hpp"

namespace qv::trace::mesh_atlas {
namespace {

using ::qv::mesh::TriangleMesh;

// n unit right triangles side by side along x at height z.
TriangleMesh strip(int n, float z = 0.0f) {
    // Triangles share no vertices, so n of them give 3n vertices and 3n indices. Each is 1 wide
    // and starts 2 after the last, which leaves gaps for rays to miss; strip(12) spans x from 0 to
    // 2 * 11 + 1 = 23.
    TriangleMesh mesh;
    for (int i = 0; i < n; ++i) {
        // Read before the three vertices are added, so it is the index of the first of them.
        const auto base = static_cast<std::uint32_t>(mesh.positions.size());
        const float x = 2.0f * static_cast<float>(i);
        mesh.positions.push_back({x, 0.0f, z});
        mesh.positions.push_back({x + 1.0f, 0.0f, z});
        mesh.positions.push_back({x, 1.0f, z});
        mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2});
    }
    return mesh;
}

mesh::bvh::BvhCPU built(const TriangleMesh& mesh) {
    auto bvh = mesh::bvh::build_bvh_cpu(mesh);
    EXPECT_TRUE(bvh.ok()) << bvh.error().display();
    // Returns an empty tree after a failed build, since EXPECT does not stop the test and an error
    // result must not be dereferenced.
    return bvh.ok() ? std::move(*bvh) : mesh::bvh::BvhCPU{};
}

// Flattens the descriptor, padding included, so that one comparison covers all eight words and a
// failure prints them.
std::vector<std::uint32_t> desc_words(const BlasDesc& d) {
    return {d.node_offset, d.node_count, d.tri_offset, d.tri_count, d.vtx_offset, d.vtx_count, d.pad0, d.pad1};
}

TEST(MeshAtlasPacking, OneMeshHasADescriptorOfItsOwnCounts) {
    const TriangleMesh mesh = strip(7);
    const mesh::bvh::BvhCPU bvh = built(mesh);
    const std::vector<AtlasMesh> meshes = {{mesh, bvh}};
    auto atlas = pack_mesh_atlas(meshes);
    ASSERT_TRUE(atlas.ok()) << atlas.error().display();
    ASSERT_EQ(atlas->descs.size(), 1u);
    const auto nodes = static_cast<std::uint32_t>(bvh.nodes.size());
    // The offsets of the first mesh are zero; 7 triangles come with 7 * 3 = 21 vertices.
    EXPECT_EQ(desc_words(atlas->descs[0]), (std::vector<std::uint32_t>{0, nodes, 0, 7, 0, 21, 0, 0}));
    EXPECT_EQ(atlas->vertices.size(), 21u);
    // Vertex 4 is the second corner of triangle 1: x = 2 * 1 + 1 = 3.
    EXPECT_EQ(atlas->vertices[4].position[0], 3.0f);
    EXPECT_EQ(atlas->vertices[4].pad, 0.0f);
    EXPECT_EQ(atlas->indices.size(), 21u);
    EXPECT_EQ(atlas->nodes.size(), bvh.nodes.size());
}

TEST(MeshAtlasPacking, ASecondMeshStartsWhereTheFirstEndsAndKeepsItsLocalIndices) {
    const TriangleMesh first = strip(5), second = strip(2, 1.0f);
    const mesh::bvh::BvhCPU first_bvh = built(first), second_bvh = built(second);
    const std::vector<AtlasMesh> meshes = {{first, first_bvh}, {second, second_bvh}};
    auto atlas = pack_mesh_atlas(meshes);
    ASSERT_TRUE(atlas.ok()) << atlas.error().display();
    ASSERT_EQ(atlas->descs.size(), 2u);
    const auto n1 = static_cast<std::uint32_t>(first_bvh.nodes.size());
    const auto n2 = static_cast<std::uint32_t>(second_bvh.nodes.size());
    // Offsets count elements, not bytes: the first mesh leaves behind n1 nodes, 5 triangles and 15
    // vertices.
    EXPECT_EQ(desc_words(atlas->descs[1]), (std::vector<std::uint32_t>{n1, n2, 5, 2, 15, 6, 0, 0}));
    // The second mesh's indices are its own, not shifted by 15 vertices.
    const std::vector<std::uint32_t> second_indices(atlas->indices.begin() + 15, atlas->indices.end());
    std::vector<std::uint32_t> expected;
    // Triangles are expected in the order of the second tree, not in that of the mesh, because
    // packing reorders them.
    for (std::uint32_t t : second_bvh.indices)
        for (int c = 0; c < 3; ++c) expected.push_back(second.indices[3 * t + c]);
    EXPECT_EQ(second_indices, expected);
    // The second mesh has 6 vertices, so local indices stay below 6. Whoever reads them must add
    // the descriptor's vertex offset of 15.
    EXPECT_LT(*std::max_element(second_indices.begin(), second_indices.end()), 6u);
}

TEST(MeshAtlasPacking, TheIndexArrayFollowsTheTreesTriangleOrder) {
    const TriangleMesh mesh = strip(3);
    mesh::bvh::BvhCPU bvh;  // one leaf over a permuted order
    // Triangle 2 comes first, so its indices 6, 7, 8 must open the packed array. A leaf can then
    // address a run of that array directly, without a second lookup through the tree's order.
    bvh.indices = {2, 0, 1};
    mesh::bvh::CpuBvhNode leaf;
    leaf.aabb_min = {0.0f, 0.0f, 0.0f};
    leaf.aabb_max = {5.0f, 1.0f, 0.0f};
    // In a leaf, left is the first position in the triangle order and right the number of
    // triangles, here positions 0 to 2.
    leaf.left = 0;
    leaf.right = 3;
    leaf.flags = mesh::bvh::CpuBvhNode::kLeafFlag;
    // A non-zero value, so that a copied word would show up in the packed node.
    leaf.pad = 77;
    bvh.nodes = {leaf};
    const std::vector<AtlasMesh> meshes = {{mesh, bvh}};
    auto atlas = pack_mesh_atlas(meshes);
    ASSERT_TRUE(atlas.ok()) << atlas.error().display();
    EXPECT_EQ(atlas->indices, (std::vector<std::uint32_t>{6, 7, 8, 0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(atlas->nodes[0].left, 0u);
    EXPECT_EQ(atlas->nodes[0].right, 3u);
    EXPECT_EQ(atlas->nodes[0].flags, 1u);
    EXPECT_EQ(atlas->nodes[0].pad, 0u);  // the builder's tenth word is not carried
}

TEST(MeshAtlasPacking, TheRootComesFirstWithChildrenRenumbered) {
    const TriangleMesh mesh = strip(12);
    const mesh::bvh::BvhCPU bvh = built(mesh);
    ASSERT_GT(bvh.nodes.size(), 3u);
    // Confirms what the test depends on: if the builder put its root first, packing would have
    // nothing to move or renumber.
    ASSERT_FALSE(bvh.nodes.back().is_leaf());  // the builder puts the root last
    const std::vector<AtlasMesh> meshes = {{mesh, bvh}};
    auto atlas = pack_mesh_atlas(meshes);
    ASSERT_TRUE(atlas.ok()) << atlas.error().display();
    const BvhNode& root = atlas->nodes[0];
    EXPECT_EQ(root.aabb_min[0], 0.0f);
    // The root's box must reach the far edge of the last triangle, 2 * 11 + 1 = 23; a child's box
    // would normally cover less.
    EXPECT_EQ(root.aabb_max[0], 23.0f);
    // Every triangle is reached from node 0 exactly once.
    std::vector<int> reached(12, 0);
    // Walks the packed nodes from 0 with an explicit stack, taking child numbers as indices into
    // the atlas. That works directly here because the single mesh has node offset 0.
    std::vector<std::uint32_t> stack = {0};
    while (!stack.empty()) {
        const BvhNode node = atlas->nodes[stack.back()];
        stack.pop_back();
        if (node.flags & 1u) {
            // Leaf ranges are positions in the tree's order, so bvh.indices turns each into a
            // triangle number before it is counted.
            for (std::uint32_t k = node.left; k < node.left + node.right; ++k) ++reached[bvh.indices[k]];
        } else {
            // Stops before a wrongly renumbered child is used to index the nodes.
            ASSERT_LT(node.left, atlas->nodes.size());
            ASSERT_LT(node.right, atlas->nodes.size());
            stack.push_back(node.left);
            stack.push_back(node.right);
        }
    }
    // Exact ones catch both faults: a 0 is a lost triangle, a 2 one that two leaves claim.
    EXPECT_EQ(reached, std::vector<int>(12, 1));
}

TEST(MeshAtlasPacking, ATriangleOrderTheMeshCannotHoldIsRefused) {
    const TriangleMesh mesh = strip(2);
    // Both cases start from a properly built tree and replace just the triangle order, so nothing
    // else can cause the refusal.
    mesh::bvh::BvhCPU outside = built(mesh);
    // The right length of 2, but entry 5 names a triangle that a two-triangle mesh lacks. The next
    // case has a valid entry but too few of them.
    outside.indices = {0, 5};
    mesh::bvh::BvhCPU short_order = built(mesh);
    short_order.indices = {1};
    const struct {
        const mesh::bvh::BvhCPU* bvh;
        const char* message;
    } cases[] = {
        {&outside, "mesh atlas: mesh 0 triangle order names triangle 5 of 2"},
        {&short_order, "mesh atlas: mesh 0 triangle order holds 1 entries for 2 triangles"},
    };
    for (const auto& c : cases) {
        const std::vector<AtlasMesh> meshes = {{mesh, *c.bvh}};
        auto atlas = pack_mesh_atlas(meshes);
        ASSERT_FALSE(atlas.ok());
        EXPECT_EQ(atlas.error().message(), c.message);
    }
}

class MeshAtlasGpuTest : public testing::TraceGpuTest {
protected:
    // The hit record of each ray of the probe entry below, traced through
    // the atlas's four buffers.
    std::vector<std::array<float, 4>> probe_hits(const MeshAtlas& atlas, const std::vector<std::array<float, 4>>& rays);
};

TEST_P(MeshAtlasGpuTest, TheFourBuffersAreLabelledAndSizedPerElement) {
    const TriangleMesh first = strip(6), second = strip(3, 2.0f);
    const mesh::bvh::BvhCPU first_bvh = built(first), second_bvh = built(second);
    const std::vector<AtlasMesh> meshes = {{first, first_bvh}, {second, second_bvh}};
    auto atlas = upload::build_mesh_atlas(device(), meshes);
    ASSERT_TRUE(atlas.ok()) << atlas.error().display();
    EXPECT_EQ(atlas->mesh_count, 2u);
    const std::uint64_t nodes = first_bvh.nodes.size() + second_bvh.nodes.size();
    const struct {
        const gpu::resources::TrackedBuffer* buffer;
        const char* label;
        std::uint64_t size;
    } expected[] = {
        {&atlas->vertices, "atlas-vertex-buffer", 27 * 16},
        {&atlas->indices, "atlas-index-buffer", 9 * 12},
        {&atlas->nodes, "atlas-bvh-buffer", nodes * 48},
        {&atlas->descs, "atlas-blas-descs", 2 * 32},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(testing::ledger_label(*e.buffer), e.label);
        EXPECT_EQ(e.buffer->size(), e.size) << e.label;
        // Compared for equality, so an additional usage flag fails as well as a missing one.
        EXPECT_EQ(e.buffer->usage(), WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst) << e.label;
    }
}

// Closest hits through the tracer's traversal, of the whole atlas (x < 0)
// or of one descriptor: rays straight down onto a strip of triangles.
constexpr const char* kTraversalEntry = R"(
@group(2) @binding(0) var<storage, read> probe_rays: array<vec4<f32>>;
@group(2) @binding(1) var<storage, read_write> probe_hits: array<vec4<f32>>;

@compute @workgroup_size(1)
fn probe(@builtin(global_invocation_id) gid: vec3<u32>) {
    let r = probe_rays[gid.x];
    var h: MeshHit;
    if (r.w < 0.0) {
        h = bvh_intersect_mesh(r.xyz, vec3<f32>(0.0, 0.0, -1.0), 1e-4, T_FAR);
    } else {
        h = bvh_intersect_mesh_desc(u32(r.w), r.xyz, vec3<f32>(0.0, 0.0, -1.0), 1e-4, T_FAR);
    }
    probe_hits[gid.x] = vec4<f32>(select(-1.0, h.t, h.hit), h.n);
}
)";

// Returns one record per ray, in order: the distance or -1 for a miss, then the normal. A ray's
// fourth value selects what is traced: negative for the whole atlas, otherwise a descriptor
// number.
std::vector<std::array<float, 4>> MeshAtlasGpuTest::probe_hits(const MeshAtlas& atlas,
                                                                const std::vector<std::array<float, 4>>& rays) {
    gpu::ComputePipeline pipeline = pipeline_of(wavefront::bvh_traversal_helper_text() + "\n" + kTraversalEntry, "probe");
    gpu::Buffer ray_buffer = storage_of(rays);
    // Starts at zero, a distance no test expects, so a ray whose invocation did not run cannot
    // pass for a hit or a miss.
    std::vector<std::array<float, 4>> zeros(rays.size());
    gpu::Buffer hits = storage_of(zeros);
    // Group 1 carries the atlas at the bindings the traversal code declares, group 2 the probe's
    // own buffers. The workgroup size is 1, so one workgroup per ray makes the invocation id the
    // ray's index.
    dispatch(pipeline,
             {{1, {{1, &atlas.vertices.buffer()}, {2, &atlas.indices.buffer()}, {3, &atlas.nodes.buffer()},
                   {15, &atlas.descs.buffer()}}},
              {2, {{0, &ray_buffer}, {1, &hits}}}},
             static_cast<std::uint32_t>(rays.size()));
    return read_as<std::array<float, 4>>(hits, rays.size());
}

TEST_P(MeshAtlasGpuTest, TheTraversalFindsEveryTriangleOfEveryMesh) {
    const TriangleMesh first = strip(12), second = strip(5, 1.0f);
    const mesh::bvh::BvhCPU first_bvh = built(first), second_bvh = built(second);
    const std::vector<AtlasMesh> meshes = {{first, first_bvh}, {second, second_bvh}};
    auto atlas = upload::build_mesh_atlas(device(), meshes);
    ASSERT_TRUE(atlas.ok()) << atlas.error().display();

    // From z = 5 over the corner region of each triangle: the first mesh
    // lies at z = 0 (distance 5), the second at z = 1 (distance 4).
    std::vector<std::array<float, 4>> rays;
    std::vector<float> expected;
    for (int i = 0; i < 12; ++i) {
        // The whole atlas as one mesh is the first mesh's tree from node 0.
        rays.push_back({2.0f * i + 0.25f, 0.25f, 5.0f, -1.0f});
        // The second mesh lies above the first for x up to 9 and would be met at distance 4.
        // Getting 5 for i below 5 shows that neither this entry nor descriptor 0 strays into the
        // second tree.
        expected.push_back(5.0f);
        rays.push_back({2.0f * i + 0.25f, 0.25f, 5.0f, 0.0f});   // the first mesh alone
        expected.push_back(5.0f);
    }
    for (int i = 0; i < 5; ++i) {
        rays.push_back({2.0f * i + 0.25f, 0.25f, 5.0f, 1.0f});  // the second mesh alone
        expected.push_back(4.0f);
    }
    // x = 1.5 lies in the gap between the triangle ending at 1 and the one starting at 2.
    rays.push_back({1.5f, 0.9f, 5.0f, 0.0f});  // between triangles: nothing
    expected.push_back(-1.0f);
    // Two meshes have descriptors 0 and 1, so number 2 must report a miss and not read past the
    // array.
    rays.push_back({0.25f, 0.25f, 5.0f, 2.0f});  // a descriptor the atlas lacks
    expected.push_back(-1.0f);

    const auto got = probe_hits(*atlas, rays);
    for (std::size_t k = 0; k < rays.size(); ++k) {
        EXPECT_NEAR(got[k][0], expected[k], 1e-5f) << "ray " << k << " at x " << rays[k][0] << " desc " << rays[k][3];
        // A miss has no normal to check. The strips are flat in z, so a hit's normal is along z;
        // its sign depends on the winding and is left open.
        if (expected[k] > 0.0f) {
            EXPECT_NEAR(std::fabs(got[k][3]), 1.0f, 1e-6f) << "ray " << k;
        }
    }
}

// A grid of one sample is a mesh without triangles and without a tree:
// each empty array still binds (one zeroed record), and nothing is hit.
TEST_P(MeshAtlasGpuTest, AMeshWithoutTrianglesBindsAndIsNeverHit) {
    TriangleMesh point;
    point.positions.push_back({0.0f, 0.0f, 0.0f});
    // A default tree has no nodes and no triangle order, which matches a mesh of zero triangles,
    // so packing accepts the pair.
    const mesh::bvh::BvhCPU no_tree;
    const std::vector<AtlasMesh> meshes = {{point, no_tree}};
    auto atlas = upload::build_mesh_atlas(device(), meshes);
    ASSERT_TRUE(atlas.ok()) << atlas.error().display();
    // The vertex and the descriptor are real records. The index and node arrays are empty and are
    // padded to 4 and 48 bytes, as WebGPU rejects a binding of size zero.
    EXPECT_EQ(atlas->vertices.size(), 16u);
    EXPECT_EQ(atlas->indices.size(), 4u);
    EXPECT_EQ(atlas->nodes.size(), 48u);
    EXPECT_EQ(atlas->descs.size(), 32u);

    // Both rays pass straight through the lone vertex, one by way of the whole atlas and one by
    // way of descriptor 0, so both traversal entries must cope with the missing tree.
    const std::vector<std::array<float, 4>> rays = {{0.0f, 0.0f, 5.0f, -1.0f}, {0.0f, 0.0f, 5.0f, 0.0f}};
    const auto got = probe_hits(*atlas, rays);
    for (std::size_t k = 0; k < rays.size(); ++k) EXPECT_EQ(got[k][0], -1.0f) << "ray " << k;
}

// TEST_P only defines the test bodies; googletest runs them for the parameters of an
// instantiation, so without this line the GPU tests above would not be executed.
QV_GPU_TEST_ON_BACKENDS(MeshAtlasGpuTest);

}  // namespace
}  // namespace qv::trace::mesh_atlas
