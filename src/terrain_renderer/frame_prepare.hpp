// What every terrain frame prepares before its passes, shared by the
// one-shot frame and the AOV frame: lights, heights and water, geometry,
// probes, materials, the uniform buffer, the height-curve view and the
// sample count; and the pass bind groups (groups 0, 4, 5 and 6) the forward
// passes bind.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "certificate/capture.hpp"
#include "core/error.hpp"
#include "gpu/commands.hpp"
#include "gpu/handles.hpp"
#include "resources/tracked.hpp"
#include "terrain_params/gpu/height_curve_texture.hpp"
#include "terrain_renderer/bind_groups.hpp"
#include "terrain_renderer/frame.hpp"
#include "terrain_renderer/sky_pass.hpp"
#include "terrain_renderer/height_inputs.hpp"
#include "terrain_renderer/material_context.hpp"
#include "terrain_renderer/targets.hpp"
#include "timing/gpu_timing.hpp"

namespace qv::terrain_renderer {

// Runs `body` inside the GPU timing scope `name` when the frame is timed
// (the scope records the draw calls `body` returns); an untimed frame
// records the pass in the render capture without a time.
template <class Body>
Result<void> run_timed_scope(std::optional<timing::GpuTimingManager>& timing, const gpu::CommandEncoder& encoder,
                             std::string_view name, Body&& body) {
    std::optional<timing::TimingScope> scope;
    if (timing) scope = timing->begin_scope(encoder, name);
    auto draws = body();
    if (!draws) return unexpected(std::move(draws).error());
    if (scope) {
        if (timing::RecordedScope* recorded = timing->recorded_scope(*scope)) recorded->draw_calls = *draws;
        timing->end_scope_internal(encoder, *scope);
    } else {
        certificate::record_pass(name, 0.0, *draws);
    }
    return {};
}

struct PreparedFrame {
    UploadedHeightInputs heights;
    PreparedMaterials materials;
    std::vector<std::uint8_t> uniform_bytes;
    std::shared_ptr<resources::TrackedBuffer> uniform_buffer;  // "terrain.uniform_buffer"
    std::optional<terrain_params::HeightCurveTexture> curve;  // the frame's own table, when uploaded
    gpu::TextureView curve_view;
    std::uint32_t requested_samples = 1;
    std::uint32_t effective_samples = 1;
};

// Lights, heights and water, geometry, the probes, the materials (one-shot
// mode), the uniforms and their buffer, the height curve, and the sample
// count (a warning under `msaa_log_target` when the request is lowered).
// The first failing step's error ends it.
Result<PreparedFrame> prepare_terrain_frame(TerrainScene& scene, const TerrainFrameInputs& inputs,
                                            const char* msaa_log_target);

struct FramePassGroups {
    TerrainPassBindGroups groups;
    gpu::BindGroup water_reflection;
};

// What the forward pass computed before its groups: whether height AO and
// sun visibility ran (their views are on the scene then) and the sky.
struct FrameLightingPasses {
    bool height_ao_on = false;
    bool sun_visibility_on = false;
    std::optional<RenderedSky> sky;
};

// Groups 0, 4 and 6 of the frame and the water-reflection group 5 (whose
// reflection pass, when the settings ask for one, is recorded into
// `encoder`); without `lighting` the fallbacks stand in for those passes.
Result<FramePassGroups> create_frame_pass_groups(TerrainScene& scene, const TerrainFrameInputs& inputs,
                                                 const PreparedFrame& prepared, const RenderTargets& targets,
                                                 const gpu::BindGroup* shadow_group,
                                                 const gpu::CommandEncoder& encoder,
                                                 const FrameLightingPasses* lighting = nullptr);

}  // namespace qv::terrain_renderer
