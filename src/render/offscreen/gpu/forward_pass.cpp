/*
 * Draws a recorded forward pass into an offscreen colour target and returns its pixels as floats,
 * with or without a content cache. The entry point describes the work as a render graph; without a
 * cache declaration the graph's two passes, forward and readback, are run directly. With one, a
 * scheduler decides whether the forward pass is drawn or its stored pixels are written back into
 * the target, and the readback then reads that target in either case. Both routes share the same
 * drawing code, so a cached and an uncached render record the same commands.
 */
#include "render/offscreen/gpu/forward_pass.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "foundation/util/half_float.hpp"
#include "gpu/readback/texture_formats.hpp"
#include "gpu/readback/texture_readback.hpp"
#include "gpu/render_graph/offscreen/forward_graph.hpp"
#include "gpu/render_graph/offscreen/readback_pass.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "repro/render_cache/key.hpp"
#include "repro/render_cache/store.hpp"

namespace qv::render::offscreen::forward {
namespace {

namespace graph = gpu::render_graph::offscreen;

// Opens the fallback descriptor and so keeps its bytes distinct from descriptors that begin
// differently.
constexpr std::string_view kFallbackPipelineDomain = "quarvex.offscreen.forward/incomplete-v1";
// Both accepted formats are cached as four f32 per pixel.
constexpr std::uint64_t kBlobBytesPerPixel = 16;

// Writes the lowest byte first whatever the host's byte order, so equal values give equal bytes on
// different machines: 258 becomes 2, 1 and six zeros.
void append_u64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Works on the bit pattern, not on the value, so 0.0 and -0.0 produce different bytes although
// they compare equal.
void append_f64(std::vector<std::uint8_t>& out, double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    append_u64(out, bits);
}

// The two formats that the render accepts. restore_color relies on there being only these:
// whatever is not RGBA32Float is written as half floats.
bool is_hdr_format(WGPUTextureFormat format) {
    return format == WGPUTextureFormat_RGBA16Float || format == WGPUTextureFormat_RGBA32Float;
}

// Borrows the texture by address, so the result must not outlive targets.
graph::OffscreenColorTarget color_target(const ForwardTargets& targets) {
    return {&targets.color, targets.width, targets.height, targets.color_format};
}

// Encodes the forward pass and submits it without waiting for the GPU. The encoder goes either
// through the caller's timer or through a plain submission, not both.
Result<void> draw_and_submit(const gpu::Device& device, const gpu::Queue& queue, const ForwardTargets& targets,
                             const ClearColor& clear, const ForwardRecorder& recorder,
                             const std::optional<ForwardTiming>& timing) {
    gpu::CommandEncoder encoder = gpu::create_command_encoder(device, kForwardEncoderLabel);
    // A timing without a timer is treated like no timing at all.
    if (timing && timing->timer) {
        const auto scope = timing->timer->begin(encoder, timing->label);
        encode_forward_recorded(encoder, targets, clear, recorder);
        // The draw count is clamped, not truncated: a plain cast would turn 4294967296 draws into
        // 0.
        timing->timer->end(encoder, scope, static_cast<std::uint32_t>(std::min<std::uint64_t>(recorder.len(), UINT32_MAX)));
        // The timer takes over the encoder and submits it itself, so this branch must return
        // before the ordinary finish and submit below.
        auto submitted = timing->timer->submit(queue, std::move(encoder));
        if (!submitted.ok()) return unexpected(std::move(submitted).error());
        return {};
    }
    encode_forward_recorded(encoder, targets, clear, recorder);
    auto commands = gpu::finish_commands(device, encoder);
    if (!commands.ok()) return unexpected(std::move(commands).error());
    gpu::submit(queue, {&*commands});
    return {};
}

// Puts a stored blob (four f32 per pixel) back into the colour target, or
// writes nothing when the blob does not fit it.
Result<void> restore_color(const gpu::Queue& queue, const ForwardTargets& targets, const repro::render_cache::Bytes& blob) {
    // The inner error is turned into its display text and wrapped again, so the message carries
    // the prefix that display adds.
    if (!is_hdr_format(targets.color_format))
        return unexpected(Error::render(
            Error::render("offscreen forward cache cannot restore " + gpu::readback::texture_format_name(targets.color_format))
                .display()));
    // Widened before multiplying, so large targets do not wrap in 32 bits. A 4x2 target has 8
    // pixels and expects a blob of 128 bytes.
    const std::uint64_t pixels = std::uint64_t{targets.width} * targets.height;
    const std::uint64_t expected = kBlobBytesPerPixel * pixels;
    // A stored image of another size (another writer's, a target resized
    // under the same key material) is stored data that does not fit: the
    // scheduler sets it aside and draws the pass again.
    if (blob.size() != expected)
        return unexpected(Error::invalid_data("offscreen forward cached byte length mismatch: got " +
                                              std::to_string(blob.size()) + ", expected " + std::to_string(expected)));
    const gpu::Extent3D extent{targets.width, targets.height, 1};
    // The blob already has the texture's layout here, 16 bytes per pixel, and is written
    // unchanged.
    if (targets.color_format == WGPUTextureFormat_RGBA32Float) {
        gpu::write_texture(queue, {targets.color.texture()}, blob, {0, targets.width * 16, targets.height}, extent);
        return {};
    }
    // RGBA16Float needs each of the four channels narrowed, which halves the data from 16 to 8
    // bytes per pixel.
    std::vector<std::uint16_t> halves(static_cast<std::size_t>(pixels) * 4);
    for (std::size_t k = 0; k < halves.size(); ++k) {
        float v = 0.0f;
        // The blob is a plain byte array, so each float is copied out and not read through a cast
        // pointer.
        std::memcpy(&v, blob.data() + k * 4, 4);
        halves[k] = foundation::util::float_to_half(v);
    }
    // Rows are tightly packed, so a width of 100 gives 800 bytes per row. Queue writes in WebGPU
    // do not require the 256-byte row alignment that buffer-to-texture copies do.
    gpu::write_texture(queue, {targets.color.texture()},
                       std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(halves.data()),
                                                     halves.size() * 2),
                       {0, targets.width * 8, targets.height}, extent);
    return {};
}

// Steps the compiled plan by hand: announce the forward pass, draw, run the readback, then finish.
// Finishing consumes the plan, so compiled cannot be executed again afterwards.
Result<ForwardRender> render_uncached(const gpu::Device& device, const gpu::Queue& queue,
                                      const ForwardTargets& targets, const ClearColor& clear,
                                      const ForwardRecorder& recorder, const std::optional<ForwardTiming>& timing,
                                      graph::OffscreenForwardGraph& compiled) {
    // The plan is advanced before any drawing, so a refusal by the graph stops the call while the
    // target is still untouched.
    if (auto announced = compiled.plan.advance(graph::kForwardPass); !announced.ok())
        return unexpected(std::move(announced).error());
    if (auto drawn = draw_and_submit(device, queue, targets, clear, recorder, timing); !drawn.ok())
        return unexpected(std::move(drawn).error());
    auto pixels = graph::execute_offscreen_readback(compiled.plan, device, queue, color_target(targets));
    if (!pixels.ok()) return unexpected(std::move(pixels).error());
    if (auto finished = std::move(compiled.plan).finish(); !finished.ok())
        return unexpected(std::move(finished).error());
    // The second member stays empty because no scheduler ran and there is no cache report to give.
    return ForwardRender{std::move(*pixels), {}};
}

// Runs the same graph through a scheduler backed by a store on disk. The scheduler calls the
// executor for a pass with either a restore or an execute action, and the executor leaves the
// final pixels in a local variable for the return.
Result<ForwardRender> render_cached(const gpu::Device& device, const gpu::Queue& queue,
                                    const ForwardTargets& targets, const ClearColor& clear,
                                    const ForwardRecorder& recorder, const std::optional<ForwardTiming>& timing,
                                    const graph::OffscreenForwardGraph& compiled,
                                    const ForwardCacheDeclaration& declaration) {
    // A declared limit of 0 is raised to 1 byte before the store is opened.
    auto store = repro::render_cache::ContentStore::open(declaration.root, std::max<std::uint64_t>(declaration.max_bytes, 1),
                                                  declaration.verify_reads);
    if (!store.ok()) return unexpected(Error::render(store.error().message()));
    repro::render_cache::GraphScheduler scheduler;
    // Both fingerprints come from the declaration as given; nothing here checks that they describe
    // the current device or engine.
    scheduler.capability_fingerprint_bytes = declaration.capability_fingerprint_bytes;
    scheduler.engine_fingerprint_bytes = declaration.engine_fingerprint_bytes;
    scheduler.store = std::move(*store);
    // Gives the graph's external inputs a key derived from the declared bytes. Data that the draws
    // use but the declaration omits has no influence on this key.
    const repro::render_cache::ResourceKeys initial{
        {compiled.external_inputs, repro::render_cache::leaf_key(declaration.external_input_bytes)}};

    // Set only by the readback branch. It stays empty until then, which lets the end of the
    // function detect a run in which that pass did not execute.
    std::optional<std::vector<float>> pixels;
    // Captures by reference and is used only within this call, so the borrowed locals outlive it.
    const auto executor = [&](const std::string& pass,
                              const repro::render_cache::PassAction& action) -> Result<std::optional<repro::render_cache::Bytes>> {
        if (const auto* restore = std::get_if<repro::render_cache::RestorePass>(&action)) {
            // Only the forward pass has pixels that restore_color could write back, so a restore
            // request for another pass is an error.
            if (pass != graph::kForwardPass)
                return unexpected(Error::render("uncacheable pass \"" + pass + "\" unexpectedly requested restoration"));
            // A restore replaces the draw completely: the recorder is not called, the timer does
            // not run and the depth target is not written. Only the colour target can be relied on
            // afterwards.
            auto restored = restore_color(queue, targets, *restore->blob);
            if (!restored.ok()) return unexpected(std::move(restored).error());
            // No value means that there is no new output to hand back, since the blob came from
            // the store.
            return std::optional<repro::render_cache::Bytes>{};
        }
        const auto& execute = std::get<repro::render_cache::ExecutePass>(action);
        if (pass == graph::kForwardPass) {
            // Submission comes before the read below, which fetches the colour just drawn to make
            // the blob for the scheduler.
            if (auto drawn = draw_and_submit(device, queue, targets, clear, recorder, timing); !drawn.ok())
                return unexpected(std::move(drawn).error());
            auto floats = gpu::readback::read_hdr_texture(device, queue, targets.color, targets.width, targets.height,
                                                     targets.color_format);
            if (!floats.ok()) return unexpected(std::move(floats).error());
            // Four bytes per float, so four channels give the 16 bytes per pixel that
            // restore_color checks for.
            repro::render_cache::Bytes blob(floats->size() * 4);
            std::memcpy(blob.data(), floats->data(), blob.size());
            return std::optional<repro::render_cache::Bytes>{std::move(blob)};
        }
        if (pass == graph::kReadbackPass) {
            // Uses the barriers chosen by the scheduler and reads the target itself, so drawn and
            // restored pixels take the same way out.
            auto floats = graph::read_offscreen_color(device, queue, color_target(targets), execute.barriers);
            if (!floats.ok()) return unexpected(std::move(floats).error());
            pixels = std::move(*floats);
            // An empty blob, unlike the missing value of the restore branch, reports that the pass
            // executed but has no bytes to offer; its pixels leave through the captured variable.
            return std::optional<repro::render_cache::Bytes>{repro::render_cache::Bytes{}};
        }
        return unexpected(Error::render("unknown offscreen graph pass \"" + pass + "\""));
    };
    auto ran = scheduler.execute_graph_with(compiled.plan, initial, executor);
    if (!ran.ok()) return unexpected(Error::render(ran.error().message()));
    // A scheduler run can succeed without the readback branch having been reached, so success
    // alone does not prove that there are pixels.
    if (!pixels) return unexpected(Error::render("offscreen readback pass did not produce pixels"));
    // The report is taken out last because doing so consumes the scheduler.
    return ForwardRender{std::move(*pixels), std::move(scheduler).into_report()};
}

}  // namespace

