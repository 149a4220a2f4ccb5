// The jitter program's records against the host's, and its pipelines on the
// shared device.
#include "gpu/double_float/jitter_pipeline.hpp"

#include <gtest/gtest.h>

#include <cstddef>

#include "gpu/double_float/harness.hpp"
#include "gpu/double_float/selftest.hpp"
#include "shaders/library.hpp"
#include "support/gpu_fixture.hpp"
#include "support/host_block_layout.hpp"

namespace qv::gpu::double_float {
namespace {

using qv::gpu::testing::GpuTest;

// Joins the jitter program to the double-float library for one variant, in the way the harness
// assembles its own entry point.
std::string jitter_source(TwoProdVariant variant) {
    return assemble_with_entry(variant, shaders::required_text(kJitterProgramPath));
}

// Host structs are copied to and from GPU buffers as raw bytes, so every member offset and the
// total size must equal those in the shader source. A member added or moved on one side only makes
// this test fail.
TEST(JitterRecords, MatchTheProgramsLayout) {
    const std::string source = jitter_source(TwoProdVariant::Fma);
    qv::testing::expect_host_block_layout(source, "DDVec3",
                                          {{"x", offsetof(DDVec3, x)}, {"y", offsetof(DDVec3, y)},
                                           {"z", offsetof(DDVec3, z)}},
                                          sizeof(DDVec3));
    // The padding is a named member on both sides, so its offset is checked too.
    qv::testing::expect_host_block_layout(source, "CameraPair",
                                          {{"camera_dd", offsetof(CameraPair, camera_dd)},
                                           {"padding", offsetof(CameraPair, padding)},
                                           {"raw_f32", offsetof(CameraPair, raw_f32)}},
                                          sizeof(CameraPair));
    // The shader calls this block Globals, while the host type is JitterGlobals; the member names
    // are the same.
    qv::testing::expect_host_block_layout(source, "Globals",
                                          {{"view_proj", offsetof(JitterGlobals, view_proj)},
                                           {"frame_count", offsetof(JitterGlobals, frame_count)},
                                           {"width", offsetof(JitterGlobals, width)},
                                           {"height", offsetof(JitterGlobals, height)},
                                           {"render_frame", offsetof(JitterGlobals, render_frame)}},
                                          sizeof(JitterGlobals));
}

class JitterPipelinesOnDevice : public GpuTest {};

TEST_P(JitterPipelinesOnDevice, BuildForBothProducts) {
    for (const TwoProdVariant variant : {TwoProdVariant::Fma, TwoProdVariant::Split}) {
        auto pipelines = create_pipelines(device(), variant);
        // The assertion ends the test at the first failure, so Split is not tried when Fma does
        // not build.
        ASSERT_TRUE(pipelines.ok()) << pipelines.error().display();
    }
}

TEST_P(JitterPipelinesOnDevice, ReadingNoMeasurementsTouchesNoBuffer) {
    // The buffer is an empty handle that could not be mapped, so a count of zero must return an
    // empty list before reaching it.
    auto pairs = read_measurements(device(), qv::gpu::Buffer(), 0);
    ASSERT_TRUE(pairs.ok());
    EXPECT_TRUE(pairs->empty());
}

QV_GPU_TEST_ON_BACKENDS(JitterPipelinesOnDevice);

}  // namespace
}  // namespace qv::gpu::double_float
