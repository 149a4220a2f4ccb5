/*
 * Takes one image from host memory through one finishing pass and back. Each run checks the input
 * sizes, builds a fresh pass, uploads the image as half floats, then hands run_and_read a lambda
 * that records the draw; run_and_read makes the target and the encoder, submits and reads back.
 * The passes and textures last for one call, so runs share none of them. The first failure ends
 * the run and is returned.
 */
#include "viewer/post/gpu/host_image_runs.hpp"

#include <string>

#include "foundation/util/half_float.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/webgpu/textures.hpp"
#include "terrain/depth_restore/depth_restorer.hpp"
#include "viewer/post/gpu/dof_pass.hpp"
#include "viewer/post/gpu/motion_blur_accumulator.hpp"
#include "viewer/post/gpu/post_process_pass.hpp"

namespace qv::viewer::post {

namespace {

// Input, output and pipeline share this format, and WebGPU demands that a pipeline's target format
// match its attachment. Four 2-byte halves make 8 bytes a pixel, a figure written out again in
// upload and in the readback, so they change together.
constexpr WGPUTextureFormat kHostFormat = WGPUTextureFormat_RGBA16Float;

// A texture cannot have an empty extent, so zero sides stop here, before any GPU object is made.
// The upper limit also keeps the 32-bit row size in upload small: 4096 * 8 is 32768 bytes.
Result<void> check_image(const HostImage& image) {
    if (image.width == 0 || image.height == 0 || image.width > kMaxHostImageSide ||
        image.height > kMaxHostImageSide)
        return unexpected(Error::invalid_argument("an image of " + std::to_string(image.width) + "x" +
                                                  std::to_string(image.height) + " pixels is outside 1 to " +
                                                  std::to_string(kMaxHostImageSide) + " a side"));
    // The size_t operand comes first so that the whole product is computed in that type; a 3x2
    // image needs 3 * 2 * 4 = 24 values.
    if (image.rgba.size() != std::size_t{image.width} * image.height * 4)
        return unexpected(Error::invalid_argument("the image holds " + std::to_string(image.rgba.size()) +
                                                  " values, not four a pixel"));
    return {};
}

Result<gpu::resources::TrackedTexture> upload(const gpu::Device& device, const gpu::Queue& queue,
                                         const HostImage& image) {
    auto texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("post.host_input", image.width, image.height, kHostFormat,
                                static_cast<WGPUTextureUsage>(WGPUTextureUsage_TextureBinding |
                                                              WGPUTextureUsage_CopyDst)));
    if (!texture) return unexpected(std::move(texture).error());
    // Precision drops here: a half has 11 significant bits and a largest finite value of 65504, so
    // a result can differ from the same formula worked in 32-bit floats.
    std::vector<std::uint16_t> halves(image.rgba.size());
    for (std::size_t i = 0; i < halves.size(); ++i) halves[i] = foundation::util::float_to_half(image.rgba[i]);
    // Queue writes need no 256-byte row alignment, so rows are packed: 100 pixels take 800 bytes.
    // The data is copied during the call, which lets `halves` end with this function.
    gpu::write_texture(queue, {texture->texture()}, gpu::bytes_of(std::span<const std::uint16_t>(halves)),
                       {0, image.width * 8, image.height}, {image.width, image.height, 1});
    return texture;
}

Result<gpu::resources::TrackedTexture> output_target(const gpu::Device& device, std::uint32_t width,
                                                std::uint32_t height) {
    return gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("post.host_output", width, height, kHostFormat,
                                static_cast<WGPUTextureUsage>(WGPUTextureUsage_RenderAttachment |
                                                              WGPUTextureUsage_CopySrc)));
}

// Submits what was recorded and reads the output back.
template <class Record>
Result<HostImage> run_and_read(const gpu::Device& device, const gpu::Queue& queue, std::uint32_t width,
                               std::uint32_t height, Record&& record) {
    auto output = output_target(device, width, height);
    if (!output) return unexpected(std::move(output).error());
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "post.host_run");
    // A failed recording returns before the submission, so its commands do not run. `record` is
    // called here and not kept, which is why the callers' lambdas may capture their locals by
    // reference.
    if (auto recorded = record(encoder, output->create_view()); !recorded) return unexpected(recorded.error());
    auto commands = gpu::finish_commands(device, encoder);
    if (!commands) return unexpected(std::move(commands).error());
    gpu::submit(queue, {&*commands});
    // The readback has to follow the submission, or it would not see the draw; 8 is the bytes in
    // one pixel of kHostFormat.
    auto bytes = gpu::read_texture(device, queue, output->texture(), 8);
    if (!bytes) return unexpected(std::move(bytes).error());
    return HostImage{width, height, foundation::util::halves_to_floats(*bytes)};
}

}  // namespace