// Allocates colour and depth textures of equal size along with their views. The format is accepted
// here even if it is not HDR; the render function is what refuses it.
Result<ForwardTargets> ForwardTargets::create(const gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                              WGPUTextureFormat color_format) {
    if (width == 0 || height == 0)
        return unexpected(Error::render("offscreen forward pass requires non-zero width/height"));
    // Each usage serves one step: RenderAttachment for drawing, CopySrc for the readback and
    // CopyDst for writing cached pixels back.
    gpu::TextureSpec color_spec{.label = kColorLabel,
                                .size = {width, height, 1},
                                .format = color_format,
                                .usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst |
                                         WGPUTextureUsage_RenderAttachment};
    auto color = qv::gpu::resources::tracked_create_texture(device, color_spec);
    if (!color.ok()) return unexpected(std::move(color).error());
    gpu::TextureSpec depth_spec{.label = kDepthLabel,
                                .size = {width, height, 1},
                                .format = WGPUTextureFormat_Depth32Float,
                                .usage = WGPUTextureUsage_RenderAttachment};
    auto depth = qv::gpu::resources::tracked_create_texture(device, depth_spec);
    if (!depth.ok()) return unexpected(std::move(depth).error());
    // Taken while color and depth still own their textures, before the moves in the return.
    gpu::TextureView color_view = color->create_view();
    gpu::TextureView depth_view = depth->create_view();
    return ForwardTargets{std::move(*color), std::move(color_view), std::move(*depth), std::move(depth_view),
                          width, height, color_format};
}

