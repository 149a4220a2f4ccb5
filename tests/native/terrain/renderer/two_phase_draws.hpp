// Reading back what a two-phase culling phase wrote: the records of the
// selection's draws as the host sees them, storage buffers without
// copy-source usage read through a copying kernel, and a phase's draws in
// slot order.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/mapping.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/shader_module.hpp"
#include "gpu/webgpu/sync.hpp"
#include "terrain/renderer/inputs/clipmap/two_phase_resources.hpp"

namespace qv::terrain::renderer::testing {

// One draw's indirect arguments.
struct DrawArgs {
    std::uint32_t index_count = 0;
    std::uint32_t instance_count = 0;
    std::uint32_t first_index = 0;
    std::int32_t base_vertex = 0;
    std::uint32_t first_instance = 0;
    bool operator==(const DrawArgs&) const = default;
};
static_assert(sizeof(DrawArgs) == 20);

// One draw's instance record.
struct DrawInstance {
    std::array<float, 16> transform{};
    std::array<std::uint32_t, 2> tile_id_lod{};
    std::array<std::uint32_t, 2> pad{};
    bool operator==(const DrawInstance&) const = default;
};
static_assert(sizeof(DrawInstance) == 80);

inline std::vector<std::uint32_t> read_cull_storage_words(const gpu::Device& device, const gpu::Queue& queue,
                                                          const gpu::Buffer& source, std::uint32_t words) {
    auto module = gpu::create_shader_module(device, "test storage dump", R"(
@group(0) @binding(0) var<storage, read> source: array<u32>;
@group(0) @binding(1) var<storage, read_write> copied: array<u32>;
@compute @workgroup_size(64) fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    if (id.x < arrayLength(&copied)) { copied[id.x] = source[id.x]; }
})");
    EXPECT_TRUE(module.ok()) << module.error().message();
    auto pipeline = gpu::create_compute_pipeline(device, {"test storage dump", {}, {*module, "main", {}}});
    EXPECT_TRUE(pipeline.ok()) << pipeline.error().message();
    const std::uint64_t bytes = std::uint64_t{4} * words;
    auto target = gpu::create_buffer(device, gpu::storage_buffer("test storage dump", bytes, WGPUBufferUsage_CopySrc));
    auto readback = gpu::create_buffer(device, gpu::readback_buffer("test storage dump", bytes));
    auto group = gpu::create_bind_group(device, "test storage dump", gpu::bind_group_layout_of(*pipeline, 0),
                                        {gpu::buffer_entry(0, source), gpu::buffer_entry(1, *target)});
    EXPECT_TRUE(group.ok()) << group.error().message();
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "test storage dump");
    {
        gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "test storage dump");
        pass.set_pipeline(*pipeline);
        pass.set_bind_group(0, *group);
        pass.dispatch(gpu::workgroups_for(words, 64));
    }
    gpu::copy_buffer_to_buffer(encoder, *target, 0, *readback, 0, bytes);
    auto commands = gpu::finish_commands(device, encoder);
    EXPECT_TRUE(commands.ok()) << commands.error().message();
    gpu::poll_until(device, gpu::submit(queue, {&*commands}));
    auto data = gpu::map_read(device, *readback, 0, bytes);
    EXPECT_TRUE(data.ok()) << data.error().message();
    std::vector<std::uint32_t> out(words);
    std::memcpy(out.data(), data->data(), bytes);
    return out;
}

// The draws a phase wrote: its count from the header, then each slot's
// arguments and instance.
struct PhaseDraws {
    std::uint32_t count = 0;
    std::vector<DrawArgs> args;
    std::vector<DrawInstance> instances;
    bool operator==(const PhaseDraws&) const = default;
};

inline PhaseDraws read_draws(const gpu::Device& device, const gpu::Queue& queue,
                             const two_phase::CullDrawResources& out) {
    PhaseDraws draws;
    draws.count = read_cull_storage_words(device, queue, out.header.buffer(), 4)[0];
    const auto args = read_cull_storage_words(device, queue, out.indirect.buffer(), out.capacity * 5);
    const auto instances = read_cull_storage_words(device, queue, out.instances.buffer(), out.capacity * 20);
    // A count past the capacity is a fault the callers' comparisons of the
    // count show; the slots read are only those the buffers hold.
    const std::uint32_t slots = std::min(draws.count, out.capacity);
    draws.args.resize(slots);
    draws.instances.resize(slots);
    std::memcpy(static_cast<void*>(draws.args.data()), args.data(), slots * sizeof(DrawArgs));
    std::memcpy(static_cast<void*>(draws.instances.data()), instances.data(), slots * sizeof(DrawInstance));
    return draws;
}

}  // namespace qv::terrain::renderer::testing
