// One wavefront frame. The ray queue's counters run over the whole frame:
// ray generation and every scatter pass append, and each iteration processes
// the rays appended since the previous one. Its slots are a ring, so a path
// of any length fits: one iteration pushes at most one continuation for
// each ray it processed. The other four queues are
// emptied before every iteration. Between iterations the host reads the
// queue headers back; that is the frame's only wait on the GPU.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/mapping.hpp"
#include "gpu/webgpu/sync.hpp"
#include "repro/timing/one_shot.hpp"
#include "trace/scheduler/failpoints.hpp"
#include "trace/scheduler/scheduler.hpp"
#include "trace/wavefront/layouts.hpp"
#include "trace/wavefront/records.hpp"

namespace qv::trace::scheduler {

namespace {

// Divides both the pixel count and the queue capacity into workgroups, so it must agree with the
// workgroup size of the kernels dispatched that way; otherwise a dispatch covers the wrong number
// of items.
constexpr std::uint32_t kGroupSize = 256;

// The five headers in readback order.
enum HeaderSlot : std::size_t { kRay, kHit, kScatter, kShadow, kMiss, kHeaderCount };
// Indexed by HeaderSlot, so the names must keep the enum's order or an overflow error blames the
// wrong queue.
constexpr const char* kHeaderQueueNames[kHeaderCount] = {"ray", "hit", "scatter", "shadow", "miss"};

// Exists in every build, unlike failpoints::FrameFaults, so the frame can test the flags without
// conditional compilation of its own.
struct FrameFaults {
    bool single_iteration = false;
    bool skip_spatial_pass = false;
};

FrameFaults armed_faults() {
#ifdef QUARVEX_TRACE_FAILPOINTS
    const failpoints::FrameFaults armed = failpoints::armed();
    return {armed.single_iteration, armed.skip_spatial_pass};
#else
    return {};
#endif
}

// Binds the buffers by position: the first in the list is binding 0, the next binding 1, and so
// on, which must match the described layout. The layout is made again on each call and dropped on
// return. WebGPU accepts the group with the pipeline because both layouts come from the same
// description and are therefore equivalent.
Result<gpu::BindGroup> queue_group(const gpu::Device& device, const char* group_label, const char* layout_label,
                                   std::initializer_list<const gpu::Buffer*> buffers) {
    const wavefront::LayoutDescription* description = wavefront::find_layout_description(layout_label);
    if (!description) return unexpected(Error::render(std::string("wavefront layout ") + layout_label + " is not described"));
    auto layout = wavefront::create_layout(device, *description);
    if (!layout.ok()) return unexpected(layout.error());
    std::vector<WGPUBindGroupEntry> entries;
    std::uint32_t binding = 0;
    for (const gpu::Buffer* buffer : buffers) entries.push_back(gpu::buffer_entry(binding++, *buffer));
    return gpu::create_bind_group(device, group_label, *layout, entries);
}

// Group 0 of the wavefront and reuse pipelines, built against the layout object they were created
// with.
Result<gpu::BindGroup> uniforms_group(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                                      const gpu::Buffer& uniforms) {
    return gpu::create_bind_group(device, "uniforms-bind-group", layout, {gpu::buffer_entry(0, uniforms)});
}

// Finishing ends the encoder's life: nothing more can be recorded into it, so a caller that goes
// on recording needs a new one.
Result<void> submit_encoder(const gpu::Device& device, const gpu::Queue& queue, const gpu::CommandEncoder& encoder) {
    auto commands = gpu::finish_commands(device, encoder);
    if (!commands.ok()) return unexpected(commands.error());
    gpu::submit(queue, {&*commands});
    return {};
}

// Copies the five headers into one readback, submits the encoder, starts
// the next one and waits for the counts.
Result<std::array<wavefront::QueueHeader, kHeaderCount>> read_headers(const gpu::Device& device, const gpu::Queue& queue,
                                                           const QueueBuffers& queues, gpu::CommandEncoder& encoder) {
    // WebGPU allows a MapRead buffer no usage besides CopyDst, so the headers cannot be mapped
    // themselves and are copied here, header k at k * sizeof(QueueHeader).
    auto readback = gpu::resources::tracked_create_buffer(
        device, {.label = "ray-queue-header-readback",
                 .size = kHeaderCount * sizeof(wavefront::QueueHeader),
                 .usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst});
    if (!readback.ok()) return unexpected(readback.error());
    // In HeaderSlot order, with shadow before miss; the caller indexes the result by that enum.
    const gpu::resources::TrackedBuffer* headers[kHeaderCount] = {&queues.ray_header, &queues.hit_header,
                                                            &queues.scatter_header, &queues.shadow_header,
                                                            &queues.miss_header};
    for (std::size_t k = 0; k < kHeaderCount; ++k)
        gpu::copy_buffer_to_buffer(encoder, headers[k]->buffer(), 0, readback->buffer(), k * sizeof(wavefront::QueueHeader),
                                   sizeof(wavefront::QueueHeader));
    // The copies were recorded behind the passes, so the counts are those the passes left. The
    // submitted encoder is spent; replacing it through the reference lets the caller keep
    // recording into the same variable.
    QV_TRY(submit_encoder(device, queue, encoder));
    encoder = gpu::create_command_encoder(device, "wavefront-after-active-ray-count");

    // Mapping is requested after the submission because WebGPU rejects a submission that uses a
    // buffer whose mapping is pending. The mapping then completes once the copies have run.
    auto mapping = gpu::BufferMapping::request(device, readback->buffer(), gpu::MapMode::Read, 0,
                                               kHeaderCount * sizeof(wavefront::QueueHeader));
    if (!mapping.ok())
        return unexpected(Error::render("ray queue header readback failed: " + mapping.error().message()));
    const auto outcome = mapping->wait(device);
    if (!outcome) return unexpected(Error::render("ray queue header readback callback dropped"));
    if (outcome->status != gpu::MapStatus::Success)
        return unexpected(Error::render("ray queue header readback failed: " +
                                        std::string(gpu::map_status_name(outcome->status)) + "(\"" +
                                        outcome->message + "\")"));
    const auto bytes = mapping->bytes();
    std::array<wavefront::QueueHeader, kHeaderCount> read{};
    // Guards the memcpy, which reads the full five headers whatever the mapping returned.
    if (bytes.size() < sizeof read)
        return unexpected(Error::render("ray queue header readback failed: the mapping gave " +
                                        std::to_string(bytes.size()) + " bytes"));
    std::memcpy(read.data(), bytes.data(), sizeof read);
    return read;
}

// Pushes beyond a queue's capacity are dropped by the stages (the ray ring
// would overwrite its oldest rays), so a count above it means lost work: the
// frame fails instead of returning a biased image. The ray queue is checked
// first, by the rays pushed since `processed`; the other four hold the
// previous iteration's pushes.
Result<void> check_capacities(const std::array<wavefront::QueueHeader, kHeaderCount>& headers, std::uint32_t capacity,
                              std::uint32_t processed) {
    // The ray count runs on through the frame and may pass the capacity legitimately. With
    // capacity 1000 and 1500 processed, a count of 2300 leaves 800 pending and passes, while 2600
    // leaves 1100 and fails. The subtraction wraps when the count is below `processed`, hence the
    // separate test.
    const std::uint32_t pending = headers[kRay].in_count - processed;
    if (headers[kRay].in_count < processed || pending > capacity)
        return unexpected(Error::render("wavefront ray queue overflow: " + std::to_string(pending) +
                                        " rays pushed into capacity " + std::to_string(capacity)));
    // These counts restart each iteration, so they compare with the capacity directly; a queue
    // filled exactly to capacity passes. On the first call they are still the zeros written at the
    // frame's start.
    for (std::size_t k = kHit; k < kHeaderCount; ++k)
        if (headers[k].in_count > capacity)
            return unexpected(Error::render(std::string("wavefront ") + kHeaderQueueNames[k] + " queue overflow: " +
                                            std::to_string(headers[k].in_count) + " pushes into capacity " +
                                            std::to_string(capacity)));
    return {};
}

// Records one dispatch in a pass of its own. A group's place in the list is its index, so the
// order must follow the pipeline's layout: uniforms, scene, queues or reservoirs, then
// accumulation where the stage has it. Nothing runs until the encoder is submitted.
void run_pass(const gpu::CommandEncoder& encoder, const char* pass_label, const gpu::ComputePipeline& pipeline,
              std::initializer_list<const gpu::BindGroup*> groups, std::uint32_t workgroups) {
    gpu::ComputePass pass = gpu::begin_compute_pass(encoder, pass_label);
    pass.set_pipeline(pipeline);
    std::uint32_t index = 0;
    for (const gpu::BindGroup* group : groups) pass.set_bind_group(index++, *group);
    pass.dispatch(workgroups);
    pass.end();
}

}  // namespace

// Returns the number of iterations run. Each turn of the loop submits what was recorded so far,
// reads the counts, decides whether to go on, and records one more round of passes. An error
// return can come after part of the frame has already reached the GPU and added to the
// accumulation buffer.
Result<std::uint32_t> WavefrontScheduler::render_frame_simple(const gpu::Buffer& uniforms,
                                                              const gpu::BindGroup& scene_group,
                                                              const gpu::BindGroup& accum_group, FrameTiming timing) {
    // Read once, so faults armed while this frame runs take effect in the next.
    const FrameFaults faults = armed_faults();
    const WavefrontPipelines& p = pipelines_;
    const QueueBuffers& q = queues_;
    const std::uint32_t capacity = q.capacity;
    // At 640 x 480 there are 307200 pixels, giving 1200 groups, and a capacity of 1228800, giving
    // 4800. The queue dispatches are sized by capacity, not by the live count. The 32-bit product
    // cannot overflow because check_image refuses 2^30 pixels or more.
    const std::uint32_t pixel_groups = gpu::workgroups_for(width_ * height_, kGroupSize);
    const std::uint32_t queue_groups = gpu::workgroups_for(capacity, kGroupSize);

    gpu::CommandEncoder encoder = gpu::create_command_encoder(device_, "wavefront-frame-simple");
    // Both counts restart at 0, which matches `processed` starting at 0, and the capacity goes
    // into the third word. Queue writes take effect before the next submission, so ray generation
    // already sees them.
    const wavefront::QueueHeader fresh{0, 0, capacity, 0};
    for (const gpu::resources::TrackedBuffer* header :
         {&q.ray_header, &q.hit_header, &q.scatter_header, &q.miss_header, &q.shadow_header})
        gpu::write_value(queue_, header->buffer(), fresh);

    auto uniforms_bind = uniforms_group(device_, p.uniforms_layout, uniforms);
    if (!uniforms_bind.ok()) return unexpected(uniforms_bind.error());
    auto raygen_queues = queue_group(device_, "raygen-queue-bind-group", "raygen-queue-layout",
                                     {&q.ray_header.buffer(), &q.ray_queue.buffer()});
    if (!raygen_queues.ok()) return unexpected(raygen_queues.error());
    gpu::resources::shader_registry::record_shader_use(p.raygen_module);
    run_pass(encoder, "raygen-pass", p.raygen, {&*uniforms_bind, &scene_group, &*raygen_queues, &accum_group},
             pixel_groups);

    // Eight bytes cover the first two words of a header, so clearing the counts leaves the
    // capacity behind them in place.
    const std::array<std::uint8_t, 8> zero_counts{};
    // The rays handled by earlier iterations, which is also the running index of the first ray
    // still to trace.
    std::uint32_t processed = 0;
    std::uint32_t iteration = 0;
    while (true) {
        // Reading before the exit tests means the queues of the final iteration are checked for
        // overflow too, not just those of the iterations before it.
        auto headers = read_headers(device_, queue_, q, encoder);
        if (!headers.ok()) return unexpected(headers.error());
        QV_TRY(check_capacities(*headers, capacity, processed));
        const std::uint32_t in_count = (*headers)[kRay].in_count;
        // A count equal to `processed` means the last scatter pass added no rays. The forced fault
        // stops at the same place after one iteration, even with rays waiting.
        if (in_count <= processed || (faults.single_iteration && iteration == 1)) {
            if (iteration == 0)
                return unexpected(Error::render(
                    "wavefront raygen produced zero active rays; queue state or active-count readback is broken"));
            // A forced stop with rays still pending leaves the frame marked incomplete.
            last_frame_complete_ = in_count <= processed;
            break;
        }
        if (iteration == kMaxFrameIterations) {  // the last iteration's queues were checked above
            last_frame_complete_ = true;
            break;
        }

        // Sets the second word, at byte 4, and leaves the running count in the first. If ray
        // generation pushed 1000 rays and the first scatter 600, iteration 1 writes 1000 and the
        // count reads 1600, so rays 1000 to 1599 are its work. read_headers has already submitted
        // the earlier passes, so this write cannot disturb them.
        gpu::write_value(queue_, q.ray_header.buffer(), processed, 4);
        for (const gpu::resources::TrackedBuffer* header : {&q.hit_header, &q.scatter_header, &q.shadow_header, &q.miss_header})
            gpu::write_buffer(queue_, header->buffer(), 0, zero_counts);

        std::optional<repro::timing::TimingScope> scope;
        // Timing covers the first iteration alone, the one that also holds the reuse passes.
        const bool timed = iteration == 0 && timing.timer != nullptr;
        if (timed) scope = timing.timer->begin(encoder, timing.label);

        // Shade, shadow and scatter below use this same group again.
        auto intersect_uniforms = uniforms_group(device_, p.uniforms_layout, uniforms);
        if (!intersect_uniforms.ok()) return unexpected(intersect_uniforms.error());
        auto intersect_queues = queue_group(device_, "intersect-queue-bind-group", "intersect-queue-layout",
                                            {&q.ray_header.buffer(), &q.ray_queue.buffer(), &q.hit_header.buffer(),
                                             &q.hit_queue.buffer(), &q.miss_header.buffer(), &q.miss_queue.buffer()});
        if (!intersect_queues.ok()) return unexpected(intersect_queues.error());
        gpu::resources::shader_registry::record_shader_use(p.intersect_module);
        // Sorts the pending rays into the hit and miss queues. It comes first because the later
        // stages consume what it writes.
        run_pass(encoder, "intersect-pass", p.intersect, {&*intersect_uniforms, &scene_group, &*intersect_queues},
                 queue_groups);

        // Reuse runs once a frame, after the first intersection and before the first shading, so
        // that shading finds finished reservoirs in final_reservoirs, which the scene group binds.
        if (iteration == 0 && restir_enabled) {
            // The three reservoir buffers are created for the same pixel count, so one size serves
            // all the copies below.
            const std::uint64_t reservoir_bytes = restir_.final_reservoirs.size();
            auto init_uniforms = uniforms_group(device_, p.uniforms_layout, uniforms);
            if (!init_uniforms.ok()) return unexpected(init_uniforms.error());
            auto init_group = gpu::create_bind_group(
                device_, "restir-bind-group", p.restir_layout,
                {gpu::buffer_entry(0, restir_.candidate_reservoirs.buffer()),
                 gpu::buffer_entry(1, restir_.light_samples.buffer()),
                 gpu::buffer_entry(2, restir_.alias_entries.buffer()), gpu::buffer_entry(3, restir_.light_probs.buffer())});
            if (!init_group.ok()) return unexpected(init_group.error());
            run_pass(encoder, "restir-init-pass", p.restir_init, {&*init_uniforms, &scene_group, &*init_group},
                     pixel_groups);

            // In the first frame final_reservoirs holds nothing but the empty reservoirs it was
            // created with, so there is no history to merge.
            const bool temporal = restir_temporal_enabled && frame_count_ > 0;
            if (temporal) {
                auto temporal_uniforms = uniforms_group(device_, p.uniforms_layout, uniforms);
                if (!temporal_uniforms.ok()) return unexpected(temporal_uniforms.error());
                // final_reservoirs still holds the previous frame's result here. It is merged with
                // the new candidates into scratch_reservoirs, so the history stays intact while
                // the pass reads it.
                auto temporal_group = gpu::create_bind_group(
                    device_, "restir-temporal-bind-group", p.restir_temporal_layout,
                    {gpu::buffer_entry(0, restir_.final_reservoirs.buffer()),
                     gpu::buffer_entry(1, restir_.candidate_reservoirs.buffer()),
                     gpu::buffer_entry(2, restir_.scratch_reservoirs.buffer())});
                if (!temporal_group.ok()) return unexpected(temporal_group.error());
                run_pass(encoder, "restir-temporal-pass", p.restir_temporal,
                         {&*temporal_uniforms, &scene_group, &*temporal_group}, pixel_groups);
                ++restir_temporal_dispatches_;
            }
            // Whichever path ran, final_reservoirs now holds this frame's reservoirs, where the
            // spatial pass and shading expect them.
            gpu::copy_buffer_to_buffer(encoder,
                                       temporal ? restir_.scratch_reservoirs.buffer()
                                                : restir_.candidate_reservoirs.buffer(),
                                       0, restir_.final_reservoirs.buffer(), 0, reservoir_bytes);

            if (restir_spatial_enabled && !faults.skip_spatial_pass) {
                // The group comes from init_restir_scene_spatial_bind_group, which must have
                // succeeded before a frame runs with spatial reuse on.
                if (!scene_spatial_group_)
                    return unexpected(Error::render("ReSTIR spatial dispatch requires a scene binding"));
                auto spatial_uniforms = uniforms_group(device_, p.uniforms_layout, uniforms);
                if (!spatial_uniforms.ok()) return unexpected(spatial_uniforms.error());
                // Input and output are separate buffers so that a pixel reading its neighbours
                // does not meet reservoirs this same pass has already replaced.
                auto spatial_group = gpu::create_bind_group(
                    device_, "restir-spatial-bind-group", p.restir_spatial_layout,
                    {gpu::buffer_entry(0, restir_.final_reservoirs.buffer()),
                     gpu::buffer_entry(1, restir_.scratch_reservoirs.buffer())});
                if (!spatial_group.ok()) return unexpected(spatial_group.error());
                gpu::resources::shader_registry::record_shader_use(p.restir_spatial_module);
                run_pass(encoder, "restir-spatial-pass", p.restir_spatial,
                         {&*spatial_uniforms, &*scene_spatial_group_, &*spatial_group}, pixel_groups);
                // Shading reads the spatial result from final_reservoirs, and the next frame's
                // temporal pass takes it from there as history.
                gpu::copy_buffer_to_buffer(encoder, restir_.scratch_reservoirs.buffer(), 0,
                                           restir_.final_reservoirs.buffer(), 0, reservoir_bytes);
                ++restir_spatial_dispatches_;
            }
        }

        // Shading takes the hit queue and feeds the scatter and shadow queues, so it has to
        // precede both of those passes.
        auto shade_queues = queue_group(device_, "shade-queue-bind-group", "shade-queue-layout",
                                        {&q.hit_header.buffer(), &q.hit_queue.buffer(), &q.scatter_header.buffer(),
                                         &q.scatter_queue.buffer(), &q.shadow_header.buffer(), &q.shadow_queue.buffer()});
        if (!shade_queues.ok()) return unexpected(shade_queues.error());
        gpu::resources::shader_registry::record_shader_use(p.shade_module);
        run_pass(encoder, "shade-pass", p.shade, {&*intersect_uniforms, &scene_group, &*shade_queues, &accum_group},
                 queue_groups);

        // The shadow rays must be consumed within this iteration, since the next one resets their
        // header before recording anything.
        auto shadow_queues = queue_group(device_, "shadow-queue-bind-group", "shadow-queue-layout",
                                         {&q.shadow_header.buffer(), &q.shadow_queue.buffer()});
        if (!shadow_queues.ok()) return unexpected(shadow_queues.error());
        gpu::resources::shader_registry::record_shader_use(p.shadow_module);
        run_pass(encoder, "shadow-pass", p.shadow, {&*intersect_uniforms, &scene_group, &*shadow_queues, &accum_group},
                 queue_groups);

        // Continuations go back into the ray queue, behind the rays this iteration traced. The
        // host's in_count was read earlier and does not include them.
        auto scatter_queues = queue_group(device_, "scatter-queue-bind-group", "scatter-queue-layout",
                                          {&q.scatter_header.buffer(), &q.scatter_queue.buffer(), &q.ray_header.buffer(),
                                           &q.ray_queue.buffer(), &q.miss_header.buffer(), &q.miss_queue.buffer()});
        if (!scatter_queues.ok()) return unexpected(scatter_queues.error());
        gpu::resources::shader_registry::record_shader_use(p.scatter_module);
        run_pass(encoder, "scatter-pass", p.scatter,
                 {&*intersect_uniforms, &scene_group, &*scatter_queues, &accum_group}, queue_groups);

        // Must be recorded before the next read_headers call, which submits this encoder and puts
        // another in its place.
        if (timed) timing.timer->end(encoder, scope, timing.value);
        // Takes the count read at the top of the iteration, so the rays scatter has just appended
        // become the next batch.
        processed = in_count;
        ++iteration;
    }

    // The loop is left right after read_headers, so the passes are already submitted and this
    // encoder is a new one without any. With a timer the submission goes through it instead of
    // submit_encoder.
    if (timing.timer) {
        auto submitted = timing.timer->submit(queue_, std::move(encoder));
        if (!submitted.ok()) return unexpected(submitted.error());
    } else {
        QV_TRY(submit_encoder(device_, queue_, encoder));
    }
    // Reached by successful frames alone: a first frame that fails does not switch temporal reuse
    // on for the next.
    ++frame_count_;
    return iteration;
}

}  // namespace qv::trace::scheduler
