/*
 * Draws one fullscreen pass into a new texture, waits until the device is idle and hands the
 * texture over as a Frame. Shader, pipeline and texture are made first, and a failure in one of
 * them ends the call before anything is recorded. The timer then brackets the pass inside the same
 * encoder, and its result goes into the certificate only after the wait.
 */
#include "render/frames/debug_pattern.hpp"

#include "repro/certificate/capture.hpp"
#include "gpu/webgpu/fullscreen.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "repro/timing/one_shot.hpp"

namespace qv::render::frames {
namespace {

constexpr std::string_view kShaderPath = "src/shaders/debug_pattern.wgsl";
// The pipeline's target, the texture and the Frame must agree on this format. Being an sRGB one,
// it makes the GPU encode the shader's linear colours on write.
constexpr WGPUTextureFormat kFormat = WGPUTextureFormat_RGBA8UnormSrgb;

}  // namespace

Result<Frame> render_debug_pattern(const gpu::Device& device, const gpu::Queue& queue, std::uint32_t width,
                                   std::uint32_t height) {
    if (width == 0 || height == 0) return unexpected(Error::invalid_argument("pattern size must be positive"));
    auto shader = gpu::resources::shader_registry::create_library_module(device, kDebugPatternShaderLabel,
                                                         {gpu::kFullscreenTrianglePath, kShaderPath});
    QV_TRY(shader);
    auto pipeline = gpu::resources::shader_registry::create_render_pipeline_scoped(
        device, gpu::fullscreen_pipeline("quarvex.debug-pattern.pipeline", shader->module, "fs_main", {kFormat}));
    QV_TRY(pipeline);
    // CopySrc is what lets the Frame copy the pixels back to the host later; RenderAttachment is
    // needed by the pass below.
    auto texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("quarvex.debug-pattern.texture", width, height, kFormat,
                                WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding |
                                    WGPUTextureUsage_CopySrc));
    QV_TRY(texture);

    gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "quarvex.debug-pattern.encoder");
    auto timer = repro::timing::OneShotTiming::for_device(device, queue);
    const auto timed = timer.begin(encoder, "debug_pattern");
    gpu::resources::shader_registry::record_shader_use(*shader);
    gpu::draw_fullscreen(encoder, {.label = "quarvex.debug-pattern.pass",
                                   .targets = {{.view = texture->create_view()}},
                                   .pipeline = *pipeline});
    timer.end(encoder, timed, 1);
    QV_TRY(timer.submit(queue, std::move(encoder)));
    gpu::poll(device, gpu::PollMode::UntilIdle);
    // If the timer reports that it recorded nothing, the pass is entered by name here, so the
    // certificate lists it either way.
    if (!std::move(timer).record_into_certificate()) repro::certificate::record_pass("debug_pattern", 0.0, 1);

    return Frame(device, queue, std::move(*texture), width, height, kFormat);
}

}  // namespace qv::render::frames
