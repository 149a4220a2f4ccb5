/*
 * Doubles a small set of known signed integers on the GPU and compares the result with the same
 * sum done on the CPU. The values are uploaded to one storage buffer, changed in place, copied to
 * a readback buffer and mapped. A stage that reports failure ends the check with its error, so
 * success means that compiling, dispatching, copying and mapping worked together.
 */
#include "gpu/diagnostics/compute_selfcheck.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "shaders/library.hpp"

namespace qv::gpu::diagnostics {

namespace {

constexpr const char* kShaderPath = "src/shaders/selfcheck_doubler.wgsl";
// 64 values take 256 bytes. The single workgroup dispatched below has to cover them all, so this
// count and the kernel's workgroup size must change together.
constexpr std::uint32_t kCount = 64;
constexpr std::uint64_t kBytes = kCount * sizeof(std::int32_t);

}  // namespace

Result<void> compute_selfcheck(const gpu::Device& device, const gpu::Queue& queue) {
    std::vector<std::int32_t> values(kCount);
    // The values run from -20 to 43, which covers both signs and zero. Doubled they span -40 to
    // 86, far from overflow.
    for (std::uint32_t i = 0; i < kCount; ++i) values[i] = static_cast<std::int32_t>(i) - 20;

    auto shader =
        gpu::resources::shader_registry::create_labeled_shader_module(device, "selfcheck.doubler", shaders::required_text(kShaderPath));
    QV_TRY(shader);
    auto storage = gpu::resources::tracked_create_buffer(
        device, gpu::storage_buffer("selfcheck.values", kBytes, WGPUBufferUsage_CopySrc));
    QV_TRY(storage);
    auto readback = gpu::resources::tracked_create_buffer(device, gpu::readback_buffer("selfcheck.readback", kBytes));
    QV_TRY(readback);
    gpu::write_buffer(queue, storage->buffer(), 0, gpu::bytes_of(std::span<const std::int32_t>(values)));

    auto pipeline = gpu::resources::shader_registry::create_compute_pipeline_scoped(
        device, {.label = "selfcheck.doubler", .compute = {shader->module, "main"}});
    if (!pipeline)
        return unexpected(Error::render("compute self-check pipeline").caused_by(std::move(pipeline).error()));
    // The pipeline was created without a layout, so WebGPU derives one from the shader. Such a
    // layout matches only bind groups made from that same pipeline, hence the lookup here.
    auto group = gpu::create_bind_group(device, "selfcheck.values", gpu::bind_group_layout_of(*pipeline, 0),
                                        {gpu::buffer_entry(0, storage->buffer(), 0, kBytes)});
    QV_TRY(group);

    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device);
    gpu::resources::shader_registry::record_shader_use(*shader);
    {
        gpu::ComputePass pass = gpu::begin_compute_pass(encoder);
        pass.set_pipeline(*pipeline);
        pass.set_bind_group(0, *group);
        pass.dispatch(1);
    }
    gpu::copy_buffer_to_buffer(encoder, storage->buffer(), 0, readback->buffer(), 0, kBytes);
    auto commands = gpu::finish_commands(device, encoder);
    QV_TRY(commands);
    gpu::submit(queue, {&*commands});

    // A start-up check with nothing queued ahead of it: a device that does
    // not answer in time is refused rather than waited on.
    auto bytes = gpu::map_read(device, readback->buffer(), 0, kBytes, gpu::kDefaultWaitTimeout);
    QV_TRY(bytes);
    std::vector<std::int32_t> doubled(kCount);
    // The mapped result is plain bytes, so it is copied into integers rather than read through a
    // cast pointer.
    std::memcpy(doubled.data(), bytes->data(), kBytes);
    for (std::uint32_t i = 0; i < kCount; ++i) {
        // Stops at the first mismatch. Had the kernel not run, value 0 would come back as -20
        // where -40 is expected.
        if (doubled[i] != values[i] * 2) {
            return unexpected(Error::render("compute self-check: value " + std::to_string(i) + " came back as " +
                                            std::to_string(doubled[i]) + ", expected " +
                                            std::to_string(values[i] * 2)));
        }
    }
    return {};
}

}  // namespace qv::gpu::diagnostics
