// The set-up of a terrain reference render: the request checked, an SDF
// scene compiled into a tracer of its own, the terrain and hybrid scenes,
// the five uniform blocks and the two light records, every buffer, texture
// and bind group the terrain entry points bind, the memory-budget gate, and
// the one G-buffer pass before the first frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/memory/registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "repro/timing/one_shot.hpp"
#include "trace/aov/aov_frames.hpp"
#include "trace/hybrid/earth_curvature.hpp"
#include "trace/hybrid/frame_records.hpp"
#include "trace/hybrid/hybrid_scene.hpp"
#include "trace/hybrid/path_tracer.hpp"
#include "trace/hybrid/terrain_pt_scene.hpp"
#include "trace/hybrid/terrain_reference_desc.hpp"
#include "trace/hybrid/terrain_reference_uniforms.hpp"

namespace qv::trace::hybrid {

// Everything a terrain reference render holds when its frame loop begins.
struct TerrainRenderSetup {
    FrameUniforms uniforms;
    LightingUniforms lighting;
    HybridUniforms hybrid_uniforms;
    TerrainPtUniforms terrain_uniforms;
    EarthCurvatureUniforms curvature;
    TerrainPtScene terrain;
    HybridScene scene;
    TrackedGpu tally;
    std::vector<gpu::resources::TrackedBuffer> buffers;  // in creation order, see TerrainBuffer
    gpu::resources::TrackedTexture out_tex;
    trace::aov::AovFrames aovs;
    std::vector<gpu::TextureView> views;  // kept alive with the groups that bind them
    std::vector<gpu::BindGroup> groups;   // in TerrainGroup order
    std::array<std::uint32_t, 3> pixel_dispatch{};
    std::array<std::uint32_t, 3> restir_dispatch{};
    bool gbuffer_position_read = false;
    // The tracer an SDF scene was compiled into; the frame loop runs its
    // pipelines. Without an SDF scene the caller's tracer serves.
    std::optional<HybridPathTracer> sdf_tracer;
    // The render's one timer: the G-buffer pass and the passes of frame 0.
    std::optional<repro::timing::OneShotTiming> timing;
};

// Indices into TerrainRenderSetup::buffers.
enum TerrainBuffer : std::size_t {
    kBaseUbo, kHybridUbo, kLightingUbo, kTerrainUbo, kCurvatureUbo, kSceneSpheres, kDirLights, kAreaLights,
    kAccum, kWelford, kReservoirsCurrent, kReservoirsTemporalOut, kReservoirsPrevious, kGBufferNormal,
    kGBufferPosition, kTerrainBufferCount
};
// Indices into TerrainRenderSetup::groups.
enum TerrainGroup : std::size_t {
    kGroup0, kGroup1, kGroup2, kGroup3, kGroupGBuffer, kGroupEmpty, kGroupRestirTemporal, kGroupRestirSpatialScene,
    kGroupRestirSpatialReuse, kTerrainGroupCount
};

// The budget gate on the registry's metrics (a Budget error, which Python
// callers see as MemoryBudgetExceeded): "terrain PT exceeds the
// memory budget before rendering: tracked total {t} (host-visible {h} >
// limit {l})" when either the total or the host-visible bytes exceed it.
Result<void> check_terrain_budget(const foundation::memory::MemoryMetrics& metrics);
// The same gate after convergence, every resource of the render (and of an
// aerial post pass) alive: "terrain PT exceeds the memory budget with
// VODUZA post resources: tracked total ..." with the same figures.
Result<void> check_terrain_post_budget(const foundation::memory::MemoryMetrics& metrics);

// The terrain render's set-up on the tracer given (validated again).
Result<TerrainRenderSetup> set_up_terrain_render(const HybridPathTracer& tracer, const TerrainReferenceDesc& desc);

// The request validated, an SDF scene compiled into a fresh tracer, then
// the set-up; the frame loop continues from its result.
Result<TerrainRenderSetup> render_terrain_reference(const HybridPathTracer& tracer, const TerrainReferenceDesc& desc);

}  // namespace qv::trace::hybrid