// Records one complete render pass into the caller's encoder, which is neither finished nor
// submitted here. The recorder supplies the pipelines and draws, and must leave the pass open
// because this function ends it.
void encode_forward_recorded(const gpu::CommandEncoder& encoder, const ForwardTargets& targets,
                             const ClearColor& clear, const ForwardRecorder& recorder) {
    gpu::RenderPassSpec spec;
    spec.label = kForwardPassLabel;
    gpu::ColorAttachment color;
    color.view = targets.color_view;
    color.clear = {clear[0], clear[1], clear[2], clear[3]};
    spec.colors.push_back(std::move(color));
    gpu::DepthAttachment depth;
    depth.view = targets.depth_view;
    spec.depth = std::move(depth);
    gpu::RenderPass pass = gpu::begin_render_pass(encoder, spec);
    recorder.record(pass);
    pass.end();
}

// Stands in for a pipeline description when the caller declares none. It contains the format and
// the number of draws but nothing about their content, so two different recordings with equal
// counts give the same bytes. The uncached route is the only one that uses it.
std::vector<std::uint8_t> fallback_pipeline_descriptor(WGPUTextureFormat color_format, std::uint64_t draws) {
    std::vector<std::uint8_t> out(kFallbackPipelineDomain.begin(), kFallbackPipelineDomain.end());
    // A zero byte separates the domain from the format name, so the two texts cannot run into each
    // other.
    out.push_back(0);
    const std::string name = gpu::readback::texture_format_name(color_format);
    out.insert(out.end(), name.begin(), name.end());
    append_u64(out, draws);
    return out;
}

