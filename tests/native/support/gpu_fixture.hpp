// The GPU tests' device on one backend, and the few object builders they
// share. Tests on a backend without an adapter here are skipped.
//
// Every test of a binary on a backend works on one device, opened by the
// first of them: opening a device, and compiling the pipelines the device
// keeps (gpu/webgpu/object_cache.hpp), cost more than most tests themselves on a
// software rasteriser. What a shared device reports while a test runs goes
// to that test's `reports_`; a device lost by a test is replaced for the
// next one. A test that changes the device itself (destroys it, drops it,
// counts what it compiles) opens one of its own: its suite overrides
// `wants_own_device`, or the test calls `open_device`.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/instance.hpp"

namespace qv::gpu {
// Names the backend in gtest's messages about a parameterised test.
inline void PrintTo(Backend backend, std::ostream* out) { *out << display_name(backend); }
}  // namespace qv::gpu

namespace qv::gpu::testing {

// Uncaptured errors and losses reported by a device, for tests to inspect.
struct DeviceReports {
    std::mutex mutex;
    std::vector<std::pair<GpuErrorType, std::string>> errors;
    std::vector<std::pair<DeviceLostReason, std::string>> losses;

    std::vector<std::pair<GpuErrorType, std::string>> take_errors();
};

class GpuTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override;
    void TearDown() override;

    // True for a suite whose every test needs a device of its own.
    virtual bool wants_own_device() const { return false; }

    // Opens a device of the test's own, in place of the shared one, with
    // the features given, on an instance and adapter of its own (which
    // `instance_` and `adapter_` then are); skips the test when the adapter
    // lacks a feature. A test that requests more devices from `adapter_`
    // opens its own first: they must not share an adapter with the binary's.
    // With `adapter_limits`, the device asks for the adapter's own limits
    // in place of the WebGPU defaults (as the engine's context does outside
    // deterministic mode), for layouts wider than the defaults allow.
    void open_device(FeatureList features = {}, bool adapter_limits = false);

    // The raw entry points, for the GPU layer's own tests.
    const Api& a() const { return loaded_api(); }
    // The test's own device once it opened one, else the shared one.
    const Device& device() const { return context_ ? context_->device() : shared_->device(); }
    const Queue& queue() const { return context_ ? context_->queue() : shared_->queue(); }

    Buffer make_buffer(std::uint64_t size, WGPUBufferUsage usage, const void* data = nullptr);
    Texture make_texture(std::uint32_t width, std::uint32_t height, WGPUTextureFormat format,
                         WGPUTextureUsage usage);
    TextureView make_view(const Texture& texture);
    ShaderModule make_shader(std::string_view wgsl);
    // A triangle-list pipeline with entry points "vs" and "fs", no vertex
    // buffers, an automatic layout and, when given, a Less depth test.
    RenderPipeline make_render_pipeline(const ShaderModule& shader, WGPUTextureFormat color_format,
                                        std::optional<WGPUTextureFormat> depth_format = std::nullopt);
    // Records a pass that clears the targets (depth to 1) and then runs `draw`.
    void render_pass(const CommandEncoder& encoder, const TextureView& color, Color clear, const TextureView* depth,
                     const std::function<void(RenderPass&)>& draw);
    // Capability probes, for tests that skip what the device cannot do. Each
    // tries the smallest case of the operation inside a validation scope.
    // Renders a clear into a 1x1 texture of the format and copies it out.
    bool can_render_to(WGPUTextureFormat format);
    // Clears a 1x1 depth texture of the format and copies it into a buffer.
    bool can_copy_depth_to_buffer(WGPUTextureFormat format);

    // Encodes with `record`, submits and waits for the GPU.
    template <class Record>
    void run_commands(Record&& record) {
        const CommandEncoder encoder = create_command_encoder(device(), "gpu test commands");
        record(encoder);
        finish_and_wait(encoder);
    }

    Instance instance_;
    Adapter adapter_;
    // The test's own device, when it has one.
    std::optional<DeviceContext> context_;
    DeviceReports reports_;

private:
    void finish_and_wait(const CommandEncoder& encoder);

    // The binary's device on this backend, while this test uses it.
    const DeviceContext* shared_ = nullptr;
};

// Instantiates a GpuTest-derived suite once per backend worth trying here.
#define QV_GPU_TEST_ON_BACKENDS(Suite)                                                        \
    INSTANTIATE_TEST_SUITE_P(Backends, Suite,                                                 \
                             ::testing::Values(::qv::gpu::Backend::Vulkan, ::qv::gpu::Backend::Gl), \
                             [](const auto& info) { return std::string(display_name(info.param)); })

}  // namespace qv::gpu::testing
