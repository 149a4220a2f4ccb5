// The terrain reference set-up on the process device: the request checked
// first, the blocks it uploads, the bytes it tallies, the budget gate's
// text, the one G-buffer pass, and the SDF G-buffer check.
#include "trace/hybrid/render_terrain.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <optional>
#include <vector>

#include "foundation/memory/registry.hpp"
#include "gpu/context/gpu_context.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "mesh/sdf/sdf_scene.hpp"
#include "trace/hybrid/readbacks.hpp"
#include "hybrid_test_fixtures.hpp"

namespace qv::trace::hybrid {
namespace {

// Base request that each test alters in one or two fields. The tile and the full frame have the
// same size, and the DEM is 5 x 5, so `heights` must hold exactly 25 samples to be accepted.
TerrainReferenceDesc flat_request(std::uint32_t size) {
    TerrainReferenceDesc d;
    d.width = d.height = d.full_width = d.full_height = size;
    d.dem_width = d.dem_height = 5;
    d.heights.assign(25, 0.0f);
    // The camera looks down almost along -y, tilted only by the 0.5 in z. An `up` of +y would be
    // nearly parallel to that view and leave the camera basis ill-conditioned, so `up` points
    // along -z.
    d.origin = {0.0f, 6.0f, 0.5f};
    d.look_at = {0.0f, 0.0f, 0.0f};
    d.up = {0.0f, 0.0f, -1.0f};
    d.fov_y = 30.0f;
    d.max_frames = 4;
    return d;
}

class TerrainRenderSetUp : public fixtures::SharedTracerTest {};

TEST_F(TerrainRenderSetUp, AFlatTerrainUploadsItsBlocksTalliesItsBytesAndWritesTheGBuffer) {
    TerrainReferenceDesc desc = flat_request(8);
    // Both values are edge cases for the uniforms checked below: a zero seed must still give a
    // non-zero low word, and an exposure of 1e6 must arrive capped at 65504.
    desc.seed = 0;
    desc.exposure = 1e6f;
    auto setup = render_terrain_reference(*tracer_, desc);
    ASSERT_TRUE(setup.ok()) << setup.error().full_text();
    EXPECT_EQ(setup->uniforms.seed_hi, 0u);
    EXPECT_EQ(setup->uniforms.seed_lo, 0x85EBCA6Bu);
    EXPECT_EQ(setup->uniforms.cam_exposure, 65504.0f);
    // Mode 3 with zero mesh counts is the terrain-only state. The one-triangle test below expects
    // mode 0 for the same request with a mesh.
    EXPECT_EQ(setup->hybrid_uniforms.traversal_mode, 3u);
    EXPECT_EQ(setup->hybrid_uniforms.mesh_vertex_count, 0u);
    EXPECT_EQ(setup->hybrid_uniforms.mesh_index_count, 0u);
    EXPECT_EQ(setup->terrain_uniforms.extra[0], 1u);
    ASSERT_EQ(setup->buffers.size(), std::size_t{kTerrainBufferCount});
    ASSERT_EQ(setup->groups.size(), std::size_t{kTerrainGroupCount});
    // An 8 x 8 frame has 64 pixels, so these sizes pin the bytes per pixel: 16, 48 and 80, which
    // gives 1024, 3072 and 5120 bytes. A changed record layout shows up here first.
    EXPECT_EQ(setup->buffers[kAccum].size(), 64u * 16u);
    EXPECT_EQ(setup->buffers[kWelford].size(), 64u * 48u);
    EXPECT_EQ(setup->buffers[kReservoirsPrevious].size(), 64u * 80u);
    EXPECT_EQ(setup->pixel_dispatch, (std::array<std::uint32_t, 3>{1, 1, 1}));
    EXPECT_EQ(setup->restir_dispatch, (std::array<std::uint32_t, 3>{1, 1, 1}));
    // The tally must equal the summed buffers plus 56 bytes per pixel, 64 * 56 = 3584, for what
    // the set-up holds outside `buffers`. A new resource that is created but not tallied, or
    // tallied twice, breaks this equality.
    std::uint64_t buffer_bytes = 0;
    for (const auto& buffer : setup->buffers) buffer_bytes += buffer.size();
    EXPECT_EQ(setup->tally.bytes(), buffer_bytes + 64u * 56u);
    EXPECT_FALSE(setup->gbuffer_position_read);

    // Looking straight down from 6 over the flat DEM (4 x 4 units), with a
    // view 2 * 6 * tan(15 deg) = 3.2 units wide: every centre ray hits.
    const std::vector<float> normals = fixtures::read_records<float>(setup->buffers[kGBufferNormal], 64 * 4);
    const std::vector<float> positions = fixtures::read_records<float>(setup->buffers[kGBufferPosition], 64 * 4);
    // Each pixel is a record of four floats, so pixel p starts at 4 * p. The normal must be
    // exactly straight up with w = 1, while the height gets a tolerance of 1e-5 because it comes
    // out of ray arithmetic.
    for (std::size_t p = 0; p < 64; ++p) {
        EXPECT_EQ(std::vector<float>(normals.begin() + 4 * p, normals.begin() + 4 * p + 4),
                  (std::vector<float>{0, 1, 0, 1})) << p;
        EXPECT_NEAR(positions[4 * p + 1], 0.0f, 1e-5) << p;
        EXPECT_EQ(positions[4 * p + 3], 1.0f) << p;
    }
}

TEST_F(TerrainRenderSetUp, AOneTriangleMeshSwitchesToHybridTraversal) {
    TerrainReferenceDesc desc = flat_request(4);
    // Nine floats make three vertices and the index list makes one triangle, hovering at y = 0.5
    // above the flat ground. The counts expected below are therefore 3 and 3, and the BVH must
    // have at least one node.
    desc.mesh = TerrainMesh{{-1.0f, 0.5f, 0.0f, 1.0f, 0.5f, 0.0f, 0.0f, 0.5f, -1.0f}, {0, 1, 2}};
    auto setup = render_terrain_reference(*tracer_, desc);
    ASSERT_TRUE(setup.ok()) << setup.error().full_text();
    EXPECT_EQ(setup->hybrid_uniforms.traversal_mode, 0u);
    EXPECT_EQ(setup->hybrid_uniforms.mesh_vertex_count, 3u);
    EXPECT_EQ(setup->hybrid_uniforms.mesh_index_count, 3u);
    EXPECT_GT(setup->hybrid_uniforms.mesh_bvh_node_count, 0u);
}

TEST_F(TerrainRenderSetUp, AnInvalidRequestIsRefusedBeforeAnything) {
    TerrainReferenceDesc desc = flat_request(4);
    // 65 is the first value above the accepted range 1..=64.
    desc.spp = 65;
    auto refused = render_terrain_reference(*tracer_, desc);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "spp must be in 1..=64, got 65");
    // The request is rebuilt first, since the spp fault left in it would be reported instead of
    // the missing height sample. With one sample removed the length is 24 against 5 * 5 = 25, and
    // the error kind is Upload, not Render.
    desc = flat_request(4);
    desc.heights.pop_back();
    refused = render_terrain_reference(*tracer_, desc);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Upload);
    EXPECT_EQ(refused.error().message(), "heightfield length 24 does not match 5x5");
}