Result<HostImage> run_dof_direction_on_image(const gpu::Device& device, const gpu::Queue& queue,
                                             const HostImage& color, std::span<const float> depth,
                                             const DofPassUniforms& uniforms) {
    if (auto ok = check_image(color); !ok) return unexpected(ok.error());
    // The depth values are only counted, not checked for range.
    if (depth.size() != std::size_t{color.width} * color.height)
        return unexpected(Error::invalid_argument("the depth holds " + std::to_string(depth.size()) +
                                                  " values, not one a pixel"));
    auto pass = DofPass::create(device, kHostFormat);
    if (!pass) return unexpected(std::move(pass).error());
    auto input = upload(device, queue, color);
    if (!input) return unexpected(std::move(input).error());
    auto depth_texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("post.host_depth", color.width, color.height, WGPUTextureFormat_Depth32Float,
                                static_cast<WGPUTextureUsage>(WGPUTextureUsage_RenderAttachment |
                                                              WGPUTextureUsage_TextureBinding)));
    if (!depth_texture) return unexpected(std::move(depth_texture).error());
    // WebGPU does not let a queue write fill a Depth32Float texture, so the floats go in as
    // R32Float data through the restorer. This comes before the blur is submitted, since the blur
    // samples the depth.
    auto restorer = qv::terrain::depth_restore::DepthRestorer::create(device);
    if (!restorer) return unexpected(std::move(restorer).error());
    const auto depth_bytes = gpu::bytes_of(depth);
    if (auto restored = restorer->restore(device, queue, *depth_texture,
                                          {depth_bytes, color.width, color.height, 1, WGPUTextureFormat_R32Float});
        !restored)
        return unexpected(restored.error());
    // Replaces the contents the buffer got in create. The horizontal buffer serves for either
    // direction here, because the pass takes its parameters from whichever buffer it is given.
    gpu::write_value(queue, pass->horizontal_uniforms(), uniforms);
    return run_and_read(device, queue, color.width, color.height,
                        [&](const gpu::CommandEncoder& encoder, const gpu::TextureView& output) {
                            return pass->render_pass_with_buffer(encoder, input->create_view(),
                                                                 depth_texture->create_view(), output,
                                                                 pass->horizontal_uniforms());
                        });
}

// apply_from_input reads the uploaded texture directly, so the pass's own intermediate is not
// needed. It also writes the uniform block itself, unlike the blur run, which fills the buffer
// beforehand.
Result<HostImage> run_lens_on_image(const gpu::Device& device, const gpu::Queue& queue, const HostImage& color,
                                    const LensValues& lens) {
    if (auto ok = check_image(color); !ok) return unexpected(ok.error());
    auto pass = PostProcessPass::create(device, kHostFormat);
    if (!pass) return unexpected(std::move(pass).error());
    auto input = upload(device, queue, color);
    if (!input) return unexpected(std::move(input).error());
    return run_and_read(device, queue, color.width, color.height,
                        [&](const gpu::CommandEncoder& encoder, const gpu::TextureView& output) {
                            return pass->apply_from_input(encoder, queue, input->create_view(), output, color.width,
                                                          color.height, lens);
                        });
}

// The sum itself has to fit a half float: four sub-frames of 0.5 arrive as 2.0 and come back as
// 0.5, but sixteen of 5000 add up to 80000, beyond 65504.
Result<HostImage> run_motion_blur_resolve_on_image(const gpu::Device& device, const gpu::Queue& queue,
                                                   const HostImage& accumulation, std::uint32_t sample_count) {
    if (auto ok = check_image(accumulation); !ok) return unexpected(ok.error());
    auto resolve = MotionBlurAccumulator::create(device, kHostFormat);
    if (!resolve) return unexpected(std::move(resolve).error());
    auto input = upload(device, queue, accumulation);
    if (!input) return unexpected(std::move(input).error());
    return run_and_read(device, queue, accumulation.width, accumulation.height,
                        [&](const gpu::CommandEncoder& encoder, const gpu::TextureView& output) {
                            return resolve->resolve(encoder, queue, input->create_view(), output, accumulation.width,
                                                    accumulation.height, sample_count);
                        });
}

}  // namespace qv::viewer::post
