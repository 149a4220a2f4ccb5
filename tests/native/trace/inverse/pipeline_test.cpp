// The inverse pipeline set: fifteen pipelines under the labels, entry
// points and layouts the dispatching code relies on; a refused entry point
// or module ends construction with the pipeline named; a device with too
// few storage buffers per stage is refused by name.
#include "trace/inverse/pipeline.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/webgpu/device.hpp"
#include "shaders/inverse_sources.hpp"
#include "support/gpu_fixture.hpp"
#include "inverse_gpu.hpp"

namespace qv::trace::inverse {
namespace {

using testing::inverse_device;
using testing::shared_pipelines;

// One row of the expected table, checked field by field against what inverse_pipeline_info reports
// for the pipeline at the same index.
struct ExpectedPipeline {
    const char* label;
    const char* entry;
    const char* layout;
};
// Row order matters: the test below casts index k to InversePipeline, so row k must describe the
// enumerator whose value is k. A new enumerator needs its row at the same position. The last two
// rows share the entry point name main, so only label and layout tell them apart.
const ExpectedPipeline kExpectedPipelines[] = {
    {"inverse-pt-terrain", "main_terrain", "inverse-pt-main-layout"},
    {"inverse-pt-terrain-publish", "main_terrain_publish", "inverse-pt-main-layout"},
    {"inverse-pt-terrain-gbuffer", "main_terrain_gbuffer", "inverse-pt-gbuffer-layout"},
    {"inverse-pt-clear", "main_inverse_clear", "inverse-pt-main-layout"},
    {"inverse-pt-clear-grad", "main_inv_clear_grad", "inverse-pt-main-layout"},
    {"inverse-pt-accum-mean", "main_inv_accum_mean", "inverse-pt-main-layout"},
    {"inverse-pt-replay-clear", "main_inv_replay_clear", "inverse-pt-main-layout"},
    {"inverse-pt-wsnap", "main_inv_wsnap", "inverse-pt-main-layout"},
    {"inverse-pt-loss", "main_inverse_loss", "inverse-pt-main-layout"},
    {"inverse-pt-shade", "main_inverse_shade", "inverse-pt-main-layout"},
    {"inverse-pt-score-candidate", "main_inverse_score_candidate", "inverse-pt-score-spatial-layout"},
    {"inverse-pt-score-spatial", "main_inverse_score_spatial", "inverse-pt-score-spatial-layout"},
    {"inverse-pt-certified-edge", "main_inverse_edge_certified", "inverse-pt-edge-layout"},
    {"inv-restir-temporal-compute", "main", "inv-restir-temporal-layout"},
    {"inv-restir-spatial-compute", "main", "inv-restir-spatial-layout"},
};

TEST(InversePipelines, AllFifteenExistWithTheirLabelsEntryPointsAndLayouts) {
    const InversePipelines* pipelines = shared_pipelines();
    ASSERT_NE(pipelines, nullptr);
    // Checked before the loop, which runs to kInversePipelineCount and indexes the table with it.
    // With one enumerator more than there are rows, the last step would read past the end.
    ASSERT_EQ(std::size(kExpectedPipelines), kInversePipelineCount);
    for (std::size_t k = 0; k < kInversePipelineCount; ++k) {
        const auto which = static_cast<InversePipeline>(k);
        const InversePipelineInfo& info = inverse_pipeline_info(which);
        EXPECT_EQ(info.label, kExpectedPipelines[k].label) << k;
        EXPECT_EQ(info.entry_point, kExpectedPipelines[k].entry) << k;
        EXPECT_EQ(info.layout_label, kExpectedPipelines[k].layout) << k;
        EXPECT_TRUE(pipelines->pipeline(which)) << info.label;
    }
    const InverseLayouts& l = pipelines->layouts();
    // Pointers keep the initializer list from copying the layout handles; each of the thirteen
    // must convert to true, meaning it was created.
    for (const gpu::BindGroupLayout* layout :
         {&l.bgl0, &l.bgl1_scene, &l.bgl2_state, &l.bgl3_out, &l.bgl3_edge_target, &l.bgl2_gbuffer,
          &l.bgl2_certified_edge, &l.bgl2_score_spatial, &l.restir_bgl0, &l.restir_bgl_empty, &l.restir_bgl2_temporal,
          &l.restir_bgl1_spatial_scene, &l.restir_bgl2_spatial})
        EXPECT_TRUE(*layout);
    // The scene test ConstructionTracesTheGBufferOnce looks this label up in its shader capture.
    EXPECT_EQ(pipelines->kernel_module_label(), "inverse-pt");
}

// Comparing whole vectors checks length and order together: the position of a name is its bind
// group index.
TEST(InversePipelines, GBufferLayoutHasThreeGroupsAndTemporalReuseAnEmptyGroupOne) {
    using Groups = std::vector<std::string_view>;
    EXPECT_EQ(inverse_pipeline_info(InversePipeline::TerrainGBuffer).group_layouts,
              (Groups{"inv-bgl0", "inv-bgl1-scene", "inv-bgl2-gbuffer"}));
    // The empty layout holds index 1 so that the temporal state stays at group 2; dropping it
    // would move that state to group 1.
    EXPECT_EQ(inverse_pipeline_info(InversePipeline::RestirTemporal).group_layouts,
              (Groups{"inv-restir-bgl0", "inv-restir-bgl-empty", "inv-restir-bgl2-temporal"}));
    EXPECT_EQ(inverse_pipeline_info(InversePipeline::ScoreCandidate).group_layouts,
              (Groups{"inv-bgl0", "inv-bgl1-scene", "inv-bgl2-score-spatial", "inv-bgl3-out"}));
    EXPECT_EQ(inverse_pipeline_info(InversePipeline::CertifiedEdge).group_layouts,
              (Groups{"inv-bgl0", "inv-bgl1-scene", "inv-bgl2-certified-edge", "inv-bgl3-edge-target"}));
}

TEST(InverseSources, TheModuleIsTheForwardKernelAndTheThreeInverseTextsJoinedByLineFeeds) {
    const shaders::InverseKernelTexts texts = shaders::inverse_kernel_texts();
    const std::string joined = shaders::join_inverse_kernel(texts);
    // Three line feeds, none at the end. Without them a text ending in a line comment would
    // swallow the first line of the next.
    EXPECT_EQ(joined, texts.kernel + "\n" + texts.loss + "\n" + texts.shade + "\n" + texts.edge);
    // The equality above would also hold for empty or exchanged texts, so each text must contain
    // its own entry point.
    EXPECT_NE(texts.loss.find("fn main_inverse_loss("), std::string::npos);
    EXPECT_NE(texts.shade.find("fn main_inverse_shade("), std::string::npos);
    EXPECT_NE(texts.edge.find("fn main_inverse_edge_certified("), std::string::npos);
    EXPECT_EQ(InverseSources::standard().kernel, joined);
}

// A shade text whose entry point reads a binding the main layout lacks (the
// edge events of group 2 binding 13): valid WGSL, refused at the pipeline.
InverseSources with_shade(std::string shade) {
    // Only the shade text changes. The kernel is joined again from all four texts, while the reuse
    // sources stay standard, so a refusal can be traced to the shade text.
    shaders::InverseKernelTexts texts = shaders::inverse_kernel_texts();
    texts.shade = std::move(shade);
    InverseSources sources = InverseSources::standard();
    sources.kernel = shaders::join_inverse_kernel(texts);
    return sources;
}

TEST(InversePipelines, AShadeEntryTheDeviceRefusesEndsConstructionNamingTheShadePipeline) {
    std::string shade = shaders::inverse_kernel_texts().shade;
    const std::string line = "let adj = inv_v4[gpix].xyz;";
    const std::size_t at = shade.find(line);
    // If the shade text is reworded and the line is gone, the test stops here instead of passing
    // npos to replace, which would throw.
    ASSERT_NE(at, std::string::npos);
    // The added term makes the entry point statically use the binding. WebGPU compares static use
    // with the pipeline layout when the pipeline is made, so the module itself still compiles and
    // the other entry points are unaffected.
    shade.replace(at, line.size(), "let adj = inv_v4[gpix].xyz + inv_edge_events[0].words[0].xyz;");
    auto refused = InversePipelines::create_from_sources(inverse_device(), with_shade(shade));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Render);
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // message is left open.
    EXPECT_EQ(refused.error().message().rfind("inverse-pt-shade: ", 0), 0u) << refused.error().message();
}

// All entry points of the joined kernel live in one module, so a syntax error in the shade text
// spoils every one of them. The error therefore names the terrain pipeline, the first in order,
// and not the shade pipeline.
TEST(InversePipelines, AShadeTextThatIsNotWgslEndsConstructionAtTheFirstPipelineOfTheModule) {
    auto refused = InversePipelines::create_from_sources(inverse_device(), with_shade("fn broken( {"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Render);
    EXPECT_EQ(refused.error().message().rfind("inverse-pt-terrain: ", 0), 0u) << refused.error().message();
}

TEST(InversePipelines, ARefusedReuseModuleIsNamedByItsModuleLabel) {
    InverseSources sources = InverseSources::standard();
    sources.restir_spatial = "fn main() {}";  // no compute entry point
    auto refused = InversePipelines::create_from_sources(inverse_device(), sources);
    ASSERT_FALSE(refused.ok());
    // The colon after the module label matters: the pipeline label inv-restir-spatial-compute
    // would not match this prefix.
    EXPECT_EQ(refused.error().message().rfind("inv-restir-spatial: ", 0), 0u) << refused.error().message();
}

TEST(InverseDeviceNeeds, TheFirstLimitTheDeviceFallsShortOfIsNamed) {
    struct Case {
        std::uint32_t buffers;
        std::uint32_t textures;
        const char* message;  // nullptr: enough
    };
    // 10 and 8 are exactly enough, so the comparison is inclusive. In the last case both limits
    // fall short (8 of 10 and 4 of 8) and the buffers are reported, which fixes the order of the
    // checks.
    for (const Case& c : {Case{10, 8, nullptr}, Case{16, 16, nullptr},
                          Case{9, 8, "inverse pipelines need 10 storage buffers per shader stage but the device allows 9 "
                                     "(max_storage_buffers_per_shader_stage)"},
                          Case{10, 4, "inverse pipelines need 8 storage textures per shader stage but the device allows 4 "
                                      "(max_storage_textures_per_shader_stage)"},
                          Case{8, 4, "inverse pipelines need 10 storage buffers per shader stage but the device allows 8 "
                                     "(max_storage_buffers_per_shader_stage)"}}) {
        // Only the two limits under test are set, and no device is needed.
        gpu::Limits limits;
        limits.max_storage_buffers_per_shader_stage = c.buffers;
        limits.max_storage_textures_per_shader_stage = c.textures;
        const Result<void> checked = check_inverse_device_limits(limits);
        if (c.message == nullptr) {
            EXPECT_TRUE(checked.ok()) << c.buffers << " " << c.textures;
        } else {
            ASSERT_FALSE(checked.ok());
            EXPECT_EQ(checked.error().kind(), ErrorKind::Device);
            EXPECT_EQ(checked.error().message(), c.message);
        }
    }
}

// Opens its own device for each test, because the shared inverse device used above has to meet the
// limits that this test needs to miss.
class InverseDeviceLimits : public gpu::testing::GpuTest {};

TEST_P(InverseDeviceLimits, ADeviceWithTheDefaultStorageBufferLimitIsRefusedByName) {
    // The WebGPU defaults: eight storage buffers per stage.
    open_device();
    auto limits = gpu::device_limits(device());
    ASSERT_TRUE(limits.ok());
    // A precondition: on a device that already allows ten buffers the refusal below would not be
    // expected.
    ASSERT_LT(limits->max_storage_buffers_per_shader_stage, kInverseStorageBuffersPerStage);
    auto refused = InversePipelines::create(device());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Device);
    // The allowed count is taken from the queried limits, so the text is checked against what this
    // device reports; with eight it reads "allows 8".
    EXPECT_EQ(refused.error().message(),
              "inverse pipelines need 10 storage buffers per shader stage but the device allows " +
                  std::to_string(limits->max_storage_buffers_per_shader_stage) +
                  " (max_storage_buffers_per_shader_stage)");
}

QV_GPU_TEST_ON_BACKENDS(InverseDeviceLimits);

}  // namespace
}  // namespace qv::trace::inverse
