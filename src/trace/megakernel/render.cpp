/*
 * Renders a sphere scene with the megakernel and returns its pixels as bytes. The resource bundle
 * is built first, then one submission runs the dispatch, and a second copies the output texture
 * into a mappable buffer whose rows are converted to 8 bits. The device is polled until idle after
 * each submission, so the call returns only when the work is finished.
 */
#include "trace/megakernel/render.hpp"

#include <utility>

#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "trace/hybrid/rgba8_readback.hpp"

namespace qv::trace::megakernel {

trace::hybrid::FrameUniforms camera_uniforms(std::uint32_t width, std::uint32_t height, const trace::hybrid::Float3& origin,
                                      const trace::hybrid::CameraBasis& basis, float fov_y, float aspect, float exposure,
                                      std::uint32_t seed) {
    // Fields not set below keep the defaults of FrameUniforms.
    trace::hybrid::FrameUniforms u;
    u.width = u.full_width = width;
    u.height = u.full_height = height;
    u.cam_origin = origin;
    u.cam_fov_y = fov_y;
    u.cam_right = basis.right;
    u.cam_aspect = aspect;
    u.cam_up = basis.up;
    u.cam_exposure = exposure;
    u.cam_forward = basis.forward;
    u.seed_hi = seed;
    return u;
}

Result<void> encode_dispatch(const gpu::CommandEncoder& encoder, const DispatchResources& resources,
                             std::uint32_t width, std::uint32_t height) {
    // Tested before the pass is begun, so a refused pipeline records nothing into the caller's
    // encoder.
    if (!resources.pipeline)
        return unexpected(Error::render("pipeline pt-compute was refused by the device (validation_error)"));
    gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "pt-cpass");
    pass.set_pipeline(resources.pipeline);
    for (std::uint32_t group = 0; group < kBindGroups; ++group) pass.set_bind_group(group, resources.groups[group]);
    // Rounds up so that a partial block at the right or bottom edge is still covered: 100 pixels
    // give 13 workgroups, while 96 give exactly 12.
    pass.dispatch((width + 7) / 8, (height + 7) / 8, 1);
    return {};
}

Result<std::vector<std::uint8_t>> render_spheres(const trace::hybrid::FrameUniforms& uniforms,
                                                 std::span<const SphereMat> spheres) {
    auto context = gpu::context::try_ctx();
    if (!context.ok()) return unexpected(std::move(context).error());
    const gpu::Device& device = (*context)->device();
    const std::uint32_t width = uniforms.width;
    const std::uint32_t height = uniforms.height;

    auto made = create_dispatch_resources(device, uniforms, spheres);
    if (!made.ok()) return unexpected(std::move(made).error());
    // The bundle stays alive to the end of the function, because the second submission still
    // copies from its texture.
    const DispatchResources& r = *made;
    {
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "pt-encoder");
        QV_TRY(encode_dispatch(encoder, r, width, height));
        auto commands = gpu::finish_commands(device, encoder);
        if (!commands.ok()) return unexpected(std::move(commands).error());
        gpu::submit((*context)->queue(), {&*commands});
        gpu::poll(device, gpu::PollMode::UntilIdle);
    }

    auto pitch = trace::hybrid::rgba16f_copy_pitch(width);
    if (!pitch.ok()) return unexpected(std::move(pitch).error());
    // The pitch is widened before the multiplication, so the byte count is computed in 64 bits.
    // MapRead may be combined only with CopyDst in WebGPU, hence a separate buffer.
    auto read = gpu::resources::tracked_create_buffer(
        device, {"pt-readback", std::uint64_t{*pitch} * height, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, false});
    if (!read.ok()) return unexpected(std::move(read).error());
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "pt-readback-encoder");
    gpu::copy_texture_to_buffer(encoder, {.texture = r.out_tex.texture()}, {read->buffer(), {0, *pitch, height}},
                                {width, height, 1});
    auto commands = gpu::finish_commands(device, encoder);
    if (!commands.ok()) return unexpected(std::move(commands).error());
    gpu::submit((*context)->queue(), {&*commands});
    gpu::poll(device, gpu::PollMode::UntilIdle);
    // The pitch goes along because the copied rows may end in padding, which the tight result
    // leaves out.
    return trace::hybrid::map_rgba16f_rows_as_rgba8(device, read->buffer(), *pitch, width, height);
}

}  // namespace qv::trace::megakernel
