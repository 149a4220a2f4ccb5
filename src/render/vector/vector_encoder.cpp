#include "render/vector/vector_encoder.hpp"

#include <string>
#include <utility>

#include "gpu/webgpu/sync.hpp"
#include "render/vector/vector_timestamps.hpp"

namespace qv::render::vector {

namespace {

gpu::RenderPassSpec cleared_pass(std::string_view label, const gpu::TextureView& target,
                                 std::optional<gpu::PassTimestamps> timestamps) {
    gpu::RenderPassSpec spec;
    spec.label = std::string(label);
    spec.colors.push_back(gpu::ColorAttachment{.view = target, .load = WGPULoadOp_Clear, .store = WGPUStoreOp_Store});
    spec.timestamps = std::move(timestamps);
    return spec;
}

Result<gpu::SubmissionIndex> finish_and_submit(const UploadedVectorScene& scene, const gpu::CommandEncoder& encoder) {
    auto commands = gpu::finish_commands(scene.device, encoder);
    QV_TRY(commands);
    return gpu::submit(scene.queue, {&*commands});
}

}  // namespace

VectorEncoder::VectorEncoder(const UploadedVectorScene& scene, std::string_view label)
    : scene_(&scene), encoder_(gpu::create_command_encoder(scene.device, label)) {}

void VectorEncoder::accumulate(const WeightedOIT& oit, const std::optional<gpu::PassTimestamps>& timestamps) {
    gpu::RenderPass pass = oit.begin_accumulation_timed(encoder_, timestamps);
    render_oit_scene(*scene_, pass);
    pass.end();
}

void VectorEncoder::compose(const WeightedOIT& oit, std::string_view pass_label, const gpu::TextureView& target,
                            std::optional<gpu::PassTimestamps> timestamps) {
    gpu::RenderPass pass = gpu::begin_render_pass(encoder_, cleared_pass(pass_label, target, std::move(timestamps)));
    oit.compose(pass);
    pass.end();
}

void VectorEncoder::pick(std::string_view pass_label, const gpu::TextureView& target,
                         std::optional<gpu::PassTimestamps> timestamps, std::uint32_t width, std::uint32_t height,
                         std::uint32_t base_pick_id) {
    gpu::RenderPass pass = gpu::begin_render_pass(encoder_, cleared_pass(pass_label, target, std::move(timestamps)));
    render_pick_scene(*scene_, pass, width, height, base_pick_id);
    pass.end();
}

void VectorEncoder::eye_dome(const EdlPass& lighting, std::string_view pass_label, const gpu::TextureView& target,
                             std::optional<gpu::PassTimestamps> timestamps) {
    gpu::RenderPass pass = gpu::begin_render_pass(encoder_, cleared_pass(pass_label, target, std::move(timestamps)));
    lighting.draw(pass);
    pass.end();
}

void VectorEncoder::resolve(const VectorPassTiming& timing) { timing.resolve(encoder_); }

Result<void> VectorEncoder::submit_and_wait() const {
    auto index = finish_and_submit(*scene_, encoder_);
    QV_TRY(index);
    gpu::poll_until(scene_->device, *index);
    return {};
}

Result<void> VectorEncoder::submit_and_wait_idle() const {
    QV_TRY(finish_and_submit(*scene_, encoder_));
    gpu::poll(scene_->device, gpu::PollMode::UntilIdle);
    return {};
}

Result<std::optional<repro::timing::OneShotTiming>> render_timed_pick_map(const UploadedVectorScene& scene,
                                                                   const gpu::TextureView& target,
                                                                   std::uint32_t width, std::uint32_t height,
                                                                   std::uint32_t base_pick_id) {
    gpu::CommandEncoder encoder = gpu::create_command_encoder(scene.device, "zk.Vector.RenderPick.Encoder");
    std::optional<repro::timing::OneShotTiming> timer;
    if (vector_timestamps_available(scene.device))
        timer.emplace(repro::timing::OneShotTiming::for_device(scene.device, scene.queue));
    {
        auto scope = timer ? timer->begin(encoder, "vector.pick") : std::nullopt;
        gpu::RenderPass pass =
            gpu::begin_render_pass(encoder, cleared_pass("zk.Vector.RenderPick.Pass", target, std::nullopt));
        render_pick_scene(scene, pass, width, height, base_pick_id);
        pass.end();
        if (timer) timer->end(encoder, std::move(scope), 1);
    }
    // The pick uniforms went through the queue while the pass was recorded.
    scene.flush_uploads();
    if (timer) {
        QV_TRY(timer->submit(scene.queue, std::move(encoder)));
    } else {
        QV_TRY(finish_and_submit(scene, encoder));
    }
    gpu::poll(scene.device, gpu::PollMode::UntilIdle);
    return timer;
}

}  // namespace qv::render::vector
