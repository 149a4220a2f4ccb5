// Compute passes recorded through the helper layer: a pipeline with an
// explicit layout and one with a layout derived from the shader, direct and
// indirect dispatches, buffer clears, copies and mapped readback.
#include <cstring>
#include <numeric>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/shader_module.hpp"
#include "gpu/webgpu/sync.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::gpu::testing {
namespace {

// Adds each cell's own index to it.
constexpr std::string_view kAddIndex = R"(
@group(0) @binding(0) var<storage, read_write> cells: array<u32>;

@compute @workgroup_size(16)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    if (id.x < arrayLength(&cells)) {
        cells[id.x] = cells[id.x] + id.x;
    }
}
)";

// Four workgroups of the shader's 16 invocations cover these cells exactly.
constexpr std::uint32_t kCells = 64;
constexpr std::uint64_t kCellBytes = kCells * sizeof(std::uint32_t);

class ComputePassHelperTest : public GpuTest {
protected:
    // Copies the cells into a mappable buffer first, since WebGPU lets MapRead pair only with
    // CopyDst and `cells` is a storage buffer. `cells` therefore needs CopySrc. The copy is a
    // submission of its own, so call this after submitting the work whose result is wanted: the
    // queue runs submissions in order.
    std::vector<std::uint32_t> read_cells(const Buffer& cells) {
        auto readback = create_buffer(device(), readback_buffer("cells readback", kCellBytes));
        EXPECT_TRUE(readback.ok()) << readback.error().display();
        const CommandEncoder encoder = create_command_encoder(device(), "cells readback");
        copy_buffer_to_buffer(encoder, cells, 0, *readback, 0, kCellBytes);
        auto commands = finish_commands(device(), encoder);
        EXPECT_TRUE(commands.ok()) << commands.error().display();
        submit(queue(), {&*commands});
        auto bytes = map_read(device(), *readback, 0, kCellBytes);
        EXPECT_TRUE(bytes.ok()) << bytes.error().display();
        std::vector<std::uint32_t> values(kCells);
        // The checks here are EXPECT because ASSERT cannot return from a function with a value.
        // When the mapping fails the caller gets kCells zeros, which match neither test's expected
        // values.
        if (bytes.ok()) std::memcpy(values.data(), bytes->data(), kCellBytes);
        return values;
    }
};

TEST_P(ComputePassHelperTest, DirectAndIndirectDispatchesEachReachEveryCell) {
    auto module = create_shader_module(device(), "add index", kAddIndex);
    ASSERT_TRUE(module.ok()) << module.error().display();
    // The entry must agree with the shader's declaration: binding 0, visible to the compute stage,
    // and Storage for `read_write` access.
    auto layout = create_bind_group_layout(
        device(), "cells", {buffer_layout_entry(0, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage)});
    ASSERT_TRUE(layout.ok()) << layout.error().display();
    auto pipeline_layout = create_pipeline_layout(device(), "cells", {&*layout});
    ASSERT_TRUE(pipeline_layout.ok()) << pipeline_layout.error().display();
    auto pipeline = create_compute_pipeline(device(), {"add index", *pipeline_layout, {*module, "main"}});
    ASSERT_TRUE(pipeline.ok()) << pipeline.error().display();

    // A start value other than zero shows that the shader adds to the uploaded contents instead of
    // overwriting them.
    std::vector<std::uint32_t> start(kCells, 1000);
    auto cells = create_buffer_init(
        device(), {"cells", bytes_of(std::span<const std::uint32_t>(start)), WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc});
    ASSERT_TRUE(cells.ok()) << cells.error().display();
    // An indirect dispatch reads three consecutive u32 workgroup counts, x, y and z. 64 cells at
    // 16 per group take 4 groups, the same amount as the direct dispatch.
    const std::uint32_t arguments[3] = {workgroups_for(kCells, 16), 1, 1};
    auto indirect = create_buffer_init(device(), {"dispatch arguments", bytes_of(arguments), WGPUBufferUsage_Indirect});
    ASSERT_TRUE(indirect.ok()) << indirect.error().display();
    auto group = create_bind_group(device(), "cells", *layout, {buffer_entry(0, *cells)});
    ASSERT_TRUE(group.ok()) << group.error().display();

    const CommandEncoder encoder = create_command_encoder(device(), "add index twice");
    {
        // The block ends the pass object's life before the encoder is finished; WebGPU refuses to
        // finish an encoder while a pass on it is still open.
        ComputePass pass = begin_compute_pass(encoder, "add index twice");
        pass.set_pipeline(*pipeline);
        pass.set_bind_group(0, *group);
        pass.dispatch(workgroups_for(kCells, 16));
        // WebGPU orders the two dispatches, so this one reads what the first wrote. Pipeline and
        // bind group stay set between them.
        pass.dispatch_indirect(*indirect);
    }
    auto commands = finish_commands(device(), encoder);
    ASSERT_TRUE(commands.ok()) << commands.error().display();
    submit(queue(), {&*commands});

    std::vector<std::uint32_t> expected(kCells);
    // Each dispatch adds the index once, so cell 5 ends at 1000 + 2 * 5 = 1010. A lost dispatch
    // would leave 1005; cell 0 alone cannot tell the difference.
    for (std::uint32_t i = 0; i < kCells; ++i) expected[i] = 1000 + 2 * i;
    EXPECT_EQ(read_cells(*cells), expected);
}

