// The hybrid tracer's construction: the seven pipelines under their labels,
// a kernel the device refuses recorded as a degradation (never a failed
// construction), and a device with too few storage textures per stage for
// the output group refused by name.
#include "trace/hybrid/path_tracer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/core/degradation.hpp"
#include "gpu/webgpu/device.hpp"
#include "shaders/hybrid_sources.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::trace::hybrid {
namespace {

// The order must match kPipelineLabels, because the tests compare the two by index. The pointers
// refer into the tracer, which has to outlive the returned vector.
std::vector<const LabeledPipeline*> all_pipelines(const HybridPathTracer& tracer) {
    return {&tracer.pipeline(),
            &tracer.terrain_pipeline(),
            &tracer.voduza_spectral_reference_pipeline(),
            &tracer.terrain_publish_pipeline(),
            &tracer.terrain_gbuffer_pipeline(),
            &tracer.restir_temporal_pipeline(),
            &tracer.restir_spatial_pipeline()};
}

// The first five pipelines are built from the kernel source handed to the constructor. The two
// restir pipelines come from modules of their own, so a broken kernel does not affect them.
const std::vector<std::string> kPipelineLabels = {
    "hybrid-pt-compute",          "hybrid-pt-terrain-compute",
    "hybrid-pt-voduza-spectral-reference-compute", "hybrid-pt-terrain-publish-compute",
    "hybrid-pt-terrain-gbuffer-compute",           "hybrid-pt-restir-temporal-compute",
    "hybrid-pt-restir-spatial-compute"};

// Names of the validation errors in the current degradation record. The record outlives a single
// tracer, so a caller either clears it first or compares counts taken before and after.
std::vector<std::string> validation_errors() {
    std::vector<std::string> names;
    for (const Degradation& d : degradations_snapshot())
        if (d.kind == "validation_error") names.push_back(d.name);
    return names;
}

bool names_contain(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(HybridPathTracer, BothConstructorsGiveSevenLabelledPipelinesAndAreNotFused) {
    auto made = HybridPathTracer::create();
    ASSERT_TRUE(made.ok()) << made.error().display();
    auto sourced = HybridPathTracer::create_with_source(shaders::hybrid_kernel());
    ASSERT_TRUE(sourced.ok()) << sourced.error().display();
    // Both tracers go through the same checks, so a kernel passed in as source must give the same
    // set of pipelines as the built-in path.
    for (const HybridPathTracer* tracer : {&*made, &*sourced}) {
        EXPECT_FALSE(tracer->fused());
        const std::vector<const LabeledPipeline*> pipelines = all_pipelines(*tracer);
        // Asserted before the loop, since the labels are read with the same index.
        ASSERT_EQ(pipelines.size(), kPipelineLabels.size());
        for (std::size_t k = 0; k < pipelines.size(); ++k) {
            EXPECT_EQ(pipelines[k]->label, kPipelineLabels[k]);
            EXPECT_TRUE(pipelines[k]->usable().ok()) << kPipelineLabels[k];
        }
        EXPECT_TRUE(tracer->layouts().output);
        EXPECT_TRUE(tracer->layouts().empty);
    }
}

TEST(HybridPathTracer, TheFusedTracerIsFusedAndItsSevenPipelinesValidate) {
    // The record may already hold errors from earlier tests, so only a growth in their number
    // counts against the fused tracer.
    const std::size_t refused_before = validation_errors().size();
    auto fused = HybridPathTracer::create_fused();
    ASSERT_TRUE(fused.ok()) << fused.error().display();
    EXPECT_TRUE(fused->fused());
    const std::vector<const LabeledPipeline*> pipelines = all_pipelines(*fused);
    for (std::size_t k = 0; k < pipelines.size(); ++k) {
        EXPECT_EQ(pipelines[k]->label, kPipelineLabels[k]);
        EXPECT_TRUE(pipelines[k]->usable().ok()) << kPipelineLabels[k];
    }
    EXPECT_EQ(validation_errors().size(), refused_before);
}

// One kernel text with the labels of the pipelines the device should refuse. Labels that are not
// listed must stay usable and unrecorded.
struct RefusedKernel {
    const char* name;
    std::string source;
    std::vector<std::string> refused;  // pipelines left empty
};

std::string renamed_main() {
    std::string text = shaders::hybrid_kernel();
    // The search text includes the opening parenthesis, so a function whose name merely starts
    // with main does not match. Only the first match is replaced. If the kernel's text no longer
    // contains it, find() returns npos and replace() throws std::out_of_range.
    const std::string entry = "fn main(@builtin";
    text.replace(text.find(entry), entry.size(), "fn main_renamed(@builtin");
    return text;
}

class HybridRefusedKernel : public ::testing::TestWithParam<RefusedKernel> {};

TEST_P(HybridRefusedKernel, StillConstructsAndRecordsTheRefusedPipelines) {
    // Without this, refusals recorded by an earlier test would be counted as this tracer's.
    clear_degradations();
    auto tracer = HybridPathTracer::create_with_source(GetParam().source);
    ASSERT_TRUE(tracer.ok()) << tracer.error().display();
    const std::vector<std::string> recorded = validation_errors();
    for (const LabeledPipeline* pipeline : all_pipelines(*tracer)) {
        const bool refused = names_contain(GetParam().refused, pipeline->label);
        // Checked both ways: a listed pipeline must be recorded and unusable, any other neither. A
        // refusal that is not recorded fails just as a record without a refusal does.
        EXPECT_EQ(names_contain(recorded, pipeline->label), refused) << pipeline->label;
        EXPECT_EQ(pipeline->usable().ok(), !refused) << pipeline->label;
    }
    // Each case refuses the main pipeline, which lets the message be checked with a fixed label. A
    // new case that leaves it usable would fail here.
    auto use = tracer->pipeline().usable();
    ASSERT_FALSE(use.ok());
    EXPECT_EQ(use.error().message(), "pipeline hybrid-pt-compute was refused by the device (validation_error)");
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, HybridRefusedKernel,
    ::testing::Values(
        // Not WGSL at all: every pipeline of the kernel module is refused,
        // the reuse modules are not.
        RefusedKernel{"InvalidWgsl", shaders::hybrid_kernel() + "\nfn broken() -> u32 { return 1.5; }\n",
                      {"hybrid-pt-compute", "hybrid-pt-terrain-compute", "hybrid-pt-voduza-spectral-reference-compute",
                       "hybrid-pt-terrain-publish-compute", "hybrid-pt-terrain-gbuffer-compute"}},
        // Valid WGSL without the entry point: only that pipeline is refused.
        RefusedKernel{"MissingMain", renamed_main(), {"hybrid-pt-compute"}}),
    [](const auto& info) { return std::string(info.param.name); });

class HybridDeviceLimits : public gpu::testing::GpuTest {};

TEST_P(HybridDeviceLimits, ADeviceWithDefaultStorageTextureLimitsIsRefusedByName) {
    // A device with the WebGPU default limits: four storage textures per stage.
    open_device();
    auto limits = gpu::device_limits(device());
    ASSERT_TRUE(limits.ok());
    // Guards the premise: on a device that allows 8 or more, the refusal below would have no
    // cause, so the test stops here.
    ASSERT_LT(limits->max_storage_textures_per_shader_stage, 8u);
    auto scene = HybridPathTracer::create_default_scene_layout(device());
    ASSERT_TRUE(scene.ok()) << scene.error().display();
    // The layout is created on its own first and moved in, so a failure to build it is reported
    // separately from the refusal under test.
    auto refused = HybridPathTracer::create_on_device(device(), shaders::hybrid_kernel(), std::move(*scene), false);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), ErrorKind::Device);
    // The expected text is built from the limit the device reports, so it holds for whatever value
    // below 8 a backend gives.
    EXPECT_EQ(refused.error().message(),
              "hybrid path tracer needs 8 storage textures per shader stage but the device allows " +
                  std::to_string(limits->max_storage_textures_per_shader_stage) +
                  " (max_storage_textures_per_shader_stage)");
}

QV_GPU_TEST_ON_BACKENDS(HybridDeviceLimits);

}  // namespace
}  // namespace qv::trace::hybrid