TEST_F(TerrainRenderSetUp, AnSdfMarchThatCannotFinishFailsTheGBufferCheck) {
    TerrainReferenceDesc desc = flat_request(4);
    // The top of this sphere is at y = -2e7 + 1e7 = -1e7, about ten million units below the
    // camera. The request itself is well formed, so the refusal has to come from the traversal and
    // not from the scene checks.
    desc.sdf_scene = mesh::sdf::SdfScene::single_primitive(mesh::sdf::SdfPrimitive::sphere({0.0f, -2e7f, 0.0f}, 1e7f, 1));
    auto refused = render_terrain_reference(*tracer_, desc);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Render);
    EXPECT_EQ(refused.error().message(), "terrain PT SDF traversal did not converge or produced invalid geometry");
}

// Texture bytes counted against the ledger for one scope, standing for
// memory another part of the process already holds.
struct HeldTextureBytes {
    // The parameter hides the member of the same name: the initialiser stores it, and the body
    // uses the parameter. The destructor then returns the same amount, so the global ledger is
    // level again even if an assertion leaves the test early.
    explicit HeldTextureBytes(std::uint64_t bytes) : bytes(bytes) {
        foundation::memory::ResourceRegistry::global().track_texture_allocation(bytes);
    }
    ~HeldTextureBytes() { foundation::memory::ResourceRegistry::global().free_texture_allocation(bytes); }
    // A copy would free the same bytes a second time on destruction, so copying is ruled out.
    HeldTextureBytes(const HeldTextureBytes&) = delete;
    HeldTextureBytes& operator=(const HeldTextureBytes&) = delete;
    std::uint64_t bytes;
};

