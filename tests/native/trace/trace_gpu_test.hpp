// What the path tracer's GPU tests share: a device with the adapter's own
// limits (the tracer's layouts bind more storage buffers than the WebGPU
// defaults allow), compute pipelines from assembled texts, dispatches of
// a pipeline with its groups, and buffer read-back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/memory/ledger.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/shader_module.hpp"
#include "shaders/assembly.hpp"
#include "shaders/library.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::trace::testing {

// The texts under the library paths, then the extra text, joined as the
// kernels are.
inline std::string assembled(std::initializer_list<std::string_view> paths, std::string_view extra = {}) {
    std::vector<shaders::ShaderPart> parts;
    for (std::string_view path : paths) parts.push_back({path, shaders::required_text(path), false});
    if (!extra.empty()) parts.push_back({"test entry", extra, false});
    return shaders::assemble_parts(parts);
}

// The label a tracked buffer was booked under.
inline std::string ledger_label(const gpu::resources::TrackedBuffer& buffer) {
    const auto entry = foundation::memory::AllocationLedger::global().entry(buffer.booking().id());
    return entry ? entry->label : std::string("(not booked)");
}

class TraceGpuTest : public gpu::testing::GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The binary's shared device has the default limits; the tracer needs more.
        open_device({}, true);
        if (IsSkipped() || HasFatalFailure()) return;
        auto limits = gpu::device_limits(device());
        ASSERT_TRUE(limits.ok()) << limits.error().display();
        if (limits->max_storage_buffers_per_shader_stage < storage_buffers_needed())
            GTEST_SKIP() << "the adapter binds " << limits->max_storage_buffers_per_shader_stage
                         << " storage buffers per stage, the tests " << storage_buffers_needed();
    }

    // The scene group alone binds nineteen storage buffers; tests of
    // smaller kernels ask for fewer.
    virtual std::uint32_t storage_buffers_needed() const { return 26; }

    gpu::ComputePipeline pipeline_of(const std::string& wgsl, const char* entry = "main") {
        gpu::ShaderModule module = make_shader(wgsl);
        auto pipeline = gpu::create_compute_pipeline(device(), {.label = "trace test", .compute = {module, entry}});
        EXPECT_TRUE(pipeline.ok()) << pipeline.error().display();
        return pipeline.ok() ? std::move(*pipeline) : gpu::ComputePipeline();
    }

    // Binds each group's buffers (binding numbers as given) to the
    // pipeline's derived layouts and dispatches it once.
    struct GroupBuffers {
        std::uint32_t group;
        std::vector<std::pair<std::uint32_t, const gpu::Buffer*>> buffers;
    };
    // A pipeline with an explicit layout passes its group layouts, by group.
    void dispatch(const gpu::ComputePipeline& pipeline, const std::vector<GroupBuffers>& groups, std::uint32_t x,
                  std::uint32_t y = 1, const std::map<std::uint32_t, const gpu::BindGroupLayout*>& layouts = {}) {
        std::vector<std::pair<std::uint32_t, gpu::BindGroup>> made;
        for (const GroupBuffers& g : groups) {
            std::vector<WGPUBindGroupEntry> entries;
            for (const auto& [binding, buffer] : g.buffers) entries.push_back(gpu::buffer_entry(binding, *buffer));
            const auto explicit_layout = layouts.find(g.group);
            auto group = gpu::create_bind_group(device(), "trace test group",
                                                explicit_layout != layouts.end()
                                                    ? *explicit_layout->second
                                                    : gpu::bind_group_layout_of(pipeline, g.group),
                                                entries);
            ASSERT_TRUE(group.ok()) << group.error().display();
            made.emplace_back(g.group, std::move(*group));
        }
        run_commands([&](const gpu::CommandEncoder& encoder) {
            gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "trace test");
            pass.set_pipeline(pipeline);
            for (const auto& [index, group] : made) pass.set_bind_group(index, group);
            pass.dispatch(x, y);
        });
    }

    gpu::Buffer storage(const void* data, std::uint64_t size) {
        return make_buffer(size, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc, data);
    }
    template <class T>
    gpu::Buffer storage_of(const std::vector<T>& values) {
        return storage(values.data(), values.size() * sizeof(T));
    }
    template <class T>
    gpu::Buffer uniform_of(const T& value) {
        return make_buffer(sizeof(T), WGPUBufferUsage_Uniform, &value);
    }

    std::vector<std::uint8_t> read_bytes(const gpu::Buffer& buffer, std::uint64_t size) {
        gpu::Buffer staging = make_buffer(size, WGPUBufferUsage_CopyDst | WGPUBufferUsage_MapRead);
        run_commands([&](const gpu::CommandEncoder& encoder) {
            gpu::copy_buffer_to_buffer(encoder, buffer, 0, staging, 0, size);
        });
        auto bytes = gpu::map_read(device(), staging, 0, size);
        EXPECT_TRUE(bytes.ok()) << bytes.error().display();
        return bytes.ok() ? *bytes : std::vector<std::uint8_t>{};
    }
    template <class T>
    std::vector<T> read_as(const gpu::Buffer& buffer, std::size_t count) {
        const auto bytes = read_bytes(buffer, count * sizeof(T));
        std::vector<T> values(count);
        if (bytes.size() == count * sizeof(T)) std::memcpy(values.data(), bytes.data(), bytes.size());
        return values;
    }
};

}  // namespace qv::trace::testing
