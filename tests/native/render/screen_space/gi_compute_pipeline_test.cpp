// Which entry point a GI pipeline runs, seen from what it writes: a module
// whose two entries leave different marks in a storage buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "render/screen_space/gi_compute_pipeline.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::render::screen_space {
namespace {

using gpu::testing::GpuTest;

// Builds one pipeline per label from the same module, dispatches it once and reads back the word
// its entry wrote. The mark travels from the storage buffer through a copy into a mappable buffer
// and then to the comparison. Both marks are nonzero because WebGPU buffers start zeroed, so a
// dispatch that wrote nothing matches neither.
constexpr const char* kMarkingShader = R"(
@group(0) @binding(0) var<storage, read_write> mark: array<u32, 1>;
@compute @workgroup_size(1) fn cs_gi_composite() { mark[0] = 1u; }
@compute @workgroup_size(1) fn cs_gi_debug() { mark[0] = 2u; }
)";

class GiComputePipelineTest : public GpuTest {};

TEST_P(GiComputePipelineTest, OnlyTheLabelDebugRunsTheDebugEntry) {
    const gpu::ShaderModule module = make_shader(kMarkingShader);
    auto layout = gpu::create_bind_group_layout(
        device(), "gi test layout",
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage, 4)});
    ASSERT_TRUE(layout.ok());
    struct Case {
        const char* label;
        std::uint32_t mark;
    };
    // Only the exact lower-case "debug" expects 2; "Debug" shows that case matters, and the empty
    // label also expects the composite entry.
    const Case cases[] = {{"composite", 1}, {"debug", 2}, {"Debug", 1}, {"", 1}};
    for (const Case& c : cases) {
        auto pipeline = create_gi_compute_pipeline(device(), module, *layout, c.label);
        ASSERT_TRUE(pipeline.ok()) << c.label;
        // New buffers for each case keep an earlier mark from passing as this one's. Two are
        // needed because WebGPU lets MapRead combine only with CopyDst, not with Storage.
        const gpu::Buffer marks = make_buffer(4, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
        const gpu::Buffer readback = make_buffer(4, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
        auto group = gpu::create_bind_group(device(), "gi test group", *layout, {gpu::buffer_entry(0, marks)});
        ASSERT_TRUE(group.ok());
        run_commands([&](const gpu::CommandEncoder& encoder) {
            gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "gi test");
            pass.set_pipeline(*pipeline);
            pass.set_bind_group(0, *group);
            pass.dispatch(1);
            // The pass must end before the encoder can record the copy, which then sees the
            // dispatch's write.
            pass.end();
            gpu::copy_buffer_to_buffer(encoder, marks, 0, readback, 0, 4);
        });
        auto bytes = gpu::map_read(device(), readback, 0, 4);
        // Stops before bytes is dereferenced if mapping failed.
        ASSERT_TRUE(bytes.ok()) << c.label;
        std::uint32_t mark = 0;
        std::memcpy(&mark, bytes->data(), 4);
        EXPECT_EQ(mark, c.mark) << "label '" << c.label << "'";
    }
}

QV_GPU_TEST_ON_BACKENDS(GiComputePipelineTest);

}  // namespace
}  // namespace qv::render::screen_space