// Serialises the clear values as 8-byte floats: four colour components plus the depth value make
// 40 bytes. The order is part of the encoding.
std::vector<std::uint8_t> fallback_uniform_bytes(const ClearColor& clear) {
    std::vector<std::uint8_t> out;
    for (double c : clear) append_f64(out, c);
    append_f64(out, 1.0);  // the depth clear
    return out;
}

// Describes the pass to the graph builder, checks the format, then picks the cached or the
// uncached route by whether a declaration was given.
Result<ForwardRender> render_forward_hdr_recorded(const gpu::Device& device, const gpu::Queue& queue,
                                                  const ForwardTargets& targets, const ClearColor& clear,
                                                  const ForwardRecorder& recorder,
                                                  const std::optional<ForwardTiming>& timing,
                                                  const std::optional<ForwardCacheDeclaration>& declaration) {
    graph::OffscreenForwardGraphInputs inputs;
    inputs.width = targets.width;
    inputs.height = targets.height;
    inputs.color_format = targets.color_format;
    // A declaration replaces the fallback bytes entirely; the clear colour and draw count are then
    // not added here, so the declared bytes have to cover them.
    if (declaration) {
        inputs.forward_pipeline_descriptor = declaration->pipeline_descriptor_bytes;
        inputs.forward_parameters = declaration->uniform_bytes;
        inputs.forward_pipelines_reconstructible = true;
        // The graph is given only the size of the external inputs; their content enters later,
        // through the leaf key in render_cached.
        inputs.external_input_bytes = declaration->external_input_bytes.size();
    } else {
        inputs.forward_pipeline_descriptor = fallback_pipeline_descriptor(targets.color_format, recorder.len());
        inputs.forward_parameters = fallback_uniform_bytes(clear);
    }
    auto compiled = graph::build_offscreen_forward_graph(inputs);
    if (!compiled.ok()) return unexpected(std::move(compiled).error());
    // Checked after the graph is built, so a graph error is reported ahead of an unsupported
    // format. Nothing has been drawn at this point.
    if (!is_hdr_format(targets.color_format))
        return unexpected(Error::render("offscreen forward HDR readback: unsupported color format " +
                                        gpu::readback::texture_format_name(targets.color_format)));
    if (!declaration) return render_uncached(device, queue, targets, clear, recorder, timing, *compiled);
    return render_cached(device, queue, targets, clear, recorder, timing, *compiled, *declaration);
}

}  // namespace qv::render::offscreen::forward