// Runs the same request twice. The first render measures what it adds to the ledger, then the
// ledger is filled until that amount no longer fits by one byte, and the second render must be
// refused before its G-buffer pass.
TEST_F(TerrainRenderSetUp, ALedgerWithoutRoomForTheRenderRefusesItBeforeTheGBufferPass) {
    const TerrainReferenceDesc desc = flat_request(4);
    foundation::memory::ResourceRegistry& ledger = foundation::memory::ResourceRegistry::global();
    // The process keeps one placeholder buffer from the first render on:
    // made here, it is not counted as the render's.
    ASSERT_TRUE(placeholder_storage_buffer().ok());
    const foundation::memory::MemoryMetrics before = ledger.get_metrics();
    std::uint64_t render_bytes = 0;
    std::uint64_t render_host_visible = 0;  // the timer's readback slots
    {
        // The kernel's use shows in a shader capture when the G-buffer pass runs.
        gpu::resources::shader_registry::open_shader_capture();
        // `setup` lives only in this inner block, so its resources are released at the closing
        // brace. The usage has to be read while it is still alive.
        auto setup = render_terrain_reference(*tracer_, desc);
        ASSERT_TRUE(setup.ok()) << setup.error().full_text();
        render_bytes = ledger.get_metrics().total_bytes - before.total_bytes;
        render_host_visible = ledger.get_metrics().host_visible_bytes - before.host_visible_bytes;
        // This positive case gives the later check its meaning: the label does appear when the
        // pass runs, so its absence in the second capture shows that the pass was not reached.
        EXPECT_TRUE(gpu::resources::shader_registry::take_shader_capture()->contains("hybrid-pt-kernel"));
    }
    // If the first render left bytes behind, the amount computed next would no longer put the
    // second render exactly one byte over, hence an ASSERT.
    ASSERT_EQ(ledger.get_metrics().total_bytes, before.total_bytes);
    // Leave less room than the render's own resources take.
    const std::uint64_t held = ledger.limit_bytes() - before.total_bytes - render_bytes + 1;
    // before + held + render comes to limit + 1. With a limit of 1000, 100 bytes in use before and
    // a render of 300, held is 601 and the second render would bring the total to 1001.
    const HeldTextureBytes spent(held);
    gpu::resources::shader_registry::open_shader_capture();
    auto refused = render_terrain_reference(*tracer_, desc);
    EXPECT_FALSE(gpu::resources::shader_registry::take_shader_capture()->contains("hybrid-pt-kernel"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Budget);
    // The total in the text is limit + 1 by the choice of `held`. The held bytes are texture bytes
    // and do not enter the host-visible figure, which is the earlier value plus what the first
    // render added.
    EXPECT_EQ(refused.error().message(),
              "terrain PT exceeds the memory budget before rendering: tracked total " +
                  std::to_string(ledger.limit_bytes() + 1) + " (host-visible " +
                  std::to_string(before.host_visible_bytes + render_host_visible) + " > limit " +
                  std::to_string(ledger.limit_bytes()) +
                  ")");
    // Nothing of the refused render stays counted.
    EXPECT_EQ(ledger.get_metrics().total_bytes, before.total_bytes + held);
}

// Tests the gate on hand-filled metrics, without a device or the global ledger.
TEST(TerrainBudgetGate, NamesTheTotalTheHostVisibleBytesAndTheLimit) {
    foundation::memory::MemoryMetrics metrics;
    metrics.limit_bytes = 1000;
    metrics.total_bytes = 1000;
    metrics.host_visible_bytes = 10;
    // A total equal to the limit still passes; 1001 against 1000 is the first refusal.
    EXPECT_TRUE(check_terrain_budget(metrics).ok());
    metrics.total_bytes = 1001;
    auto refused = check_terrain_budget(metrics);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(refused.error().message(),
              "terrain PT exceeds the memory budget before rendering: tracked total 1001 (host-visible 10 > limit "
              "1000)");
    // The total drops back to 5, so only the host-visible bytes exceed the limit. This shows that
    // either figure alone is enough to refuse.
    metrics.total_bytes = 5;
    metrics.host_visible_bytes = 1001;
    EXPECT_FALSE(check_terrain_budget(metrics).ok());
}

}  // namespace
}  // namespace qv::trace::hybrid