TEST_P(ComputePassHelperTest, ADerivedLayoutServesTheGroupAndAClearZeroesARange) {
    auto module = create_shader_module(device(), "add index", kAddIndex);
    ASSERT_TRUE(module.ok()) << module.error().display();
    // The empty second field stands where the other test passes a pipeline layout, leaving the
    // layout to be derived from the shader.
    auto pipeline = create_compute_pipeline(device(), {"add index, derived layout", {}, {*module, "main"}});
    ASSERT_TRUE(pipeline.ok()) << pipeline.error().display();
    auto cells = create_buffer(device(), storage_buffer("cells", kCellBytes, WGPUBufferUsage_CopySrc));
    ASSERT_TRUE(cells.ok()) << cells.error().display();
    std::vector<std::uint32_t> start(kCells, 7);
    // A queue write takes effect before command buffers submitted later, so the clear and the
    // dispatch below both see the sevens.
    write_buffer(queue(), *cells, 0, bytes_of(std::span<const std::uint32_t>(start)));
    // A derived layout belongs to its pipeline: a separately created layout with equal entries
    // would not be compatible, so the group must be built on the one fetched here.
    auto group = create_bind_group(device(), "cells", bind_group_layout_of(*pipeline, 0), {buffer_entry(0, *cells)});
    ASSERT_TRUE(group.ok()) << group.error().display();

    const CommandEncoder encoder = create_command_encoder(device());
    // The range is 16 * 4 = 64 bytes, and WebGPU wants offset and size in multiples of 4. The
    // clear is recorded ahead of the pass so the shader adds to the zeros; after it, the clear
    // would wipe the sums.
    clear_buffer(encoder, *cells, 0, 16 * sizeof(std::uint32_t));  // cells 0..15 start at 0
    {
        ComputePass pass = begin_compute_pass(encoder);
        pass.set_pipeline(*pipeline);
        pass.set_bind_group(0, *group);
        pass.dispatch(workgroups_for(kCells, 16));
    }
    auto commands = finish_commands(device(), encoder);
    ASSERT_TRUE(commands.ok()) << commands.error().display();
    submit(queue(), {&*commands});

    std::vector<std::uint32_t> expected(kCells);
    // Cell 5 was cleared and ends at 0 + 5 = 5; cell 20 kept its 7 and ends at 27. Both sides of
    // the boundary at 16 are thus checked.
    for (std::uint32_t i = 0; i < kCells; ++i) expected[i] = (i < 16 ? 0 : 7) + i;
    EXPECT_EQ(read_cells(*cells), expected);
}

QV_GPU_TEST_ON_BACKENDS(ComputePassHelperTest);

}  // namespace
}  // namespace qv::gpu::testing
