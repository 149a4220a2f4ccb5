// The inverse scene's resources: the blocks it is created with (frame
// count, history slots, light records, AOV flags, seeds, terrain flags),
// every buffer and texture booked under its label, and the G-buffer traced
// once at the end of construction.
#include "trace/inverse/scene_gpu.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/ledger.hpp"
#include "shaders/inverse_sources.hpp"
#include "shaders/library.hpp"
#include "support/wgsl_layout.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "inverse_gpu.hpp"

namespace qv::trace::inverse {
namespace {

using testing::InverseRig;
using testing::make_rig;
using testing::overhead_desc;

TEST(InverseScene, ZeroFramesBehaveAsOneFrame) {
    InverseSolveDesc d = overhead_desc();
    d.frames = 0;
    // The capture must be open before the rig is built, since the peak per label is read from what
    // is booked while it runs.
    foundation::memory::begin_ledger_capture();
    std::optional<InverseRig> rig = make_rig(d);
    const foundation::memory::LedgerReport report = foundation::memory::finish_ledger_capture();
    ASSERT_TRUE(rig);
    const InverseSceneGpu& scene = rig->scene;
    EXPECT_EQ(scene.frame_count(), 1u);
    EXPECT_EQ(scene.buffers().frame_ubos.size(), 1u);
    EXPECT_EQ(scene.groups().g0.size(), 1u);
    EXPECT_EQ(scene.groups().restir_g0.size(), 1u);
    // The parameter block must carry the corrected count too, so that the kernels and the host
    // agree on one frame.
    EXPECT_EQ(scene.params().dims[3], 1u);
    EXPECT_EQ(report.peak_bytes_per_label.at("inv-frame-ubo"), 128u);  // one block

    // Three frames show that the counts follow the request and are not fixed at one.
    d.frames = 3;
    rig = make_rig(d);
    ASSERT_TRUE(rig);
    EXPECT_EQ(rig->scene.buffers().frame_ubos.size(), 3u);
    EXPECT_EQ(rig->scene.groups().g0.size(), 3u);
    EXPECT_EQ(rig->scene.params().dims[3], 3u);
}

// One input pair and the slot count it must give.
struct SlotCase {
    std::uint32_t tile_size;
    std::uint32_t frames;
    std::uint32_t slots;
};

TEST(InverseScene, HistorySlotsAreTheTileSizeBoundedByTheFrames) {
    // The tile size is clamped to the range from 1 to the frame count, itself at least 1: 0 with 4
    // frames gives 1, 8 with 2 gives 2, 100 with 3 gives 3, and 2 with 0 frames gives 1. For 3
    // with 5 frames the tile size passes unchanged.
    for (const SlotCase& c : {SlotCase{0, 4, 1}, SlotCase{1, 4, 1}, SlotCase{8, 2, 2}, SlotCase{100, 3, 3},
                              SlotCase{2, 0, 1}, SlotCase{3, 5, 3}}) {
        EXPECT_EQ(inverse_history_slots(c.tile_size, c.frames), c.slots) << c.tile_size << " " << c.frames;
        InverseSolveDesc d = overhead_desc();
        d.tile_size = c.tile_size;
        d.frames = c.frames;
        // The parameter block must hold the same number, or the kernels would index a different
        // count of slots than the host computed.
        EXPECT_EQ(inverse_params(d).ctrl[1], c.slots);
    }
}

TEST(InverseScene, AZeroSunDirectionPointsTheSpatialLightDownAndLeavesTheLightingDirectionZero) {
    InverseSolveDesc d = overhead_desc();
    d.sun_dir = {0.0f, 0.0f, 0.0f};
    d.sun_intensity = 0.0f;
    d.sun_color = {0.25f, 0.5f, 1.0f};
    const InvDirectionalLight light = inverse_directional_light(d);
    // A zero vector has no direction to normalize, so the spatial light falls back to straight
    // down.
    EXPECT_EQ(light.direction, (trace::hybrid::Float3{0.0f, -1.0f, 0.0f}));
    // Zero intensity is raised to a small positive floor; the intensity of 3 further down passes
    // unchanged.
    EXPECT_EQ(light.intensity, 1e-6f);
    EXPECT_EQ(light.color, d.sun_color);
    EXPECT_EQ(light.importance, 1.0f);
    const trace::hybrid::LightingUniforms lighting = inverse_lighting_uniforms(d);
    EXPECT_EQ(lighting.light_dir, (trace::hybrid::Float3{0.0f, 0.0f, 0.0f}));
    // The lighting block multiplies colour by intensity, so zero intensity gives black; with
    // intensity 3 the red lane becomes 0.25 * 3 = 0.75.
    EXPECT_EQ(lighting.light_color, (trace::hybrid::Float3{0.0f, 0.0f, 0.0f}));

    d.sun_dir = {0.0f, 2.0f, 0.0f};
    d.sun_intensity = 3.0f;
    // The spatial light stores the sun direction normalized and negated: (0, 2, 0) becomes (0, -1,
    // 0). Negating zero gives -0.0, which compares equal to 0.0, so the sign of the zeros is not
    // tested.
    EXPECT_EQ(inverse_directional_light(d).direction, (trace::hybrid::Float3{-0.0f, -1.0f, -0.0f}));
    EXPECT_EQ(inverse_directional_light(d).intensity, 3.0f);
    EXPECT_EQ(inverse_lighting_uniforms(d).light_dir, (trace::hybrid::Float3{0.0f, 2.0f, 0.0f}));  // as passed
    EXPECT_EQ(inverse_lighting_uniforms(d).light_color, (trace::hybrid::Float3{0.75f, 1.5f, 3.0f}));
}

TEST(InverseScene, FrameBlocksWriteAovsOnTheFirstFrameOnlyAndCarryTheSeedPair) {
    InverseSolveDesc d = overhead_desc();
    d.frames = 3;
    d.seed = 0;
    const std::vector<trace::hybrid::FrameUniforms> blocks = inverse_frame_uniforms(d);
    ASSERT_EQ(blocks.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        // Frames differ in frame_index while the seed pair is the same in each block.
        EXPECT_EQ(blocks[i].frame_index, i);
        // Only the first frame sets the eight flag bits; later frames carry 0, so they leave the
        // AOVs as frame 0 wrote them.
        EXPECT_EQ(blocks[i].aov_flags, i == 0 ? 0xFFu : 0u);
        EXPECT_EQ(blocks[i].seed_hi, 0u);
        EXPECT_EQ(blocks[i].seed_lo, 0x85EBCA6Bu);
        EXPECT_EQ(blocks[i].full_width, 8u);
        EXPECT_EQ(blocks[i].full_height, 8u);
        EXPECT_EQ(blocks[i].pixel_offset_x, 0u);
        EXPECT_EQ(blocks[i].camera_flags, 0u);
        EXPECT_EQ(blocks[i].camera_model, 0u);
    }
    EXPECT_EQ(blocks[0].cam_forward, (trace::hybrid::Float3{0.0f, -1.0f, 0.0f}));
    // Degrees become radians in single precision: 30 gives about 0.5236. The comparison is exact,
    // so the host must multiply by this same float constant.
    EXPECT_EQ(blocks[0].cam_fov_y, 30.0f * 0.017453292f);
    d.seed = 1;
    // Seed 0 leaves only the additive constant, and seed 1 adds 0x9E3779B9 to it. The unsigned sum
    // wraps modulo 2^32, here to 0x24234424.
    EXPECT_EQ(inverse_frame_uniforms(d)[0].seed_lo, 0x9E3779B9u + 0x85EBCA6Bu);
}

TEST(InverseScene, ParametersCarryTheSwitchesAndTheScales) {
    InverseSolveDesc d = overhead_desc();
    d.spatial_reuse = true;
    d.score_correction = true;
    d.spp = 4;
    d.frames = 2;
    d.sun_color = {1.0f, 0.5f, 0.25f};
    d.sun_intensity = 2.0f;
    const InvParams p = inverse_params(d);
    EXPECT_EQ(p.dims, (std::array<std::uint32_t, 4>{8, 8, 64, 2}));
    // The first word packs the switches as bits: the two set here add up to 1 + 4 = 5, and the
    // edge term alone gives 2 below. The second word is the history slot count, held to 2 by the
    // two frames.
    EXPECT_EQ(p.ctrl, (std::array<std::uint32_t, 4>{5, 2, 0, 0}));
    // Colour and intensity stay separate here, unlike in the lighting block, where they are
    // multiplied.
    EXPECT_EQ(p.sunv, (std::array<float, 4>{1.0f, 0.5f, 0.25f, 2.0f}));
    // The second lane is spp as a float. The reciprocals are powers of two and exact in float, so
    // equality needs no tolerance.
    EXPECT_EQ(p.fl, (std::array<float, 4>{0.15f, 4.0f, 1.0f / 64.0f, 1.0f / 8.0f}));
    EXPECT_EQ(p.rsv0, (std::array<float, 4>{}));
    d.edge_term = true;
    d.spatial_reuse = d.score_correction = false;
    EXPECT_EQ(inverse_params(d).ctrl[0], 2u);
}

TEST(InverseScene, TheParameterBlockIsLaidOutAsTheKernelsDeclareIt) {
    // The layout is read from the shader text itself, so an edit to either declaration alone fails
    // here.
    const ::qv::testing::WgslStructLayout wgsl =
        ::qv::testing::wgsl_struct_layout(shaders::required_text(shaders::kInverseLossPath), "InvParams");
    EXPECT_EQ(wgsl.size, sizeof(InvParams));
    // Listed in declaration order, because the loop pairs entry k with the k-th WGSL member.
    const std::vector<std::pair<std::string, std::size_t>> host = {
        {"dims", offsetof(InvParams, dims)}, {"ctrl", offsetof(InvParams, ctrl)}, {"sunv", offsetof(InvParams, sunv)},
        {"fl", offsetof(InvParams, fl)},     {"rsv0", offsetof(InvParams, rsv0)}, {"rsv1", offsetof(InvParams, rsv1)}};
    ASSERT_EQ(wgsl.members.size(), host.size());
    for (std::size_t k = 0; k < host.size(); ++k) {
        // Names are compared as well as offsets: swapping two members of equal size would keep the
        // size and every offset, yet the kernels would read the wrong values.
        EXPECT_EQ(wgsl.members[k].name, host[k].first);
        EXPECT_EQ(wgsl.members[k].offset, host[k].second) << host[k].first;
    }
}

TEST(InverseScene, ThePerTexelAlbedoMapTurnsOnSpectralReuseInTheTerrainBlock) {
    std::optional<InverseRig> rig = make_rig(overhead_desc());
    ASSERT_TRUE(rig);
    const trace::hybrid::TerrainPtUniforms& t = rig->scene.terrain_uniforms();
    EXPECT_EQ(t.mips[1], 7u);
    // Eight samples at spacing 1 span 7 units, and centring them on the origin puts the first at
    // -7 / 2 = -3.5 on both axes.
    EXPECT_EQ(t.origin_spacing, (std::array<float, 4>{-3.5f, -3.5f, 1.0f, 1.0f}));
    EXPECT_EQ(t.albedo_pad, (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.0f}));
    EXPECT_EQ(t.dims[0], 8u);
    EXPECT_EQ(t.extra[0], 1u);
    EXPECT_EQ(t.extra[1], 32u);
    EXPECT_EQ(rig->scene.hybrid_uniforms().traversal_mode, 3u);
}

TEST(InverseScene, EveryResourceIsBookedUnderItsLabelWithItsSize) {
    InverseSolveDesc d = overhead_desc();
    // Two frames make the per-frame block visible in the sizes: inv-frame-ubo must book 2 * 128 =
    // 256 bytes.
    d.frames = 2;
    foundation::memory::begin_ledger_capture();
    std::optional<InverseRig> rig = make_rig(d);
    const foundation::memory::LedgerReport report = foundation::memory::finish_ledger_capture();
    ASSERT_TRUE(rig);
    // The image is 8 x 8, so p is the pixel count and most sizes below are bytes per pixel times
    // p; a reservoir buffer, at 80 bytes a pixel, takes 5120.
    const std::uint64_t p = 64;
    const std::vector<std::pair<std::string, std::uint64_t>> expected = {
        {"inv-terrain-ubo", 96},      {"inv-earth-curvature-ubo", 24}, {"inv-frame-ubo", 2 * 128},
        {"inv-lighting-ubo", 80},     {"inv-hybrid-ubo", 32},          {"inv-params-ubo", 96},
        {"inv-scene-dummy", 64},      {"inv-mesh-v-dummy", 16},        {"inv-mesh-i-dummy", 12},
        {"inv-mesh-bvh-dummy", 48},   {"inv-accum", 16 * p},           {"inv-welford", 48 * p},
        {"inv-res-curr", 80 * p},     {"inv-res-out", 80 * p},         {"inv-res-prev", 80 * p},
        {"inv-gb-nr", 16 * p},        {"inv-gb-pos", 16 * p},          {"inv-dir-lights", 32},
        {"inv-area-lights", 48},      {"inv-out", 8 * p},              {"inv-aov-albedo", 8 * p},
        {"inv-aov-normal", 8 * p},    {"inv-aov-depth", 4 * p},        {"inv-aov-direct", 8 * p},
        {"inv-aov-indirect", 8 * p},  {"inv-aov-emission", 8 * p},     {"inv-aov-visibility", 4 * p},
    };
    // The check runs one way: every listed label must be booked with its size, while a booked
    // label that is not listed passes unnoticed.
    for (const auto& [label, bytes] : expected) {
        const auto found = report.peak_bytes_per_label.find(label);
        ASSERT_NE(found, report.peak_bytes_per_label.end()) << label;
        EXPECT_EQ(found->second, bytes) << label;
    }
    // The replay test uses this length to copy the current reservoirs over the previous ones, so
    // it must equal the size of those buffers.
    EXPECT_EQ(rig->scene.reservoir_bytes(), 80 * p);
    EXPECT_EQ(rig->scene.textures().aovs.size(), 7u);
    // Index 2 is depth in the order of the AOV labels above: one 32-bit float a pixel, hence its 4
    // * p bytes.
    EXPECT_EQ(rig->scene.textures().aovs[2].format(), WGPUTextureFormat_R32Float);
    // The normal AOV can be bound as a sampled texture and the albedo AOV cannot, so this flag is
    // set per AOV.
    EXPECT_NE(rig->scene.textures().aovs[1].usage() & WGPUTextureUsage_TextureBinding, 0u);
    EXPECT_EQ(rig->scene.textures().aovs[0].usage() & WGPUTextureUsage_TextureBinding, 0u);
}

TEST(InverseScene, ConstructionTracesTheGBufferOnce) {
    // Asked for before the capture opens, so that what the capture holds comes from building the
    // rig.
    ASSERT_NE(testing::shared_pipelines(), nullptr);
    gpu::resources::shader_registry::open_shader_capture();
    std::optional<InverseRig> rig = make_rig(overhead_desc());
    const auto used = gpu::resources::shader_registry::take_shader_capture();
    ASSERT_TRUE(rig);
    ASSERT_TRUE(used);
    EXPECT_EQ(used->count(testing::shared_pipelines()->kernel_module_label()), 1u);
    // One vec4 of floats a pixel: 64 pixels of 16 bytes.
    auto pos = read_buffer(testing::inverse_device(), testing::inverse_queue(), rig->scene.buffers().gb_pos, 64 * 16);
    auto nr = read_buffer(testing::inverse_device(), testing::inverse_queue(), rig->scene.buffers().gb_nr, 64 * 16);
    ASSERT_TRUE(pos.ok() && nr.ok());
    for (std::size_t p = 0; p < 64; ++p) {
        float position[4];
        float normal[4];
        std::memcpy(position, pos->data() + 16 * p, 16);
        std::memcpy(normal, nr->data() + 16 * p, 16);
        EXPECT_EQ(position[3], 1.0f) << p;          // a hit
        EXPECT_NEAR(position[1], 0.0f, 1e-5f) << p;  // on the flat ground
        // Exact, unlike the height above: on flat ground the normal is straight up, while the hit
        // position comes from ray arithmetic and needs a tolerance.
        EXPECT_EQ(normal[1], 1.0f) << p;
    }
}

TEST(InverseScene, CountsPastWhatValidationAdmitsAreRefusedBeforeAnythingIsMade) {
    struct Case {
        std::uint32_t frames;
        std::uint32_t spp;
        const char* message;
    };
    const InversePipelines* pipelines = testing::shared_pipelines();
    ASSERT_NE(pipelines, nullptr);
    // 65 is the first count past the bound. The huge counts show that the check precedes any
    // sizing: four billion frames of 128-byte blocks would be 512 GB.
    for (const Case& c : {Case{4'000'000'000u, 1, "frames must be in 1..=64, got 4000000000"},
                          Case{65, 1, "frames must be in 1..=64, got 65"},
                          Case{2, 1'000'000'000u, "spp must be in 1..=64, got 1000000000"}}) {
        InverseSolveDesc d = overhead_desc();
        d.frames = c.frames;
        d.spp = c.spp;
        // Made before the capture opens, so that these allocations do not appear in the report,
        // which must be empty.
        auto buffers = InverseBuffers::create(testing::inverse_device(), testing::inverse_queue(), 8, 8, 8, 8, 8,
                                              d.target_rgba);
        ASSERT_TRUE(buffers.ok());
        foundation::memory::begin_ledger_capture();
        auto refused =
            InverseSceneGpu::create(testing::inverse_device(), testing::inverse_queue(), d, *pipelines, *buffers);
        const foundation::memory::LedgerReport report = foundation::memory::finish_ledger_capture();
        ASSERT_FALSE(refused.ok()) << c.message;
        EXPECT_EQ(refused.error().message(), c.message);
        // An empty report shows that the refusal came before the scene booked a single resource.
        EXPECT_TRUE(report.peak_bytes_per_label.empty()) << c.message;
    }
}

TEST(InverseScene, AnAlbedoListOfTheWrongLengthIsTheTerrainScenesRefusal) {
    InverseSolveDesc d = overhead_desc();
    // An 8 x 8 terrain needs 8 * 8 * 3 = 192 values. The target image is untouched, so the buffers
    // below are still created and the refusal comes from the scene.
    d.albedo.resize(10);
    const InversePipelines* pipelines = testing::shared_pipelines();
    ASSERT_NE(pipelines, nullptr);
    auto buffers = InverseBuffers::create(testing::inverse_device(), testing::inverse_queue(), 8, 8, 8, 8, 2,
                                          d.target_rgba);
    ASSERT_TRUE(buffers.ok());
    auto refused = InverseSceneGpu::create(testing::inverse_device(), testing::inverse_queue(), d, *pipelines, *buffers);
    ASSERT_FALSE(refused.ok());
    // The whole message is compared, so the terrain scene's error must come through with no prefix
    // added.
    EXPECT_EQ(refused.error().message(), "terrain albedo map length does not match dims * 3");
}

}  // namespace
}  // namespace qv::trace::inverse
