// The state one terrain frame's passes share while the graph runs: the
// scene, the frame's inputs and context, what the frame prepared, its
// targets and graph, and what each pass hands to the next (the shadow
// set-up and group, the resolved output, the AOV layers).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/render_graph/gpu/execution.hpp"
#include "terrain/renderer/cache/pass_blobs.hpp"
#include "terrain/renderer/passes/frame_context.hpp"
#include "terrain/renderer/passes/frame_types.hpp"
#include "terrain/renderer/passes/graph_types.hpp"
#include "terrain/renderer/passes/timed_scope.hpp"
#include "terrain/renderer/scene/aov_targets.hpp"
#include "terrain/renderer/passes/shadow_output.hpp"
#include "terrain/renderer/scene/scene.hpp"
#include "terrain/renderer/scene/targets.hpp"
#include "repro/timing/gpu_timing.hpp"

namespace qv::terrain::renderer {

struct PreparedFrame;  // passes/prepare/frame_prepare.hpp

// A GPU level-of-detail selection the frame recorded: the key that names it
// and, when a readback slot was free, the ticket its readback travels on.
struct FrameLodSelection {
    std::optional<LodReadbackTicket> ticket;
    std::uint64_t key = 0;
    // The ticket's command buffer was submitted and its mapping requested.
    bool awaiting_readback = false;
    // Names this one recorded selection among all of the process (never 0):
    // two frames with the same key still recorded two selections.
    std::uint64_t provenance = 0;
};

class SurfaceShadeWarmUp;

struct FrameRun {
    TerrainScene& scene;
    const TerrainFrameInputs& inputs;
    const FrameContext& ctx;
    gpu::render_graph::RendererGraphExecution& execution;
    const PreparedFrame& prepared;
    const RenderTargets& targets;
    const TerrainGraph& graph;
    TerrainPassShapes shapes;  // what the graph declared for the pass outputs
    TerrainFrameResult& result;
    std::optional<repro::timing::GpuTimingManager>& timing;
    // The AOV layers the forward pass writes and the resolve pass resamples
    // (none: a frame without AOV).
    TerrainAovTargets* aov_layers = nullptr;
    // A shading warm-up drawn on the helper device, joined by the forward
    // pass just before its shading draw, or else before it submits its
    // draws (none: nothing to wait for).
    SurfaceShadeWarmUp* shade_warm_up_beside = nullptr;
    // The forward pass's encoder while it records (none otherwise): the
    // shading draw may go on in a fresh one (wait_for_beside_shade_warm_up).
    gpu::CommandEncoder* forward_encoder = nullptr;
    // The lighting maps a first frame waits for, still being made beside it
    // (none: the frame's lighting is ready). The forward pass waits for them
    // only once it has recorded what does not bind them, so that the queue
    // compiles and runs the shadow pass, the sky and the aerial table
    // meanwhile; a frame whose forward pass did not run waits at its end.
    std::function<Result<void>()> await_lighting;

    // Filled by the shadow pass, read by the forward pass: the set-up (kept
    // until the forward pass was submitted, as its group refers to what the
    // set-up holds) and the group the terrain pass binds.
    std::optional<ShadowSetup> shadow_setup;
    const gpu::BindGroup* shadow_group = nullptr;
    std::optional<ResolvedOutput> resolved;
    // The forward pass staged the visibility statistics: the frame reads
    // them back after submission (else it publishes zeros).
    bool visibility_stats_staged = false;

    // The forward pass's selection until its command buffer is submitted
    // (abandoned when the frame fails first), then the submitted one, which
    // the frame's later consumers read.
    std::optional<FrameLodSelection> pending_lod_selection;
    std::optional<FrameLodSelection> submitted_lod_selection;
    // The terrain was drawn in two occlusion-culled phases: once the
    // encoder is submitted the culler's statistics are read back.
    bool two_phase_culled = false;

    const terrain::params::TerrainParams& params() const noexcept { return *inputs.params; }
    bool aov() const noexcept { return aov_layers != nullptr; }

    // Runs `body` inside the GPU timing scope `name` when the frame is
    // timed; untimed frames record the pass without a time. `body` returns
    // its draw calls.
    template <class Body>
    Result<void> timed(const gpu::CommandEncoder& encoder, std::string_view name, Body&& body) {
        return run_timed_scope(timing, encoder, name, std::forward<Body>(body));
    }

    // Each pass submits its own encoder. The frame's timing scopes stay in
    // the manager's one recording batch across these submissions and are
    // resolved once, after the last pass (record_render_timings): a batch
    // per pass would need a readback slot per pass, and the manager has two.
    Result<void> submit(const gpu::CommandEncoder& encoder) {
        auto commands = gpu::finish_commands(scene.device(), encoder);
        if (!commands) return unexpected(std::move(commands).error());
        gpu::submit(scene.queue(), {&*commands});
        ++result.graph_submissions;
        return {};
    }

    // Submits what the forward pass recorded so far, so that the queue runs
    // it while the frame waits, and lets the pass go on in a fresh encoder
    // named `label`. A timing scope open across the split begins in the
    // first submission and ends in the second.
    Result<void> split_forward_encoder(std::string label) {
        if (forward_encoder == nullptr) return {};
        QV_TRY(submit(*forward_encoder));
        *forward_encoder = gpu::create_command_encoder(scene.device(), std::move(label));
        return {};
    }

    // Waits for the lighting maps still being made, once (see await_lighting).
    Result<void> wait_for_lighting() {
        std::function<Result<void>()> await = std::exchange(await_lighting, nullptr);
        if (!await) return {};
        return await();
    }
};

}  // namespace qv::terrain::renderer
